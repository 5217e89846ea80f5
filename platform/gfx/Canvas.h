/*
 * Lets drawing code read, write, blend and fill pixels without caring which of two memory layouts
 * lies underneath; a non-null words picks the surface layout. Callers count y from the top, and
 * Row turns it round for bottom-up bitmaps. Get and Put go straight to memory, so their caller
 * checks the range, while Blend and Fill hold themselves to clip. The struct owns no pixels, so
 * use it only while the surface or bitmap behind it is neither resized nor freed.
 */
#pragma once

// A pixel target for drawing: a window surface (0x00RRGGBB words) or a DIB section (bytes
// blue, green, red; rows bottom-up or top-down). Drawing is clipped to clip.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gfx/UiTypes.h"

namespace plat::detail {

struct Canvas {
    std::uint32_t* words = nullptr;  // surface
    std::uint8_t* bytes = nullptr;   // DIB section
    int stride = 0;                  // bytes per row of a DIB section
    bool bottomUp = false;
    int width = 0;
    int height = 0;
    // Right and bottom are exclusive. Blend and Fill check against this alone, so it must stay
    // within width and height: narrow it, do not widen it.
    RECT clip;

    bool Valid() const { return (words || bytes) && width > 0 && height > 0; }
    bool Inside(int x, int y) const
    {
        return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
    }
    std::uint8_t* Row(int y) const
    {
        // In a bottom-up bitmap of height 4, y 0 is stored as row 3 and y 3 as row 0.
        const int row = bottomUp ? height - 1 - y : y;
        return bytes + static_cast<std::ptrdiff_t>(row) * stride;
    }
    // 0x00RRGGBB
    std::uint32_t Get(int x, int y) const
    {
        if (words)
            return words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
        const std::uint8_t* p = Row(y) + x * 3;
        return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
               p[0];
    }
    void Put(int x, int y, std::uint32_t rgb) const
    {
        if (words) {
            words[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] = rgb;
            return;
        }
        std::uint8_t* p = Row(y) + x * 3;
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
    }
    // Mixes rgb over the pixel with coverage alpha (0..255).
    void Blend(int x, int y, std::uint32_t rgb, unsigned alpha) const
    {
        if (!Inside(x, y) || alpha == 0) return;
        if (alpha >= 255) {
            Put(x, y, rgb);
            return;
        }
        const std::uint32_t old = Get(x, y);
        std::uint32_t out = 0;
        // Each 8-bit channel is mixed on its own, and the 127 rounds to nearest. With 255 over 0
        // at alpha 128: (32640 + 127) / 255 = 128.
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned a = (rgb >> shift) & 0xFF;
            const unsigned b = (old >> shift) & 0xFF;
            out |= ((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
        }
        Put(x, y, out);
    }
    void Fill(RECT r, std::uint32_t rgb) const
    {
        // r is a copy, so clipping it leaves the caller's rectangle alone.
        r.left = std::max(r.left, clip.left);
        r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right);
        r.bottom = std::min(r.bottom, clip.bottom);
        if (r.left >= r.right || r.top >= r.bottom) return;
        const std::size_t n = static_cast<std::size_t>(r.right - r.left);
        if (words) {
            for (int y = r.top; y < r.bottom; ++y)
                std::fill_n(words + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(r.left),
                            n, rgb);
            return;
        }
        // The first row pixel by pixel, the others copied from it.
        std::uint8_t* first = Row(r.top) + r.left * 3;
        for (std::size_t i = 0; i < n; ++i) {
            first[i * 3] = static_cast<std::uint8_t>(rgb);
            first[i * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
            first[i * 3 + 2] = static_cast<std::uint8_t>(rgb >> 16);
        }
        // Rows are copied one at a time because they may run backwards in memory; n * 3 bytes
        // leave the row padding and the pixels beside r untouched.
        for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(Row(y) + r.left * 3, first, n * 3);
    }
    // A one-pixel frame just inside r.
    void Frame(RECT r, std::uint32_t rgb) const
    {
        // The corners are painted twice, which is harmless because Fill overwrites instead of
        // blending.
        Fill(RECT{r.left, r.top, r.right, r.top + 1}, rgb);
        Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, rgb);
        Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, rgb);
        Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, rgb);
    }
};

}  // namespace plat::detail

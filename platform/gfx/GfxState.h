#pragma once

// Internal state of the drawing layer, shared by its source files and by the window layer above.
//
// Locks: Gfx().lock is the drawing lock; it guards device contexts, bitmaps and every surface.
// The window layer uses the same mutex as its own lock (UiState::lock), so a window's surface
// and the DCs drawing on it never need two locks.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace plat::detail {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
    // Every resize and every drawing call that reached the pixels (GetWindowDrawCount).
    std::uint64_t draws = 0;

    void Resize(int w, int h, std::uint32_t fill);
};

struct Dc {
    bool memory = false;
    std::uint32_t hwnd = 0;
    std::uint32_t bitmap = 0;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

struct Bitmap {
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    int stride = 0;
    std::unique_ptr<std::uint8_t[]> bits;
    std::uint32_t selectedIn = 0;
};

struct GfxState {
    std::mutex lock;
    std::unordered_map<std::uint32_t, Dc> dcs;
    std::unordered_map<std::uint32_t, Bitmap> bitmaps;
    std::uint32_t nextObjectId = 1;  // DCs, bitmaps and the window layer's menus
    std::uint64_t generation = 1;    // every change of what a surface shows
    // The surface a window DC draws on, null for no such window. Set by the window layer; a DC
    // on a window needs it, a memory DC does not.
    Surface* (*windowSurfaceLocked)(std::uint32_t hwnd) = nullptr;
};

GfxState& Gfx();

// All below: call with Gfx().lock held.
std::uint32_t NewObjectIdLocked();
void TouchScreenLocked();  // the screen changed
Surface* WindowSurfaceLocked(std::uint32_t hwnd);
void ForgetWindowDcsLocked(std::uint32_t hwnd);

// Brushes are colours: the handle's id is the COLORREF plus one.
inline COLORREF BrushColor(HBRUSH b) { return b.id - 1; }
inline HBRUSH BrushOf(COLORREF c) { return HBRUSH((c & 0xFFFFFFu) + 1); }
// COLORREF (0x00BBGGRR) to a surface pixel (0x00RRGGBB) and back.
inline std::uint32_t ToPixel(COLORREF c)
{
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF FromPixel(std::uint32_t p)
{
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

}  // namespace plat::detail

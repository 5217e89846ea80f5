/*
 * Works out shown sizes and repairs rows in place on packed 3-byte pixels, with no padding between
 * rows. ShownHeight and FixUpPlaybackRows test the same sizes and must change together, because
 * doubling writes twice the decoded height.
 */
#include "video/FrameLayout.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int kMargin = 10;

size_t RowBytes(int width) { return static_cast<size_t>(width) * 3; }

}  // namespace

int ShownHeight(int width, int height)
{
    if (width == 720 && (height == 240 || height == 288)) return height * 2;
    return height;
}

void DoubleRows(uint8_t* bits, int width, int height)
{
    if (bits == nullptr || width <= 0 || height <= 0) return;
    const size_t row = RowBytes(width);
    // Going from the last row down keeps unread rows intact: with 3 rows, row 2 fills 5 and 4, row
    // 1 fills 3 and 2, row 0 fills 1.
    for (int i = height - 1; i >= 0; --i) {
        const uint8_t* src = bits + static_cast<size_t>(i) * row;
        std::memcpy(bits + static_cast<size_t>(2 * i + 1) * row, src, row);
        if (i > 0)  // row 0 already sits at row 0
            std::memcpy(bits + static_cast<size_t>(2 * i) * row, src, row);
    }
}

void ReplaceOddRows(uint8_t* bits, int width, int height)
{
    if (bits == nullptr || width <= 0 || height < 2) return;
    const size_t row = RowBytes(width);
    for (int k = 0; k < height / 2; ++k)
        std::memcpy(bits + static_cast<size_t>(2 * k + 1) * row,
                    bits + static_cast<size_t>(2 * k) * row, row);
}

void FixUpPlaybackRows(uint8_t* bits, int width, int height)
{
    if (width == 720 && (height == 240 || height == 288))
        DoubleRows(bits, width, height);
    else if (width == 176 && (height == 144 || height == 112))
        ReplaceOddRows(bits, width, height);
}

PaintTarget PlaybackPaintTarget(int clientWidth, int clientHeight, int bitmapWidth,
                                int bitmapHeight)
{
    PaintTarget t;
    t.m_nX = kMargin;
    t.m_nWidth = clientWidth - 2 * kMargin;
    // Also keeps the division below from a zero width; the zero height makes Visible() false.
    if (bitmapWidth <= 0 || t.m_nWidth <= 0) {
        t.m_nHeight = 0;
        return t;
    }
    // A 660-pixel client gives width 640, so a 320 x 240 bitmap is drawn 480 high.
    t.m_nHeight = static_cast<int>(static_cast<double>(t.m_nWidth) / bitmapWidth * bitmapHeight);
    t.m_nY = (clientHeight - t.m_nHeight) / 2;
    if (t.m_nY < 0) t.m_nY = 0;
    return t;
}

/*
 * Turns one decoded YUV 4:2:0 frame into RGB rows on demand. A shown row is mapped to an output
 * row, then to rows in the planes; that single row is converted, and black borders, masks and the
 * overlay are written over it. The object holds only a pointer to the frame, so the planes must
 * stay valid and unchanged while rows are read. The 32-bit rows and the 24-bit display image start
 * from the same mapping, which keeps their pixels alike.
 */
#include "video/FramePicture.h"

#include <algorithm>
#include <cstring>

#include <libyuv/convert_argb.h>

RowFixUp PlaybackRowFixUp(int width, int height)
{
    if (width == 720 && (height == 240 || height == 288)) return RowFixUp::Double;
    if (width == 176 && (height == 144 || height == 112)) return RowFixUp::OddFromEven;
    return RowFixUp::None;
}

int FramePicture::Width() const { return m_pFrame ? std::max(m_pFrame->m_nWidth, 0) : 0; }

int FramePicture::Height() const
{
    if (!m_pFrame || m_pFrame->m_nRows <= 0) return 0;
    return m_FixUp == RowFixUp::Double ? 2 * m_pFrame->m_nRows : m_pFrame->m_nRows;
}

int FramePicture::OutputRow(int row) const
{
    const int height = Height();
    // Height() is 0 without a frame, so passing this range check also proves m_pFrame non-null for
    // the code below.
    if (row < 0 || row >= height) return -1;
    int r = height - 1 - row;  // bottom-up: the first output row shows at the bottom
    // With 240 decoded rows doubled to 480, shown rows 0 and 1 give 479 and 478, and both halve to
    // output row 239.
    if (m_FixUp == RowFixUp::Double)
        r /= 2;
    else if (m_FixUp == RowFixUp::OddFromEven && height >= 2)
        r &= ~1;
    const PlanarFrame& f = *m_pFrame;
    // Rows past the coded height have no plane data behind them and turn black.
    if (f.m_pY == nullptr || r >= std::min(f.m_nCodedHeight, f.m_nRows)) return -1;
    return r;
}

int FramePicture::OverlayRow(int row) const
{
    const PictureOverlay& o = m_Overlay;
    if (!o.m_pBits || o.m_nWidth <= 0 || row < 0 || row >= Height()) return -1;
    // Widened so that a far negative m_nTop cannot overflow the subtraction.
    const int64_t r = int64_t(row) - o.m_nTop;
    if (r < 0 || r >= o.m_nHeight) return -1;
    return o.m_nHeight - 1 - int(r);
}

int FramePicture::RowKey(int row) const
{
    // A row under the overlay is like no other, though its output row may be shared (the
    // line doubling): below -1, one key per shown row.
    if (OverlayRow(row) >= 0) return -2 - row;
    return OutputRow(row);
}

const uint32_t* FramePicture::Row(int row, uint32_t* scratch) const
{
    // Most pictures carry no overlay: straight on to the conversion.
    if (!m_Overlay.m_pBits) return PictureRow(row, scratch);
    return OverlaidRow(row, scratch);
}

const uint32_t* FramePicture::OverlaidRow(int row, uint32_t* scratch) const
{
    (void)PictureRow(row, scratch);
    const int o = OverlayRow(row);
    if (o < 0) return scratch;
    const PictureOverlay& m = m_Overlay;
    const uint8_t* in = m.m_pBits + size_t(o) * size_t(m.m_nWidth) * 3;
    // Clipped in 64 bits: an overlay 20 wide at left -5 writes columns 0 to 14 of a wider picture,
    // starting from its own sixth pixel.
    const int64_t left = std::max<int64_t>(m.m_nLeft, 0);
    const int64_t right = std::min<int64_t>(int64_t(m.m_nLeft) + m.m_nWidth, Width());
    for (int64_t x = left; x < right; ++x) {
        const uint8_t* p = in + (x - m.m_nLeft) * 3;
        scratch[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    return scratch;
}

FramePicture::SourceRow FramePicture::Source(int row) const
{
    SourceRow s;
    s.m_nOutputRow = OutputRow(row);
    if (s.m_nOutputRow < 0) return s;
    const PlanarFrame& f = *m_pFrame;
    const int rows = std::min(f.m_nCodedHeight, f.m_nRows);
    // Flipped planes are read from the other end: with 240 rows, output row 239 comes from plane
    // row 0.
    const int p = f.m_bFlip ? rows - 1 - s.m_nOutputRow : s.m_nOutputRow;
    const size_t y = static_cast<size_t>(p) * static_cast<size_t>(f.m_nStrideY);
    // Chroma has half the rows, so luma rows 6 and 7 both read chroma row 3.
    const size_t uv = static_cast<size_t>(p / 2) * static_cast<size_t>(f.m_nStrideUV);
    s.m_pY = f.m_pY + y;
    s.m_pU = f.m_pU + uv;
    s.m_pV = f.m_pV + uv;
    // Kept within 0 and the shown width, so the conversion stays inside the row buffer and the
    // black fill to its right has a valid range.
    s.m_nCols = std::max(std::min(f.m_nCodedWidth, Width()), 0);
    return s;
}

// Masks are tested against the output row, so shown rows that share one get the same blanking,
// which RowKey relies on. Right and bottom edges are exclusive.
template <class Blank>
void FramePicture::ForEachMask(int outputRow, Blank blank) const
{
    const PlanarFrame& f = *m_pFrame;
    for (size_t i = 0; i < f.m_nMasks; ++i) {
        const MaskRect& m = f.m_pMasks[i];
        if (outputRow < m.m_nTop || outputRow >= m.m_nBottom) continue;
        const int64_t left = std::max<int64_t>(m.m_nLeft, 0);
        const int64_t right = std::min<int64_t>(m.m_nRight, Width());
        if (left < right) blank(static_cast<size_t>(left), static_cast<size_t>(right));
    }
}

uint32_t* FramePicture::PictureRow(int row, uint32_t* scratch) const
{
    const int width = Width();
    const SourceRow s = Source(row);
    if (s.m_nOutputRow < 0) {
        std::fill_n(scratch, width, uint32_t{0});
        return scratch;
    }
    const int uvStride = m_pFrame->m_nStrideUV;
    if (s.m_nCols > 0)
        (void)libyuv::I420ToARGB(s.m_pY, m_pFrame->m_nStrideY, s.m_pU, uvStride, s.m_pV, uvStride,
                                 reinterpret_cast<uint8_t*>(scratch), s.m_nCols * 4, s.m_nCols, 1);
    std::fill(scratch + s.m_nCols, scratch + width, uint32_t{0});
    ForEachMask(s.m_nOutputRow,
                [scratch](size_t left, size_t right) { std::fill(scratch + left, scratch + right, 0u); });
    return scratch;
}

void FramePicture::MakeDisplayImage(uint8_t* bits, int stride, uint32_t* scratch) const
{
    const int width = Width();
    const int height = Height();
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    const auto out = [&](int row) {
        return bits + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(stride);
    };
    // Runs top first because a repeated row is copied from the finished one above it.
    for (int row = 0; row < height; ++row) {
        uint8_t* o = out(row);
        // A row the one above shows too (the row fix-ups) is a copy of it.
        if (row > 0 && RowKey(row) == RowKey(row - 1)) {
            std::memcpy(o, out(row - 1), rowBytes);
            continue;
        }
        // The direct conversion knows nothing of the overlay; rows under it, and rows the
        // conversion refused, go through scratch, which rewrites the full width.
        if (OverlayRow(row) < 0 && PictureRow24(row, o)) continue;
        const uint32_t* pixels = Row(row, scratch);
        for (int x = 0; x < width; ++x, o += 3) {
            o[0] = static_cast<uint8_t>(pixels[x]);
            o[1] = static_cast<uint8_t>(pixels[x] >> 8);
            o[2] = static_cast<uint8_t>(pixels[x] >> 16);
        }
    }
}

bool FramePicture::PictureRow24(int row, uint8_t* out) const
{
    const size_t rowBytes = static_cast<size_t>(Width()) * 3;
    const SourceRow s = Source(row);
    if (s.m_nOutputRow < 0) {
        std::memset(out, 0, rowBytes);
        return true;
    }
    // The same conversion as the 32-bit rows (BT.601, studio range), straight to 24 bits.
    const int uvStride = m_pFrame->m_nStrideUV;
    if (s.m_nCols > 0 && libyuv::I420ToRGB24(s.m_pY, m_pFrame->m_nStrideY, s.m_pU, uvStride,
                                             s.m_pV, uvStride, out, s.m_nCols * 3, s.m_nCols,
                                             1) != 0)
        return false;
    // With no decoded columns this is 0 and the whole row is cleared.
    const size_t shown = static_cast<size_t>(s.m_nCols) * 3;
    std::memset(out + shown, 0, rowBytes - shown);
    ForEachMask(s.m_nOutputRow, [out](size_t left, size_t right) {
        std::memset(out + left * 3, 0, (right - left) * 3);
    });
    return true;
}

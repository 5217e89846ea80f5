// The row stretch against the pixel-by-pixel copy it replaced, on canvases of every kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/GfxState.h"
#include "platform/gfx/Stretch.h"

namespace {

using plat::RECT;
using plat::detail::Canvas;

// The copy as it was: one get and one put per destination pixel.
void ReferenceStretch(const Canvas& to, int x, int y, int width, int height, const Canvas& from,
                      int srcX, int srcY, int srcWidth, int srcHeight)
{
    // The loops cover the overlap of the destination rectangle and the clip, with the right and
    // bottom edges excluded. Offsets are still measured from x and y, so clipping does not shift
    // the picture.
    const int x0 = std::max<int>(x, to.clip.left);
    const int x1 = std::min<int>(x + width, to.clip.right);
    const int y0 = std::max<int>(y, to.clip.top);
    const int y1 = std::min<int>(y + height, to.clip.bottom);
    for (int dy = y0; dy < y1; ++dy) {
        // Samples at the middle of each destination row, in whole numbers. For 144 rows shown on
        // 180, offset 0 gives 144 / 360 = 0 and offset 179 gives 359 * 144 / 360 = 143, the last
        // source row. The product is formed in 64 bits so it cannot overflow an int.
        const int sy = srcY + static_cast<int>((2LL * (dy - y) + 1) * srcHeight / (2LL * height));
        // Rows outside the source leave the destination as it was. With srcY = -7 and 60 rows
        // stretched to 160, offsets 0 to 18 are skipped and offset 19 is the first to reach row 0.
        if (sy < 0 || sy >= from.height) continue;
        for (int dx = x0; dx < x1; ++dx) {
            // The same rule for columns: at 176 to 220, offsets 0 to 4 read columns 0, 1, 2, 2 and
            // 3, so one column in four is doubled.
            const int sx = srcX + static_cast<int>((2LL * (dx - x) + 1) * srcWidth / (2LL * width));
            if (sx < 0 || sx >= from.width) continue;
            to.Put(dx, dy, from.Get(sx, sy));
        }
    }
}

// Words keeps one 32-bit word per pixel. The other two pack three bytes per pixel and differ in
// their row order.
enum class Kind { Words, BottomUp, TopDown };

// A canvas over its own memory, with guard bytes after it that no copy may touch.
struct Picture {
    // Counted in elements, so it is 16 words for a words picture and 16 bytes for the others.
    static constexpr std::size_t kGuard = 16;
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> bytes;
    // Holds a raw pointer into one of the vectors above. Copying a Picture copies that pointer
    // too, so the copy's canvas must be pointed at its own memory before it is drawn on.
    Canvas canvas;

    Picture(Kind kind, int width, int height, std::uint32_t seed)
    {
        std::mt19937 random(seed);
        canvas.width = width;
        canvas.height = height;
        canvas.clip = RECT{0, 0, width, height};
        if (kind == Kind::Words) {
            words.resize(static_cast<std::size_t>(width) * height + kGuard);
            // The top byte starts clear, so anything a copy writes there shows up in the
            // comparison.
            for (auto& w : words) w = random() & 0xFFFFFFu;
            canvas.words = words.data();
        } else {
            // Rows are padded to a multiple of four bytes: 47 pixels take 141 bytes and get a
            // stride of 144.
            canvas.stride = (width * 3 + 3) & ~3;
            bytes.resize(static_cast<std::size_t>(canvas.stride) * height + kGuard);
            // Padding and guard bytes are random as well, so a stray write to them is very likely
            // to change a value.
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            canvas.bytes = bytes.data();
            canvas.bottomUp = kind == Kind::BottomUp;
        }
    }
    // Compares all the memory, including padding and guard, and not just the visible pixels. The
    // canvas fields are left out, since the pointers of two pictures differ.
    bool operator==(const Picture& other) const
    {
        return words == other.words && bytes == other.bytes;
    }
};

struct Geometry {
    // Printed in the trace, so a failure names its case.
    const char* why;
    int srcWidth, srcHeight;  // the source bitmap
    int x, y, width, height;  // destination rectangle
    int srcX, srcY, sw, sh;   // source rectangle
    RECT clip;                // of the destination (240 x 268 canvas unless narrowed)
};

constexpr RECT kWhole{0, 0, 240, 268};

// Each entry gives the source size, the destination rectangle, the source rectangle and the clip,
// in that order. The case past every side spans -30 to 270 across and -20 to 300 down, around a
// canvas of 240 by 268.
const Geometry kGeometries[] = {
    {"live view: QCIF up to the fitted 220 x 180", 176, 144, 10, 34, 220, 180, 0, 0, 176, 144,
     kWhole},
    {"equal size", 176, 144, 0, 0, 176, 144, 0, 0, 176, 144, kWhole},
    {"smaller: D1 down into the window", 720, 576, 10, 20, 220, 176, 0, 0, 720, 576, kWhole},
    {"smaller in one axis, larger in the other", 352, 120, 3, 5, 200, 240, 0, 0, 352, 120, kWhole},
    {"odd sizes both ways", 47, 33, 7, 9, 131, 77, 0, 0, 47, 33, kWhole},
    {"slightly smaller: now and then a source column skipped", 236, 100, 5, 5, 200, 90, 0, 0, 236,
     100, kWhole},
    {"odd shrink", 233, 179, 1, 2, 37, 29, 0, 0, 233, 179, kWhole},
    {"one pixel source", 1, 1, 5, 5, 17, 13, 0, 0, 1, 1, kWhole},
    {"one pixel destination", 99, 71, 5, 5, 1, 1, 0, 0, 99, 71, kWhole},
    {"destination runs past the canvas on every side", 64, 48, -30, -20, 300, 320, 0, 0, 64, 48,
     kWhole},
    {"clipped to an inner rectangle", 64, 48, 0, 0, 240, 268, 0, 0, 64, 48, RECT{13, 17, 101, 203}},
    {"source rectangle partly outside the bitmap", 50, 40, 0, 0, 200, 160, -10, -7, 80, 60, kWhole},
    {"source rectangle wholly outside", 50, 40, 0, 0, 100, 80, 60, 50, 20, 20, kWhole},
    {"inner part of the source", 176, 144, 4, 4, 230, 250, 30, 20, 101, 77, kWhole},
};

TEST(StretchTest, RowCopyEqualsThePixelCopyOnEveryGeometryAndCanvasKind)
{
    const Kind kinds[] = {Kind::Words, Kind::BottomUp, Kind::TopDown};
    // The seed grows with each picture, so source and destination start with different noise and a
    // pixel that was not copied stands out.
    std::uint32_t seed = 1;
    // Twice over: the second pass finds its maps kept from the first.
    for (int pass = 0; pass < 2; ++pass)
        for (const Geometry& g : kGeometries)
            for (Kind toKind : kinds)
                for (Kind fromKind : kinds) {
                    SCOPED_TRACE(testing::Message() << g.why << ", pass " << pass << ", to "
                                                    << int(toKind) << " from " << int(fromKind));
                    const Picture from(fromKind, g.srcWidth, g.srcHeight, ++seed);
                    Picture ours(toKind, 240, 268, ++seed);
                    // Both destinations start with the same content, so pixels that neither copy
                    // writes still compare equal.
                    Picture reference = ours;
                    // Without this the reference copy would draw into the memory of ours, and the
                    // comparison would prove nothing.
                    reference.canvas.words =
                        reference.words.empty() ? nullptr : reference.words.data();
                    reference.canvas.bytes =
                        reference.bytes.empty() ? nullptr : reference.bytes.data();
                    ours.canvas.clip = g.clip;
                    reference.canvas.clip = g.clip;
                    ReferenceStretch(reference.canvas, g.x, g.y, g.width, g.height, from.canvas,
                                     g.srcX, g.srcY, g.sw, g.sh);
                    {
                        // StretchCanvasLocked does its work while the caller holds the graphics
                        // lock, and the inner scope releases it before the comparison.
                        std::lock_guard<std::mutex> lock(plat::detail::Gfx().lock);
                        plat::detail::StretchCanvasLocked(ours.canvas, g.x, g.y, g.width, g.height,
                                                          from.canvas, g.srcX, g.srcY, g.sw, g.sh);
                    }
                    EXPECT_TRUE(ours == reference);
                }
}

// Rows of a words picture in which each row pair holds the same pixels (as a line-doubled
// picture does); counts the rows made.
class PairedRows : public plat::RowSource {
public:
    explicit PairedRows(const Canvas& picture) : m_Picture(picture) {}
    int Width() const override { return m_Picture.width; }
    int Height() const override { return m_Picture.height; }
    // Equal keys promise equal pixels: rows 4 and 5 both give key 2, so a copy may reuse the row
    // it already has.
    int RowKey(int row) const override { return row / 2; }
    // The row is built in the caller's scratch space, which must hold at least Width() pixels.
    // Clearing the lowest bit makes row 5 read row 4, in keeping with RowKey.
    const plat::DWORD* Row(int row, plat::DWORD* scratch) const override
    {
        ++m_nMade;
        // The top byte carries noise the copy must not keep.
        for (int x = 0; x < m_Picture.width; ++x)
            scratch[x] = m_Picture.Get(x, row & ~1) | 0xA5000000u;
        return scratch;
    }
    // Mutable because Row is const yet has to count its calls.
    mutable int m_nMade = 0;

private:
    // Only a reference is kept, so the picture must outlive this object.
    const Canvas& m_Picture;
};

TEST(StretchTest, RowSourceCopyEqualsThePixelCopyOfThePictureItStandsFor)
{
    const Kind kinds[] = {Kind::Words, Kind::BottomUp, Kind::TopDown};
    std::uint32_t seed = 100;
    for (const Geometry& g : kGeometries) {
        if (g.srcX != 0 || g.srcY != 0 || g.sw != g.srcWidth || g.sh != g.srcHeight)
            continue;  // a row source is copied whole
        for (Kind toKind : kinds) {
            SCOPED_TRACE(testing::Message() << g.why << ", to " << int(toKind));
            // The picture the source stands for: every odd row a copy of the even one above.
            Picture doubled(Kind::Words, g.srcWidth, g.srcHeight, ++seed);
            // With an odd height the last even row has no partner: 33 rows make 17 pairs, the last
            // of them a single row. That is why the limit on rows made rounds up.
            for (int y = 1; y < g.srcHeight; y += 2)
                for (int x = 0; x < g.srcWidth; ++x)
                    doubled.canvas.Put(x, y, doubled.canvas.Get(x, y - 1));
            const PairedRows rows(doubled.canvas);
            Picture ours(toKind, 240, 268, ++seed);
            Picture reference = ours;
            reference.canvas.words = reference.words.empty() ? nullptr : reference.words.data();
            reference.canvas.bytes = reference.bytes.empty() ? nullptr : reference.bytes.data();
            ours.canvas.clip = g.clip;
            reference.canvas.clip = g.clip;
            ReferenceStretch(reference.canvas, g.x, g.y, g.width, g.height, doubled.canvas, 0, 0,
                             g.sw, g.sh);
            {
                std::lock_guard<std::mutex> lock(plat::detail::Gfx().lock);
                plat::detail::StretchRowsLocked(ours.canvas, g.x, g.y, g.width, g.height, rows);
            }
            // The reference reads words with a clear top byte, so on a words canvas this also
            // fails if the noise added by Row gets through.
            EXPECT_TRUE(ours == reference);
            // Each row pair shown is made once: never more rows than pairs, nor than rows shown.
            EXPECT_LE(rows.m_nMade, std::min((g.srcHeight + 1) / 2, g.height));
        }
    }
}

TEST(StretchTest, FillIsClippedAndTouchesOnlyItsRectangle)
{
    const Kind kinds[] = {Kind::Words, Kind::BottomUp, Kind::TopDown};
    // In order: a rectangle past the right and bottom edges, one covering the whole canvas, one
    // with no width, one whose left lies beyond its right, and a single pixel. The empty and the
    // reversed one must change nothing.
    const RECT rects[] = {
        {3, 4, 50, 41}, {-5, -5, 300, 300}, {10, 10, 10, 20}, {20, 9, 7, 30}, {0, 0, 1, 1}};
    for (Kind kind : kinds)
        for (const RECT& r : rects) {
            Picture ours(kind, 47, 33, 5);
            Picture reference = ours;
            reference.canvas.words = reference.words.empty() ? nullptr : reference.words.data();
            reference.canvas.bytes = reference.bytes.empty() ? nullptr : reference.bytes.data();
            ours.canvas.Fill(r, 0x123456);
            // The limits 33 and 47 are the canvas size. For the empty and reversed rectangles the
            // inner loop never runs, so the reference stays untouched.
            for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, 33); ++y)
                for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, 47); ++x)
                    reference.canvas.Put(x, y, 0x123456);
            EXPECT_TRUE(ours == reference) << int(kind) << " " << r.left << "," << r.top;
        }
}

}  // namespace

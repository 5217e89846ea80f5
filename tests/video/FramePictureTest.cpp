// The overlay a picture's rows carry (a DVR's recording mark): where it lands in the display
// image, clipped to the picture, and row keys that never let a marked row pass for another.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "video/FramePicture.h"

namespace {

// Both sizes are even, so the half-size chroma planes come out whole: 6 x 5 samples for a 12 x 10
// picture.
constexpr int kWidth = 12;
constexpr int kRows = 10;

// Planes whose every row has a luma of its own, so rows tell apart.
struct Planes {
    // The frame points into these vectors, so they must outlive each picture made over it. A
    // copied Planes would still point at the vectors of the one it was copied from.
    std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kRows);
    std::vector<uint8_t> uv = std::vector<uint8_t>(kWidth / 2 * kRows / 2, 128);
    PlanarFrame frame;
    Planes()
    {
        // Rows step by 15 while columns add at most 11, so no luma value occurs in two rows: row 0
        // holds 30 to 41, row 1 holds 45 to 56. The largest is 30 + 135 + 11 = 176, which fits a
        // byte.
        for (int r = 0; r < kRows; ++r)
            for (int x = 0; x < kWidth; ++x) y[size_t(r * kWidth + x)] = uint8_t(30 + 15 * r + x);
        frame.m_pY = y.data();
        // U and V share one buffer. At the initial 128 both are neutral, so the picture is grey
        // until a test changes the samples.
        frame.m_pU = uv.data();
        frame.m_pV = uv.data();
        frame.m_nStrideY = kWidth;
        frame.m_nStrideUV = kWidth / 2;
        frame.m_nCodedWidth = kWidth;
        frame.m_nCodedHeight = kRows;
        frame.m_nWidth = kWidth;
        frame.m_nRows = kRows;
    }
};

// Rows are packed at width * 3 bytes with no padding to 4, so an 11-pixel row takes 33 bytes and
// the tests can index pixels without a stride. The scratch holds one row of 32-bit pixels.
std::vector<uint8_t> Image(const FramePicture& p)
{
    std::vector<uint8_t> bits(size_t(p.Width()) * size_t(p.Height()) * 3);
    std::vector<uint32_t> scratch(size_t(p.Width()));
    p.MakeDisplayImage(bits.data(), p.Width() * 3, scratch.data());
    return bits;
}

// Draws the same planes with and without the overlay and checks every byte: inside the clipped
// rectangle it must come from the mark, elsewhere from the plain image.
TEST(FramePicture, OverlayLandsInTheDisplayImageClippedToThePicture)
{
    struct Case {
        const char* why;
        int left, top, width, height;
        RowFixUp fixUp;
    };
    // Positions count rows of the finished image, after the fix-up. Starting on an odd row splits
    // a doubled pair: with top 1, row 1 shows the mark while row 0, its source, does not.
    const Case cases[] = {
        {"one row below the top, at the left", 0, 1, 4, 3, RowFixUp::None},
        {"at the right edge", kWidth - 3, 1, 3, 5, RowFixUp::None},
        {"past the right edge and the bottom", kWidth - 2, kRows - 2, 5, 4, RowFixUp::None},
        {"above the top and left of the picture", -2, -1, 4, 3, RowFixUp::None},
        {"over doubled lines, starting on an odd row", 0, 1, 4, 4, RowFixUp::OddFromEven},
        {"over doubled rows", 2, 3, 4, 6, RowFixUp::Double},
        {"wholly outside", kWidth, 0, 4, 3, RowFixUp::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Planes planes;
        const FramePicture plain(&planes.frame, c.fixUp);
        FramePicture marked(&planes.frame, c.fixUp);
        std::vector<uint8_t> mark(size_t(c.width) * size_t(c.height) * 3);
        // Neighbouring bytes differ, so a shift by a column or a swapped colour channel shows up.
        for (size_t i = 0; i < mark.size(); ++i) mark[i] = uint8_t(200 + i % 50);
        marked.SetOverlay({mark.data(), c.left, c.top, c.width, c.height});

        const int w = plain.Width();
        const int h = plain.Height();
        const std::vector<uint8_t> base = Image(plain);
        const std::vector<uint8_t> got = Image(marked);
        for (int m = 0; m < h; ++m) {   // memory row, bottom-up
            const int row = h - 1 - m;  // picture row, top first
            const int o = row - c.top;  // overlay row from its top
            for (int x = 0; x < w; ++x) {
                const int ox = x - c.left;
                // Clipping keeps the overlay's own offsets. With left -2 and top -1, picture pixel
                // (0, 0) takes overlay column 2 of overlay row 1, not its corner.
                const bool in = o >= 0 && o < c.height && ox >= 0 && ox < c.width;
                // The overlay is stored bottom-up too: its last stored row is its top.
                const uint8_t* want =
                    in ? &mark[(size_t(c.height - 1 - o) * size_t(c.width) + size_t(ox)) * 3]
                       : &base[(size_t(m) * size_t(w) + size_t(x)) * 3];
                const uint8_t* at = &got[(size_t(m) * size_t(w) + size_t(x)) * 3];
                for (int b = 0; b < 3; ++b)
                    ASSERT_EQ(at[b], want[b]) << "memory row " << m << " column " << x;
            }
        }

        // The stretch copy copies a row with the key of the row before: keys may match only
        // where the rows do.
        std::vector<uint32_t> a(static_cast<size_t>(w)), b(static_cast<size_t>(w));
        // Every pair is tried, not just neighbours. Different keys on equal rows are allowed;
        // equal keys on different rows are not. Each row gets its own scratch, so fetching the
        // second cannot overwrite the first.
        for (int i = 0; i < h; ++i)
            for (int j = i + 1; j < h; ++j)
                if (marked.RowKey(i) == marked.RowKey(j)) {
                    const uint32_t* ra = marked.Row(i, a.data());
                    const uint32_t* rb = marked.Row(j, b.data());
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(ra[x] & 0xFFFFFFu, rb[x] & 0xFFFFFFu)
                            << "rows " << i << " and " << j << " share key " << marked.RowKey(i);
                }
    }
}

TEST(FramePicture, NoOverlayWithoutBitsOrOnANewPicture)
{
    const Planes planes;
    const std::vector<uint8_t> base = Image(FramePicture(&planes.frame, RowFixUp::None));
    std::vector<uint8_t> mark(4 * 3 * 3, 255);
    FramePicture p(&planes.frame, RowFixUp::None);
    p.SetOverlay({nullptr, 0, 1, 4, 3});
    EXPECT_EQ(Image(p), base) << "null bits: none";
    // The same rectangle with real bits must change the image, or the checks before and after it
    // would prove nothing.
    p.SetOverlay({mark.data(), 0, 1, 4, 3});
    EXPECT_NE(Image(p), base);
    p = FramePicture(&planes.frame, RowFixUp::None);
    EXPECT_EQ(Image(p), base) << "a picture made anew has none";
}

}  // namespace

// The display image holds exactly the rows the window is painted from, whatever the row
// fix-up, flip, masks and coded size (narrower or shorter than the picture, odd widths).
TEST(FramePicture, DisplayImageHoldsTheShownRows)
{
    const struct Case {
        const char* why;
        RowFixUp fixUp;
        bool flip;
        int codedWidth, codedHeight, width, rows;
    } cases[] = {
        {"plain", RowFixUp::None, false, kWidth, kRows, kWidth, kRows},
        {"flipped", RowFixUp::None, true, kWidth, kRows, kWidth, kRows},
        {"doubled lines", RowFixUp::OddFromEven, false, kWidth, kRows, kWidth, kRows},
        {"doubled rows, flipped", RowFixUp::Double, true, kWidth, kRows, kWidth, kRows},
        {"coded narrower and shorter", RowFixUp::None, false, 7, 6, kWidth, kRows},
        {"odd width", RowFixUp::OddFromEven, false, kWidth, kRows, kWidth - 1, kRows - 1},
    };
    // The second rectangle runs past both sides and the third past top and bottom, so clipping is
    // exercised along with overlap.
    const MaskRect masks[] = {{1, 2, 4, 5}, {-3, 7, 30, 8}, {9, -1, 11, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Planes planes;
        planes.frame.m_bFlip = c.flip;
        planes.frame.m_nCodedWidth = c.codedWidth;
        planes.frame.m_nCodedHeight = c.codedHeight;
        planes.frame.m_nWidth = c.width;
        planes.frame.m_nRows = c.rows;
        planes.frame.m_pMasks = masks;
        planes.frame.m_nMasks = std::size(masks);
        // Varied chroma makes the three colour bytes differ, which neutral grey would not. The
        // last two samples wrap past 255, to 0 and 7, which does no harm here.
        for (size_t i = 0; i < planes.uv.size(); ++i) planes.uv[i] = uint8_t(60 + 7 * i);
        const FramePicture p(&planes.frame, c.fixUp);
        const int w = p.Width(), h = p.Height();
        std::vector<uint8_t> want(size_t(w) * size_t(h) * 3);
        std::vector<uint32_t> scratch(static_cast<size_t>(w));
        // Row counts from the top while the image is stored bottom-up, so row 0 lands in the last
        // stored row. The low byte of a pixel goes first: 0x112233 is stored as 33 22 11.
        for (int row = 0; row < h; ++row) {
            const uint32_t* pixels = p.Row(row, scratch.data());
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    want[(size_t(h - 1 - row) * size_t(w) + size_t(x)) * 3 + size_t(k)] =
                        uint8_t(pixels[x] >> (8 * k));
        }
        EXPECT_TRUE(Image(p) == want);
    }
}

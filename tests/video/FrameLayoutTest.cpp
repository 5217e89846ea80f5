#include <gtest/gtest.h>

#include <cstring>

#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/FrameLayout.h"
#include "video/VideoDecoder.h"

namespace {

// Decodes a short clip at the recorded size into a bitmap of the shown size, then fixes up
// the rows; returns the last picture and the plain decode of the last frame.
void DecodeAndFixUp(int w, int h, std::vector<uint8_t>& shown, std::vector<uint8_t>& decoded)
{
    const std::vector<videotest::Frame> clip = videotest::Clip(w, h, 2);
    ASSERT_EQ(clip.size(), 2u);
    videotest::Viewer viewer(w, h, ShownHeight(w, h));
    videotest::ReferenceDecoder ref;
    testmedia::Wrap wrap;
    wrap.prefix = testmedia::Prefix::Fifteen;
    for (const videotest::Frame& raw : clip) {
        ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(raw, wrap)), 0);
        FixUpPlaybackRows(viewer.Picture(), w, h);
        ASSERT_TRUE(ref.Decode(raw, w, h, false, decoded));
    }
    shown = viewer.Shown();
    EXPECT_TRUE(viewer.GuardsIntact());
}

const uint8_t* Row(const std::vector<uint8_t>& p, int w, int r)
{
    return p.data() + static_cast<size_t>(r) * w * 3;
}

}  // namespace

TEST(FrameLayout, ShownHeights)
{
    EXPECT_EQ(ShownHeight(720, 240), 480);
    EXPECT_EQ(ShownHeight(720, 288), 576);
    EXPECT_EQ(ShownHeight(352, 288), 288);
    EXPECT_EQ(ShownHeight(640, 240), 240);
    EXPECT_EQ(ShownHeight(720, 576), 576);
}

// A 720 x 288 recording fills a 720 x 576 bitmap: rows 2i and 2i + 1 are decoded row i.
TEST(FrameLayout, RowDoublingFor720Columns)
{
    std::vector<uint8_t> shown, decoded;
    DecodeAndFixUp(720, 288, shown, decoded);
    for (int i = 0; i < 288; ++i) {
        ASSERT_EQ(std::memcmp(Row(shown, 720, 2 * i), Row(decoded, 720, i), 720 * 3), 0) << i;
        ASSERT_EQ(std::memcmp(Row(shown, 720, 2 * i + 1), Row(decoded, 720, i), 720 * 3), 0) << i;
    }
}

// 176-column pictures have every odd row replaced by the even row before it; other sizes
// are left as decoded.
TEST(FrameLayout, OddRowsAndUntouchedSizes)
{
    for (auto [w, h] : {std::pair{176, 144}, {176, 112}}) {
        std::vector<uint8_t> shown, decoded;
        DecodeAndFixUp(w, h, shown, decoded);
        for (int k = 0; k < h / 2; ++k) {
            ASSERT_EQ(std::memcmp(Row(shown, w, 2 * k), Row(decoded, w, 2 * k),
                                  static_cast<size_t>(w) * 3),
                      0);
            ASSERT_EQ(std::memcmp(Row(shown, w, 2 * k + 1), Row(decoded, w, 2 * k),
                                  static_cast<size_t>(w) * 3),
                      0);
        }
    }
    for (auto [w, h] : {std::pair{352, 288}, {640, 240}}) {
        std::vector<uint8_t> shown, decoded;
        DecodeAndFixUp(w, h, shown, decoded);
        EXPECT_TRUE(shown == decoded) << w << "x" << h;
    }
    std::vector<uint8_t> one(176 * 3, 7);
    ReplaceOddRows(one.data(), 176, 1);  // fewer than 2 rows: left alone
    EXPECT_EQ(one[0], 7);
}

TEST(FrameLayout, PlaybackPaintArithmetic)
{
    struct Case {
        int clientW, clientH, bmpW, bmpH;
        int x, y, w, h;
        bool visible;
    };
    const Case cases[] = {
        {240, 268, 320, 240, 10, 51, 220, 165, true},  // centred, aspect kept
        {240, 268, 720, 576, 10, 46, 220, 176, true},
        {240, 100, 320, 240, 10, 0, 220, 165, true},  // taller than the client: from the top
        {15, 268, 320, 240, 10, 0, -5, 0, false},     // narrower than the margins
        {20, 268, 320, 240, 10, 0, 0, 0, false},
        {240, 268, 352, 288, 10, 44, 220, 180, true},  // 220 / 352 * 288 = 180
    };
    for (const Case& c : cases) {
        const PaintTarget t = PlaybackPaintTarget(c.clientW, c.clientH, c.bmpW, c.bmpH);
        SCOPED_TRACE(testing::Message() << c.clientW << "x" << c.clientH);
        EXPECT_EQ(t.Visible(), c.visible);
        EXPECT_EQ(t.m_nX, c.x);
        EXPECT_EQ(t.m_nWidth, c.w);
        if (c.visible) {
            EXPECT_EQ(t.m_nY, c.y);
            EXPECT_EQ(t.m_nHeight, c.h);
        }
    }
}

// The display timer's choices: due frames by capture time at ticks we give, the audio gate,
// a new stream's fresh base, and where the recording mark lands.

#include <gtest/gtest.h>

#include <vector>

#include "protocol/dvr/DvrDisplay.h"

namespace orvela {
namespace {

plat::SystemTime At(int ms)
{
    return plat::SystemTime{2026, 12, 5, 18, 8, 0, uint16_t(ms / 1000), uint16_t(ms % 1000)};
}

void Queue(DvrFrameRing& ring, int ms)
{
    DvrFrameSlot& slot = ring.WriteSlot();
    slot.nLength = 10;
    slot.captureTime = At(ms);
    ring.Commit();
}

// The first tick (every 33 ms from tick 1000) at which each queued frame is shown.
std::vector<uint32_t> ShownAt(DvrDisplay& display, DvrFrameRing& ring, DvrTickState st, int ticks)
{
    std::vector<uint32_t> shown;
    for (int i = 0; i < ticks; ++i) {
        const uint32_t now = 1000 + 33 * uint32_t(i);
        bool first = false;
        if (display.DueFrame(now, ring, st, first)) {
            shown.push_back(now - 1000);
            ring.Consume();
        }
    }
    return shown;
}

TEST(DvrDisplay, PacedByCaptureTimeAndGatedByAudio)
{
    DvrFrameRing ring;
    ASSERT_TRUE(ring.Allocate());
    DvrDisplay display;
    DvrTickState st{true, true, 1, 0, 0, 176};

    for (int ms : {0, 100, 200}) Queue(ring, ms);
    const auto shown = ShownAt(display, ring, st, 12);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], 0u);
    EXPECT_GE(shown[1], 67u);
    EXPECT_LT(shown[1], 67u + 33);
    EXPECT_GE(shown[2], 167u);
    EXPECT_LT(shown[2], 167u + 33);

    // Not connected, not streaming, or an audio channel before its first block: nothing.
    ring.Reset();
    Queue(ring, 0);
    bool first = false;
    DvrTickState off = st;
    off.bConnected = false;
    EXPECT_EQ(display.DueFrame(5000, ring, off, first), nullptr);
    off = st;
    off.bStreaming = false;
    EXPECT_EQ(display.DueFrame(5000, ring, off, first), nullptr);
    DvrTickState gated = st;
    gated.nStreamSerial = 2;
    gated.nChannelStatus = 1;
    EXPECT_EQ(display.DueFrame(5000, ring, gated, first), nullptr);
    gated.nAudioState = 2;
    EXPECT_NE(display.DueFrame(5000, ring, gated, first), nullptr);
    EXPECT_TRUE(first) << "a new stream starts a new base";
}

TEST(DvrDisplay, WiderPicturesGetTheLargerAllowance)
{
    DvrFrameRing ring;
    ASSERT_TRUE(ring.Allocate());
    DvrDisplay display;
    DvrTickState st{true, true, 1, 0, 0, 320};
    for (int ms : {0, 100}) Queue(ring, ms);
    const auto shown = ShownAt(display, ring, st, 6);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_GE(shown[1], 34u);
    EXPECT_LT(shown[1], 34u + 33);
}

TEST(DvrDisplay, RecordMarkRows)
{
    struct Case {
        bool rotated;
        int width, height;
        int firstRow, rows, firstColumn, columns;
    };
    const Case cases[] = {
        {false, 176, 144, 127, 16, 0, 40},
        {true, 144, 176, 135, 40, 128, 16},
        {false, 160, 120, 103, 16, 0, 40},
    };
    std::vector<uint8_t> mark(40 * 16 * 3), markR(16 * 40 * 3);
    for (size_t i = 0; i < mark.size(); ++i) mark[i] = uint8_t(1 + i % 250);
    for (size_t i = 0; i < markR.size(); ++i) markR[i] = uint8_t(1 + i % 249);
    for (const Case& c : cases) {
        std::vector<uint8_t> bits(size_t(c.width) * size_t(c.height) * 3, 0);
        DrawDvrRecordMark(bits.data(), c.width, c.height, mark.data(), markR.data(), c.rotated);
        const std::vector<uint8_t>& src = c.rotated ? markR : mark;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool in = y >= c.firstRow && y < c.firstRow + c.rows && x >= c.firstColumn &&
                                x < c.firstColumn + c.columns;
                const uint8_t got = bits[(size_t(y) * size_t(c.width) + size_t(x)) * 3];
                const uint8_t want = in ? src[(size_t(y - c.firstRow) * size_t(c.columns) +
                                               size_t(x - c.firstColumn)) *
                                              3]
                                        : 0;
                ASSERT_EQ(got, want)
                    << c.width << "x" << c.height << " row " << y << " column " << x;
            }
        }
    }
    // A picture too small for the mark is left alone.
    std::vector<uint8_t> tiny(10 * 10 * 3, 0);
    DrawDvrRecordMark(tiny.data(), 10, 10, mark.data(), markR.data(), false);
    EXPECT_EQ(tiny, std::vector<uint8_t>(10 * 10 * 3, 0));
}

}  // namespace
}  // namespace orvela

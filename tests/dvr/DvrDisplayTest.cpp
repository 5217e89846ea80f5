// The display timer's choices: due frames by capture time at ticks we give, the audio gate,
// a new stream's fresh base, and where the recording mark lands.

#include <gtest/gtest.h>

#include <string>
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
    // Memory rows and columns of a bottom-up picture.
    struct Case {
        bool rotated;
        int width, height;
        int firstRow, rows, firstColumn, columns;
    };
    const Case cases[] = {
        {false, 176, 144, 127, 16, 0, 40},
        {true, 144, 176, 135, 40, 128, 16},
        {false, 160, 120, 103, 16, 0, 40},
        {false, 40, 17, 0, 16, 0, 40},  // just fits: one row above it
        {true, 16, 41, 0, 40, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        DvrMarkPlace at;
        ASSERT_TRUE(DvrRecordMarkPlace(c.width, c.height, c.rotated, at));
        EXPECT_EQ(c.height - at.nTop - at.nHeight, c.firstRow);
        EXPECT_EQ(at.nHeight, c.rows);
        EXPECT_EQ(at.nLeft, c.firstColumn);
        EXPECT_EQ(at.nWidth, c.columns);
    }
    // Pictures too small for the mark (with its row above) get none.
    const struct {
        bool rotated;
        int width, height;
    } small[] = {
        {false, 10, 10}, {false, 39, 144}, {false, 40, 16}, {true, 15, 176}, {true, 16, 40}};
    for (const auto& c : small) {
        DvrMarkPlace at;
        EXPECT_FALSE(DvrRecordMarkPlace(c.width, c.height, c.rotated, at))
            << c.width << "x" << c.height << (c.rotated ? " rotated" : "");
    }
}

}  // namespace
}  // namespace orvela

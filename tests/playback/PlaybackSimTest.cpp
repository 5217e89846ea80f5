// The demo catalogue of the playback simulator: every recording size it serves arrives within
// the message limit and decodes, and the picture changes from frame to frame.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "playback/PlaybackPresentation.h"
#include "playback/RemotePlayback.h"
#include "sim/playback/PlaybackSim.h"
#include "tests/video/VideoTestSupport.h"

namespace {

// Walks every recording of camera 1: list a day, resolve each start to a file name, open the file,
// and decode one batch for each picture size met for the first time. Recordings of a size already
// seen are still resolved and opened.
TEST(PlaybackSim, DemoRecordingsOfEverySizeDecode)
{
    sim::PlaybackSim server(sim::RpbDemoConfig("pw"));
    const std::string port = std::to_string(server.Start());
    orvela::RemotePlayback c;
    ASSERT_TRUE(c.Create("127.0.0.1", port.c_str(), "admin", "pw", 1));
    ASSERT_TRUE(c.Connect(5000));
    ASSERT_TRUE(c.Handshake());
    EXPECT_STREQ(c.CameraName(1), "Entrance");
    EXPECT_STREQ(c.CameraName(3), "");
    ASSERT_TRUE(c.QueryCamera(2));
    EXPECT_EQ(c.DayCount(), 3u) << "announced with its 0; the worker cuts it";
    EXPECT_EQ(c.Day(1), 0u);

    ASSERT_TRUE(c.QueryCamera(1));
    ASSERT_EQ(c.DayCount(), 3u);
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    for (size_t d = 0; d < c.DayCount(); ++d) {
        const uint32_t day = c.Day(d);
        ASSERT_TRUE(c.ListDay(day));
        std::vector<uint32_t> starts;
        // The starts are copied out first, so the loop below does not depend on the client's
        // listing staying in place while later replies arrive.
        for (size_t i = 0; i < c.ListingCount(); ++i) starts.push_back(c.ListingValue(i));
        for (uint32_t start : starts) {
            // A start value is day, hour, minute and second in pairs of digits: day 20070116 with
            // start 16093000 gives {2007, 1, 0, 16, 9, 30, 0, 1}.
            const orvela::PlaybackTimeKey key{uint16_t(day / 10000),
                                              uint16_t(day / 100 % 100),
                                              0,
                                              uint16_t(start / 1000000),
                                              uint16_t(start / 10000 % 100),
                                              uint16_t(start / 100 % 100),
                                              uint16_t(start % 100),
                                              1};
            ASSERT_TRUE(c.ResolveFileName(key));
            // Success of the exchange alone does not prove a match, so the name itself must be
            // non-empty before it is opened.
            ASSERT_NE(c.FileName()[0], 0) << start;
            ASSERT_TRUE(c.OpenFile(c.FileName()));
            ASSERT_NE(c.FileHandle(), 0u);
            const int w = int(c.PictureWidth());
            const int h = int(c.PictureHeight());
            if (!sizes.insert({c.PictureWidth(), c.PictureHeight()}).second) continue;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            videotest::Viewer viewer(PlaybackPresentation::SetUpWidth(w), h);
            ASSERT_TRUE(c.RequestFrames(key));
            std::vector<uint8_t> last;
            int changed = 0;
            // Notices (negative) and messages that are not frames leave got alone, so the loop
            // ends only after a full batch of frames; 0 means the connection failed.
            for (int got = 0; got < c.BatchSize();) {
                const int r = c.ReceiveMessage();
                ASSERT_NE(r, 0);
                if (r < 0 || !c.LastWasFrame()) continue;
                ++got;
                const videotest::Frame wire(c.FrameBytes(), c.FrameBytes() + c.FrameLength());
                ASSERT_EQ(viewer.Decode(wire), 0);
                // The first picture is compared with an empty buffer and counts as a change, which
                // is why the total below equals the batch size and not one less.
                if (viewer.Shown() != last) ++changed;
                last = viewer.Shown();
            }
            EXPECT_EQ(changed, c.BatchSize());
            EXPECT_TRUE(viewer.GuardsIntact());
        }
    }
    EXPECT_EQ(sizes, (std::set<std::pair<uint32_t, uint32_t>>{
                         {352, 288}, {360, 288}, {720, 288}, {720, 576}, {176, 144}}));
}

}  // namespace

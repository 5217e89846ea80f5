// The demo catalogue of the playback simulator: every recording size it serves arrives within
// the message limit and decodes, and the picture changes from frame to frame.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "playback/PlaybackPresentation.h"
#include "playback/RemotePlayback.h"
#include "platform/kernel/Socket.h"
#include "sim/playback/PlaybackSim.h"
#include "sim/playback/RpbSimWire.h"
#include "tests/video/VideoTestSupport.h"

namespace {

// Walks a client through the full chain for the demo server: connect, handshake, camera, day, file
// name, open file, frames. Each step uses what the previous one left in the client, so the order
// matters. Every listed recording is resolved and opened, but frames are fetched only for the
// first one of each size.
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
    // Camera 2 lists a day of 0 in its second place, and the client still counts it among the
    // three: the listing is handed on uncut.
    ASSERT_TRUE(c.QueryCamera(2));
    EXPECT_EQ(c.DayCount(), 3u) << "announced with its 0; the worker cuts it";
    EXPECT_EQ(c.Day(1), 0u);

    ASSERT_TRUE(c.QueryCamera(1));
    ASSERT_EQ(c.DayCount(), 3u);
    std::set<std::pair<uint32_t, uint32_t>> sizes;
    for (size_t d = 0; d < c.DayCount(); ++d) {
        const uint32_t day = c.Day(d);
        ASSERT_TRUE(c.ListDay(day));
        // The start times are copied out first, because the loop below sends further requests
        // through the same client.
        std::vector<uint32_t> starts;
        for (size_t i = 0; i < c.ListingCount(); ++i) starts.push_back(c.ListingValue(i));
        for (uint32_t start : starts) {
            // The day number gives year and month, the start gives day of month and time. For
            // example, 20070117 and 17083015 become 2007, 1, 0, 17, 8, 30, 15. The third field
            // stays 0, and the last is the camera queried above.
            const orvela::PlaybackTimeKey key{uint16_t(day / 10000),
                                              uint16_t(day / 100 % 100),
                                              0,
                                              uint16_t(start / 1000000),
                                              uint16_t(start / 10000 % 100),
                                              uint16_t(start / 100 % 100),
                                              uint16_t(start % 100),
                                              1};
            ASSERT_TRUE(c.ResolveFileName(key));
            ASSERT_NE(c.FileName()[0], 0) << start;
            ASSERT_TRUE(c.OpenFile(c.FileName()));
            ASSERT_NE(c.FileHandle(), 0u);
            const int w = int(c.PictureWidth());
            const int h = int(c.PictureHeight());
            // The recorded size goes into the set, so 360 and 352 columns count as two sizes
            // although both are shown with 352.
            if (!sizes.insert({c.PictureWidth(), c.PictureHeight()}).second) continue;
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            videotest::Viewer viewer(PlaybackPresentation::SetUpWidth(w), h);
            ASSERT_TRUE(c.RequestFrames(key));
            std::vector<uint8_t> last;
            int changed = 0;
            // Only frames advance the count. Other messages and negative results are passed over,
            // while a result of 0 fails the test.
            for (int got = 0; got < c.BatchSize();) {
                const int r = c.ReceiveMessage();
                ASSERT_NE(r, 0);
                if (r < 0 || !c.LastWasFrame()) continue;
                ++got;
                const videotest::Frame wire(c.FrameBytes(), c.FrameBytes() + c.FrameLength());
                ASSERT_EQ(viewer.Decode(wire), 0);
                // The first picture is compared with an empty one and so counts as a change. The
                // total equals the batch size only if every later picture differs from the one
                // before it.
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

// A request as a client builds it: level 2, the reply flag, the thread id and its length.
sim::RpbSimMessage Request(uint8_t cls, uint8_t cmd, size_t size, uint32_t thread = 77)
{
    sim::RpbSimMessage m(cls, cmd, size, 2);
    // Class 0, command 3 is the one request built with this flag at 0.
    m.Put8(3, cls == 0 && cmd == 3 ? 0 : 1);
    m.Put32(4, thread);
    return m;
}

sim::RpbSimMessage CameraQuery(uint8_t type = 1)
{
    sim::RpbSimMessage m = Request(5, 17, 112);
    m.Put8(64, 1);
    m.Put8(66, type);
    return m;
}

// The time key fills bytes 68 to 83 as eight 16-bit values. A non-zero third value, or a camera
// that does not match the 101 at byte 64, makes the request wrong.
sim::RpbSimMessage NameQuery(uint16_t zero, uint16_t camera)
{
    sim::RpbSimMessage m = Request(5, 8, 88);
    m.Put32(64, 101);  // camera 1 of the demo
    const uint16_t key[8] = {2007, 1, zero, 17, 8, 30, 15, camera};
    for (size_t i = 0; i < 8; ++i) m.Put16(68 + 2 * i, key[i]);
    m.Put8(84, 1);
    return m;
}

// Each wrong field of a request closes the connection, and the server names the field.
TEST(PlaybackSim, RequestsWithAWrongFieldFailVisibly)
{
    struct Case {
        const char* why;
        sim::RpbSimMessage request;
        std::string error;  // empty: the request is right and answered
    };
    // These requests start from the helpers and are then altered, so that the expected error can
    // be tied to the changed bytes.
    sim::RpbSimMessage headerField = CameraQuery();
    headerField.Put8(20, 1);
    sim::RpbSimMessage cameraZero = CameraQuery();
    sim::RpbSimMessage dayZero = Request(5, 2, 76);
    dayZero.Put32(68, 101);
    dayZero.Put8(72, 1);
    dayZero.Put8(73, 1);
    cameraZero.Put8(65, 1);
    sim::RpbSimMessage noThread = CameraQuery();
    noThread.Put32(4, 0);
    // Thread 78 is wrong only in contrast to an earlier request from 77, which the loop below
    // sends first for this case.
    sim::RpbSimMessage otherThread = CameraQuery();
    otherThread.Put32(4, 78);
    sim::RpbSimMessage readFields = Request(0, 3, 98);
    readFields.Put8(64, 1);
    readFields.Put8(65, 1);
    readFields.Put16(66, 1);
    readFields.Put32(76, 5);
    const Case cases[] = {
        {"right", CameraQuery(), ""},
        {"server type of the other entry", CameraQuery(0), "5,17: server type"},
        {"server type out of range", CameraQuery(2), "5,17: server type"},
        {"header zero fields", headerField, "5,17: header zero fields"},
        {"camera information zero fields", cameraZero, "5,17: camera information zero fields"},
        {"day listing zero field", dayZero, "5,2: day listing zero field"},
        {"thread id 0", noThread, "5,17: thread id"},
        {"thread id of another thread", otherThread, "5,17: thread id"},
        {"time key zero field", NameQuery(3, 1), "5,8: time key zero field"},
        {"time key camera", NameQuery(0, 2), "5,8: time key camera"},
        {"read fields", readFields, "0,3: read fields"},
    };
    sim::RpbSimConfig config = sim::RpbDemoConfig("pw");
    // With the server's type set to 1, the default camera query is right, and both 0 and 2 are
    // refused.
    config.m_nServerType = 1;
    sim::PlaybackSim server(config);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    uint32_t address = 0;
    ASSERT_TRUE(plat::ResolveIPv4("127.0.0.1", address));
    // One server serves all cases and its error list keeps growing, so this holds the length
    // expected so far. An error logged for the right request would upset the count at the next
    // case.
    size_t errors = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        plat::Socket s;
        ASSERT_TRUE(s.Create());
        ASSERT_TRUE(s.Connect(address, uint16_t(port)));
        ASSERT_TRUE(s.SetTimeouts(5000));
        // The hello may come from another thread than the rest.
        const std::vector<uint8_t> hello = Request(4, 0, 64, 55).Wire();
        ASSERT_EQ(s.SendAll(hello.data(), int(hello.size())), int(hello.size()));
        // The hello's answer is read to its last byte, so that the next read starts at the answer
        // to the request under test.
        uint8_t reply[5 + 68];
        ASSERT_EQ(s.RecvAll(reply, sizeof reply), int(sizeof reply));
        if (std::string(c.why) == "thread id of another thread") {
            const std::vector<uint8_t> first = CameraQuery().Wire();
            ASSERT_EQ(s.SendAll(first.data(), int(first.size())), int(first.size()));
            uint8_t head[5];
            ASSERT_EQ(s.RecvAll(head, 5), 5);
            // The length follows the first byte of the head. The whole answer has to be drained,
            // or its remaining bytes would be taken for a reply to the wrong request.
            std::vector<uint8_t> rest(sim::RpbGet32(head + 1));
            ASSERT_EQ(s.RecvAll(rest.data(), int(rest.size())), int(rest.size()));
        }
        const std::vector<uint8_t> wire = c.request.Wire();
        ASSERT_EQ(s.SendAll(wire.data(), int(wire.size())), int(wire.size()));
        uint8_t head[5];
        const int got = s.RecvAll(head, 5);
        if (c.error.empty()) {
            EXPECT_EQ(got, 5) << "answered";
            continue;
        }
        EXPECT_EQ(got, -1) << "closed without an answer";
        const std::vector<std::string> seen = server.Events().m_ProtocolErrors;
        // The list must have grown by exactly one, which also rules out a second complaint about
        // the same request.
        ASSERT_EQ(seen.size(), ++errors);
        EXPECT_EQ(seen.back(), c.error);
    }
}

}  // namespace

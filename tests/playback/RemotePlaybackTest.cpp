// The playback client against the simulator over loopback, and against scripted bytes for
// the envelope and reply limits.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Thread.h"
#include "playback/PlaybackWorker.h"
#include "playback/RemotePlayback.h"
#include "sim/playback/PlaybackSim.h"
#include "sim/playback/RpbSimWire.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/TimeScale.h"

namespace {

using orvela::RemotePlayback;

// Each test gets its own simulator, so faults set and events logged in one test do not reach the
// next.
class RemotePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Sim = std::make_unique<sim::PlaybackSim>(rpbtest::ThreeDays());
        const int port = m_Sim->Start();
        ASSERT_GT(port, 0);
        m_szPort = std::to_string(port);
    }

    // Creates and connects a client; the handshake is up to the test.
    bool Connect(RemotePlayback& c, const char* user = "admin",
                 const char* password = rpbtest::kPassword)
    {
        return c.Create("127.0.0.1", m_szPort.c_str(), user, password, 0) && c.Connect(5000);
    }

    std::unique_ptr<sim::PlaybackSim> m_Sim;
    std::string m_szPort;
};

// Each byte is raised by its distance from the end, counting the last byte as 1, and written as
// two hex digits: "abc" is 61+3, 62+2, 63+1, so 64 three times. For the bytes ff fe, ff+2 wraps to
// 01 and fe+1 gives ff.
TEST(RpbCredentials, EncodesEachByteWithItsDistanceFromTheEnd)
{
    struct Case {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"abc", "646464"},
        {"a:b", "643c63"},
        {std::string("\xff\xfe", 2), "01ff"},  // sums wrap at 256
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        ASSERT_EQ(orvela::EncodeRpbCredentials(c.text.data(), c.text.size(), out, sizeof out),
                  int(c.encoded.size()));
        EXPECT_EQ(std::string(out, c.encoded.size()), c.encoded) << c.text;
    }
    // Three bytes need six digits; a buffer of five is refused with -1 and not filled with a
    // shortened text.
    char small[5];
    EXPECT_EQ(orvela::EncodeRpbCredentials("abc", 3, small, sizeof small), -1);
}

TEST_F(RemotePlaybackTest, HandshakeLearnsTheCamerasAndLogsIn)
{
    RemotePlayback c;
    ASSERT_TRUE(Connect(c));
    ASSERT_TRUE(c.Handshake());
    EXPECT_EQ(c.ResultCode(), orvela::kRpbLoggedIn);
    EXPECT_TRUE(c.IsReady());
    EXPECT_STREQ(c.CameraName(1), "Cam 1");
    EXPECT_STREQ(c.CameraName(3), "");
    EXPECT_STREQ(c.CameraName(16), "Cam 16");
    EXPECT_EQ(c.CameraIdentifier(), 216u);  // camera 16's information is kept last
    const sim::RpbSimEvents e = m_Sim->Events();
    EXPECT_EQ(e.m_nCameraQueries, 16);
    ASSERT_EQ(e.m_LoginTexts.size(), 1u);
    // User and password are joined with a colon before encoding, and the whole handshake sends
    // this text once.
    EXPECT_EQ(e.m_LoginTexts[0], sim::RpbSimEncodeLogin("admin:s3cret"));
    EXPECT_TRUE(e.m_ProtocolErrors.empty());
}

// Each failure of the handshake keeps its result code, and the worker names it.
TEST_F(RemotePlaybackTest, HandshakeFailuresKeepTheirCode)
{
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        sim::RpbSimFaults faults;
        int code;
        int loginsSent;
    } cases[] = {
        {"hello of level 4",
         "admin",
         rpbtest::kPassword,
         {.m_bHelloLevel4 = true},
         orvela::kRpbWrongLevel,
         0},
        {"empty password: nothing sent", "admin", "", {}, orvela::kRpbLoginFailed, 0},
        {"empty user: nothing sent", "", rpbtest::kPassword, {}, orvela::kRpbLoginFailed, 0},
        {"wrong password", "admin", "other", {}, orvela::kRpbLoginFailed, 1},
        {"refused",
         "admin",
         rpbtest::kPassword,
         {.m_bRefuseLogin = true},
         orvela::kRpbLoginFailed,
         1},
    };
    for (const Case& k : cases) {
        m_Sim->SetFaults(k.faults);
        // One simulator serves all the cases and its log keeps growing, so logins are counted as a
        // difference from here.
        const size_t before = m_Sim->Events().m_LoginTexts.size();
        RemotePlayback c;
        ASSERT_TRUE(Connect(c, k.user, k.password)) << k.what;
        EXPECT_FALSE(c.Handshake()) << k.what;
        EXPECT_EQ(c.ResultCode(), k.code) << k.what;
        EXPECT_TRUE(c.IsBroken()) << k.what;
        EXPECT_FALSE(c.IsReady()) << k.what;
        EXPECT_EQ(std::u16string(orvela::PlaybackWorker::EndText(c.ResultCode())), u"Login Failed")
            << k.what;
        c.Release();
        // The simulator logs on its own side of the connection. Waiting until every connection has
        // ended makes sure a login sent by this case is in the log before it is counted.
        EXPECT_TRUE(m_Sim->WaitFor(
            [&](const sim::RpbSimEvents& e) { return e.m_nDisconnects >= e.m_nConnections; },
            5000));
        EXPECT_EQ(m_Sim->Events().m_LoginTexts.size() - before, size_t(k.loginsSent)) << k.what;
    }
}

TEST_F(RemotePlaybackTest, ConnectFailureIsCodeThree)
{
    sim::PlaybackSim closed(rpbtest::ThreeDays());
    const int port = closed.Start();
    ASSERT_GT(port, 0);
    closed.Stop();  // nobody listens there now
    RemotePlayback c;
    const std::string p = std::to_string(port);
    ASSERT_TRUE(c.Create("127.0.0.1", p.c_str(), "admin", "x", 0));
    EXPECT_FALSE(c.Connect(2000));
    EXPECT_EQ(c.ResultCode(), orvela::kRpbConnectFailed);
    EXPECT_EQ(c.ConnectError(), ECONNREFUSED);
    EXPECT_EQ(c.Failure(), orvela::RpbFailure::Closed);
    EXPECT_EQ(std::u16string(orvela::PlaybackWorker::EndText(c.ResultCode())), u"Connected Failed");
}

TEST_F(RemotePlaybackTest, CameraWithIdentifierZeroIsNotListed)
{
    sim::RpbSimFaults f;
    f.m_nZeroIdCamera = 1;
    m_Sim->SetFaults(f);
    RemotePlayback c;
    ASSERT_TRUE(Connect(c));
    ASSERT_TRUE(c.Handshake());
    // The handshake leaves camera 16's information in the client, so camera 1 has to be queried
    // again before its days can be read.
    ASSERT_TRUE(c.QueryCamera(1));
    EXPECT_EQ(c.DayCount(), 3u);  // its days are there
    // The refusal is local: ListDay returns false, no day request reaches the simulator, and the
    // connection stays usable.
    EXPECT_FALSE(c.ListDay(c.Day(0)));
    EXPECT_FALSE(c.IsBroken());
    EXPECT_TRUE(m_Sim->Events().m_DayRequests.empty());
}

TEST_F(RemotePlaybackTest, ListsDaysAndDropsFramesWhileAwaitingAReply)
{
    sim::RpbSimFaults f;
    f.m_bFrameBeforeReply = true;
    m_Sim->SetFaults(f);
    RemotePlayback c;
    ASSERT_TRUE(Connect(c));
    ASSERT_TRUE(c.Handshake());
    ASSERT_TRUE(c.QueryCamera(1));
    ASSERT_TRUE(c.ListDay(20070116));
    ASSERT_EQ(c.ListingCount(), 4u);
    EXPECT_EQ(c.ListingValue(0), 16080000u);
    EXPECT_EQ(c.ListingValue(3), 16110000u);
    const orvela::PlaybackTimeKey key{2007, 1, 0, 16, 9, 0, 0, 1};
    ASSERT_TRUE(c.ResolveFileName(key));
    EXPECT_EQ(std::string(c.FileName()), sim::RpbSimFileName(1, 20070116, 16090000));
    EXPECT_FALSE(c.IsBroken());
    ASSERT_EQ(m_Sim->Events().m_DayRequests.size(), 1u);
    // The request carries the identifier of the camera queried last: 201 for camera 1, not the 216
    // left by the handshake.
    EXPECT_EQ(m_Sim->Events().m_DayRequests[0], std::make_pair(20070116u, 201u));
}

// 25 frames go out as 0-9, 10-19, 20-24 and then nothing; notices between frames do not count.
TEST_F(RemotePlaybackTest, FramesComeInBatchesOfTenAndNoticesAreSkipped)
{
    sim::RpbSimFaults f;
    f.m_nNoticeEvery = 3;
    m_Sim->SetFaults(f);
    RemotePlayback c;
    ASSERT_TRUE(Connect(c));
    ASSERT_TRUE(c.Handshake());
    ASSERT_TRUE(c.QueryCamera(1));
    const orvela::PlaybackTimeKey key{2007, 1, 0, 17, 10, 0, 0, 1};
    ASSERT_TRUE(c.ResolveFileName(key));
    ASSERT_TRUE(c.OpenFile(c.FileName()));
    ASSERT_NE(c.FileHandle(), 0u);
    EXPECT_EQ(c.PictureWidth(), 176u);
    EXPECT_EQ(c.PictureHeight(), 144u);
    ASSERT_EQ(c.FramesInFile(), 25u);
    int frames = 0;
    int notices = 0;
    std::vector<int> batches;
    for (;;) {
        // Each pass asks for the next batch. The fourth finds no frames left and reports size 0;
        // the simulator logs only three batches, so that last call requests nothing from it.
        ASSERT_TRUE(c.RequestFrames(key));
        batches.push_back(c.BatchSize());
        if (c.BatchSize() == 0) break;
        for (int got = 0; got < c.BatchSize();) {
            const int r = c.ReceiveMessage();
            ASSERT_NE(r, 0);
            if (r < 0) {
                ++notices;
                continue;
            }
            ASSERT_TRUE(c.LastWasFrame());
            EXPECT_GT(c.FrameLength(), 0u);
            // The frame's length is the little-endian 32-bit value at offset 72 of its header;
            // here the whole frame arrived, so both agree.
            EXPECT_EQ(orvela::ReadLe32(c.FrameHeader() + 72), c.FrameLength());
            ++got;
            ++frames;
        }
        // Ends the test if the batches never run out; the expected run stops at its fourth entry.
        ASSERT_LT(batches.size(), 6u);
    }
    EXPECT_EQ(batches, (std::vector<int>{10, 10, 5, 0}));
    EXPECT_EQ(frames, 25);
    // One notice for every three frames: 25 / 3 gives 8 whole groups.
    EXPECT_EQ(notices, 8);
    ASSERT_TRUE(
        m_Sim->WaitFor([](const sim::RpbSimEvents& e) { return e.m_Batches.size() == 3; }, 5000));
    const sim::RpbSimEvents e = m_Sim->Events();
    ASSERT_EQ(e.m_Batches.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        std::vector<uint16_t> want;
        // For the third batch the upper bound is min(30, 25), so the expected numbers are 20 to
        // 24.
        for (uint16_t i = uint16_t(10 * b); i < std::min<uint16_t>(uint16_t(10 * b + 10), 25); ++i)
            want.push_back(i);
        EXPECT_EQ(e.m_Batches[b], want) << b;
    }
    // A frame of a batch still arriving is dropped by the next exchange.
    ASSERT_TRUE(c.OpenFile(c.FileName()));
    ASSERT_TRUE(c.RequestFrames(key));
    // The batch just requested is left unread, so the client has to get past its frames to reach
    // the name reply.
    ASSERT_TRUE(c.ResolveFileName(key));
    EXPECT_FALSE(c.IsBroken());
    EXPECT_EQ(std::string(c.FileName()), sim::RpbSimFileName(1, 20070117, 17100000));
}

// Scripted bytes from a peer that then ends the stream.
struct Scripted {
    // The whole script is sent before the test reads anything, so it must fit into what the socket
    // pair buffers. Closing the send side afterwards makes any read beyond the script meet the end
    // of the stream.
    explicit Scripted(const std::vector<uint8_t>& bytes)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        far = plat::Socket(fds[1]);
        (void)client.Create("h", "1", "u", "p", 0);
        client.AttachSocket(plat::Socket(fds[0]));
        size_t sent = 0;
        while (sent < bytes.size()) {
            // Send may take only part of the bytes, hence the loop.
            const int r = far.Send(bytes.data() + sent, bytes.size() - sent);
            if (r <= 0) break;
            sent += size_t(r);
        }
        (void)far.Shutdown(plat::ShutdownHow::Send);
    }
    RemotePlayback client;
    plat::Socket far;
};

// Builds a type byte, a little-endian 32-bit length and a body of zeros. The length and the real
// body size are separate so that an envelope can promise more than follows: length 200 with body
// 100 gives c8 00 00 00 and only 100 bytes.
std::vector<uint8_t> Envelope(uint8_t type, uint32_t length, size_t body)
{
    std::vector<uint8_t> v(5 + body, 0);
    v[0] = type;
    for (int i = 0; i < 4; ++i) v[1 + size_t(i)] = uint8_t(length >> (8 * i));
    return v;
}

TEST(RemotePlaybackScripted, EnvelopeLengthsAndTypes)
{
    // The accepted lengths run from 64, the bare header, to 0x1fff8; both ends are tried together
    // with the value just outside each.
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"shortest message", Envelope(0, 64, 64), 1},
        {"longest message", Envelope(0, 0x1fff8, 0x1fff8), 1},
        {"shorter than a header", Envelope(0, 63, 63), 0},
        {"longer than the buffer takes", Envelope(0, 0x1fff9, 0x1fff9), 0},
        {"type byte not 0", Envelope(1, 64, 64), 0},
        {"stream ends inside the header", Envelope(0, 64, 20), 0},
        {"stream ends inside the body", Envelope(0, 200, 100), 0},
        {"nothing at all", {}, 0},
    };
    for (Case& k : cases) {
        Scripted s(k.bytes);
        EXPECT_EQ(s.client.ReceiveMessage(), k.result) << k.why;
        EXPECT_EQ(s.client.IsBroken(), k.result == 0) << k.why;
        if (k.result == 0) {
            // The failure is permanent: once broken, the client returns 0 again on the next call.
            EXPECT_EQ(s.client.ReceiveMessage(), 0) << k.why << ": broken stays broken";
        }
    }
}

// A notice is its header alone whatever its envelope says, so the next message still parses.
TEST(RemotePlaybackScripted, NoticeIsReadAsItsHeaderOnly)
{
    // The envelope announces 5000 bytes; a reader that believed it would swallow the two messages
    // that follow.
    std::vector<uint8_t> bytes = sim::RpbSimNotice(5000);
    sim::RpbSimMessage other(0, 7, 64);  // command 7 of another class: ignored
    const std::vector<uint8_t> ignored = other.Wire(300);
    bytes.insert(bytes.end(), ignored.begin(), ignored.end());
    const std::vector<uint8_t> frame = sim::RpbSimFrame(std::vector<uint8_t>(10, 0xAB), 3);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    Scripted s(bytes);
    EXPECT_EQ(s.client.ReceiveMessage(), -1);
    // An ignored message still returns 1, so a caller has to ask LastWasFrame before touching
    // frame data.
    EXPECT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_FALSE(s.client.LastWasFrame());
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    ASSERT_TRUE(s.client.LastWasFrame());
    EXPECT_EQ(s.client.FrameLength(), 10u);
    EXPECT_EQ(s.client.FrameBytes()[9], 0xAB);
}

// Counts a reply announces are cut to what arrived and to the record's room.
TEST(RemotePlaybackScripted, ReplyCountsAreLimited)
{
    // The count at offset 66 claims 65535 values, but the 12 bytes after offset 68 hold only three
    // of four bytes each.
    sim::RpbSimMessage listing(5, 2, 68 + 12);
    listing.Put16(66, 65535);
    for (int i = 0; i < 3; ++i) listing.Put32(68 + 4 * size_t(i), 100u + uint32_t(i));
    sim::RpbSimMessage camera(5, 17, 128 + 8);
    // Only 8 bytes follow offset 128, so the text of 200 is cut to 8 and nothing is left for the
    // 50000 days announced next.
    camera.Put8(64, 200);  // a text block longer than the message
    camera.Put16(66, 50000);
    camera.Put32(108, 7);
    // All 400 characters arrive, so here the limit is the record's room, not the message: 255 are
    // kept.
    sim::RpbSimMessage name(5, 8, 68 + 400);
    name.Put16(66, 400);
    for (size_t i = 0; i < 400; ++i) name.Put8(68 + i, 'n');
    sim::RpbSimMessage frame(0, 3, 128 + 5);
    // The length field says 99999, yet only 5 bytes follow the 128 before them, so the frame
    // length becomes 5.
    frame.Put32(72, 99999);  // more than arrived
    sim::RpbSimMessage open(0, 0, 148 + 4);
    // The 5000 at offset 64 does not disturb the fields at fixed places: handle at 68, width at
    // 76, height at 80, frame count at 144.
    open.Put16(64, 5000);
    open.Put32(68, 9);
    open.Put32(76, 720);
    open.Put32(80, 576);
    open.Put32(144, 123);
    std::vector<uint8_t> bytes;
    // All five go into one stream in this order, and the receives below must follow it.
    for (const sim::RpbSimMessage* m : {&listing, &camera, &name, &frame, &open}) {
        const std::vector<uint8_t> w = m->Wire();
        bytes.insert(bytes.end(), w.begin(), w.end());
    }
    Scripted s(bytes);
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_EQ(s.client.ListingCount(), 3u);
    EXPECT_EQ(s.client.ListingValue(2), 102u);
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_EQ(s.client.CameraIdentifier(), 7u);
    EXPECT_EQ(s.client.DayCount(), 0u);
    EXPECT_EQ(s.client.CameraText().size(), 8u);
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_EQ(std::string(s.client.FileName()), std::string(255, 'n'));
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_EQ(s.client.FrameLength(), 5u);
    ASSERT_EQ(s.client.ReceiveMessage(), 1);
    EXPECT_EQ(s.client.FileHandle(), 9u);
    EXPECT_EQ(s.client.PictureWidth(), 720u);
    EXPECT_EQ(s.client.PictureHeight(), 576u);
    EXPECT_EQ(s.client.FramesInFile(), 123u);
    // The end of the stream comes right after the fifth message, so the cut counts did not shift
    // where any message ends.
    EXPECT_EQ(s.client.ReceiveMessage(), 0);
}

}  // namespace

namespace {

// A server that accepts and never answers: the handshake ends by its deadline, or at once
// when another thread shuts the connection down.
TEST(RemotePlaybackSilentPeer, HandshakeEndsByDeadlineOrShutdown)
{
    plat::ListenSocket listen;
    ASSERT_TRUE(listen.Listen());
    const std::string port = std::to_string(listen.Port());
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "shut down" : "deadline");
        RemotePlayback c;
        ASSERT_TRUE(c.Create("127.0.0.1", port.c_str(), "admin", "pw", 0));
        ASSERT_TRUE(c.Connect(5000));  // the listen queue takes it
        plat::Thread stopper;
        if (shutdown) {
            ASSERT_TRUE(stopper.Start([&] {
                orvela::test::Pause(100);
                c.Shutdown();
                return 0u;
            }));
        }
        const uint32_t t0 = plat::GetTickCount();
        EXPECT_FALSE(c.Handshake(shutdown ? 60000 : 300));
        EXPECT_LT(plat::GetTickCount() - t0, 20000u);
        EXPECT_EQ(c.ResultCode(), orvela::kRpbHelloFailed);
        EXPECT_TRUE(c.IsBroken());
        EXPECT_EQ(c.Failure(), shutdown ? orvela::RpbFailure::Stopped : orvela::RpbFailure::TimedOut);
        if (!shutdown) {
            EXPECT_EQ(c.FailedRequest(), orvela::kRpbRequestMark |
                                             orvela::kRpbClassConnection << 8 |
                                             orvela::kRpbCmdHello);
        }
        stopper.Join();
    }
}

}  // namespace

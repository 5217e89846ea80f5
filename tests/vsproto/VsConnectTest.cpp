/*
 * Runs the client's connect sequence and control requests against a simulated video server, then
 * compares both sides. Each test shapes a simulator configuration, starts the server to learn its
 * port, aims a Client at that port and calls ConnectVideoServer. The outcome is read from the
 * session's fields, from what FakeSession recorded, and from the requests the simulator logged.
 * Reader threads may keep running after a successful connect, so results that arrive later are
 * polled for rather than read once.
 */
#include "protocol/videoserver/VsConnect.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>

#include "FakeSession.h"
#include "platform/kernel/Kernel.h"
#include "protocol/videoserver/VsControl.h"
#include "protocol/videoserver/VsReaders.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

using test::FakeSession;

std::u16string PortText(int port)
{
    std::u16string s;
    // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
    for (char c : std::to_string(port)) s.push_back(char16_t(c));
    return s;
}

// A session aimed at a simulator; readers are stopped and joined when it goes.
struct Client {
    explicit Client(int port, std::u16string user = u"admin", std::u16string password = u"secret")
    {
        s.m_Port = PortText(port);
        s.m_User = std::move(user);
        s.m_Password = std::move(password);
        // The frame buffer has to be in place before ConnectVideoServer, because a successful
        // connect already brings frames in.
        s.m_pVsFrame.reset(new uint8_t[kDataBufferSize]);
        (void)s.m_hClientMutexPtz.Create(u"");
    }
    // The destructor body runs before member s is destroyed, so the readers have been joined by
    // the time the session they use goes away.
    ~Client() { StopVsChannels(s); }
    FakeSession s;
};

// The baseline for the tests: the one user added here matches Client's default credentials, and
// each test changes only the settings it is about.
sim::VsSimConfig Config()
{
    sim::VsSimConfig c;
    c.m_Users.push_back({"admin", "secret"});
    c.m_nStatusIntervalMs = 50;
    return c;
}

TEST(VsConnect, WholeSequenceWithTicketsCamerasAndIo)
{
    sim::VideoServerSim server(Config());
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0);

    const auto logins = server.Logins();
    // One login per connection, in a fixed order: kind 0 for command, 3 for status, 1 for data.
    // The first is sent with ticket 0 and obtains the ticket that the other two must present.
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[0].m_nKind, 0u);
    EXPECT_EQ(logins[0].m_nTicketSent, 0u);
    EXPECT_EQ(logins[0].m_szUser, "admin");
    const uint32_t ticket = logins[0].m_nTicketIssued;
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(c.s.m_VsLogin.m_nTicket, ticket);
    EXPECT_EQ(logins[1].m_nKind, 3u);
    EXPECT_EQ(logins[1].m_nTicketSent, ticket);
    EXPECT_EQ(logins[2].m_nKind, 1u);
    EXPECT_EQ(logins[2].m_nTicketSent, ticket);
    for (const auto& use : server.TicketsSeen())
        EXPECT_TRUE(use.m_bValid) << "request " << use.m_nCode;
    EXPECT_TRUE(server.ProtocolErrors().empty());

    EXPECT_EQ(c.s.m_Cameras,
              (std::vector<std::u16string>{u"Camera 1", u"Camera 2", u"Camera 3", u"Camera 4"}));
    // The first list entry is selected during connect. With the default mask that is camera 0,
    // hence the dome request for 0 and the selection mask 1 << 0 = 1 below.
    EXPECT_EQ(c.s.m_nSelectedEntry, 0);
    EXPECT_EQ(c.s.m_nSelCamera, 0);
    EXPECT_EQ(server.DomeRequests(), std::vector<uint32_t>{0});
    EXPECT_EQ(server.SelectedMasks(), std::vector<uint32_t>{1});
    EXPECT_EQ(server.Count(sim::VsEvent::StartVideo), 1);

    ASSERT_EQ(c.s.tIoMsg.nModules, 1);
    EXPECT_EQ(c.s.tIoMsg.modules[0].m_nFirstCount, 4);
    EXPECT_EQ(c.s.tIoMsg.modules[0].m_nOutputCount, 4);
    EXPECT_STREQ(c.s.tIoMsg.modules[0].m_OutputNames[1].data(), "Relay 2");

    // Video flows on the DATA connection and status packets on STA.
    ASSERT_TRUE(server.WaitFor(sim::VsEvent::Frame, 5, 5000));
    ASSERT_TRUE(server.WaitFor(sim::VsEvent::Status, 2, 5000));
    // The simulator counts a frame on its own side, which can be before the client's reader has
    // shown it, so the session is polled separately, for at most 100 pauses.
    for (int i = 0; i < 100 && c.s.ShownCount() < 3; ++i) test::Pause(20);
    EXPECT_GE(c.s.ShownCount(), 3u);
    // 176144 is 176 x 144 in FakeSession's packing. A single entry shows that the picture is set
    // up once and not again for each frame.
    EXPECT_EQ(c.s.Setups(), std::vector<int>{176144});
    // Must stay ahead of the cut below, which adds a Disconnect notice.
    EXPECT_EQ(c.s.MessageCount(), 0u);

    // A cut DATA connection reaches the window once.
    server.CloseConnections(sim::VsRole::Data);
    for (int i = 0; i < 100 && c.s.Count(VsNotice::Disconnect) == 0; ++i) test::Pause(20);
    EXPECT_EQ(c.s.Count(VsNotice::Disconnect), 1);
}

// What the server sees of the client's sockets: the status and data connections close with a
// reset (linger on, 0 s), run without Nagle and with a 4096-byte receive buffer; the command
// connection sets none of these.
TEST(VsConnect, SocketOptionsOfTheThreeConnections)
{
    sim::VideoServerSim server(Config());
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));

    // The kernel reports the receive buffer it made of 4096 (Linux doubles it).
    int asked = 0;
    {
        plat::Socket probe;
        ASSERT_TRUE(probe.Create());
        ASSERT_TRUE(probe.SetReceiveBuffer(4096));
        socklen_t len = sizeof asked;
        // Asking a probe socket avoids hard-coding how the kernel rounds or doubles the request;
        // the three connections are compared with this value.
        ASSERT_EQ(::getsockopt(probe.Native(), SOL_SOCKET, SO_RCVBUF, &asked, &len), 0);
    }
    struct Case {
        const char* name;
        const plat::Socket& socket;
        bool set;
    } const cases[] = {
        {"CMD", c.s.m_VsChannels.m_CmdSocket, false},
        {"STA", c.s.m_VsChannels.m_StaSocket, true},
        {"DATA", c.s.m_VsChannels.m_DataSocket, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int fd = k.socket.Native();
        ASSERT_GE(fd, 0);
        linger l{};
        socklen_t len = sizeof l;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len), 0);
        EXPECT_EQ(l.l_onoff != 0, k.set);
        // Holds for all three: the command connection reports 0 because linger is off, the other
        // two because their timeout really is 0.
        EXPECT_EQ(l.l_linger, 0);
        int noDelay = -1;
        // getsockopt takes len as the buffer size and overwrites it with the size used, so it is
        // set again before each call.
        len = sizeof noDelay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
        EXPECT_EQ(noDelay != 0, k.set);
        int buffer = 0;
        len = sizeof buffer;
        ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &len), 0);
        // For the command connection this expects a size different from the probe's, meaning that
        // its buffer was left alone.
        EXPECT_EQ(buffer == asked, k.set) << buffer;
    }
}

// A session whose command slot holds a socket already does not connect again: nothing
// reaches the server and the result code stays 0.
TEST(VsConnect, OpenCommandSlotRefusesASecondConnect)
{
    sim::VideoServerSim server(Config());
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    // Created but never connected: a valid descriptor in the slot is enough to make the connect
    // refuse.
    ASSERT_TRUE(c.s.m_VsChannels.m_CmdSocket.Create());
    // A stale nonzero code is planted so that the 0 expected below proves the refusal resets it,
    // and does not just leave it untouched.
    c.s.m_VsInfo.m_nResult = 2;
    EXPECT_FALSE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0);
    EXPECT_TRUE(c.s.m_VsChannels.m_CmdSocket.IsValid());
    EXPECT_FALSE(c.s.m_VsChannels.m_StaSocket.IsValid());
    // The server counts connections on its own thread: give one that was made a moment.
    test::Pause(100);
    EXPECT_EQ(server.Count(sim::VsEvent::Connection), 0);
}

TEST(VsConnect, LoginRefusalsGiveTheirResultCodes)
{
    struct Case {
        uint32_t result;
        bool accepted;
        int code;
    } const cases[] = {
        {0xF0000004, true, 0},  {0xF0000001, false, 3}, {0xF0000002, false, 6},  // too many clients
        {0xF0000003, false, 7}, {0x00000001, false, 3},
    };
    for (const auto& k : cases) {
        sim::VsSimConfig cfg = Config();
        cfg.m_Faults.m_nLoginResult = k.result;
        // Kind 0 is the command login, the first of the three, so a refusal here ends the sequence
        // at its first login.
        cfg.m_Faults.m_nLoginResultKind = 0;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        Client c(port);
        EXPECT_EQ(ConnectVideoServer(c.s), k.accepted) << std::hex << k.result;
        EXPECT_EQ(c.s.m_VsInfo.m_nResult, k.code) << std::hex << k.result;
    }
}

TEST(VsConnect, WrongPasswordIsRefusedByTheServer)
{
    sim::VideoServerSim server(Config());
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port, u"admin", u"wrong");
    EXPECT_FALSE(ConnectVideoServer(c.s));
    // The same code that the forced result 0xF0000001 gives in the test above.
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 3);
}

TEST(VsConnect, GuestWithEmptyPassword)
{
    sim::VideoServerSim server(Config());
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port, u"Guest", u"");
    EXPECT_TRUE(ConnectVideoServer(c.s));
    // The password field holds the plain (empty) password after a video server login.
    EXPECT_STREQ(c.s.m_ConnectParams.m_szPassword, "");
}

TEST(VsConnect, ClosedPortIsConnectFailed)
{
    // Starting a simulator and stopping it yields a port number that was valid a moment ago but
    // has no listener now. Connecting to it must give code 2 and leave the command slot empty, so
    // that a later attempt is not refused for an occupied slot.
    int port = 0;
    {
        sim::VideoServerSim server(Config());
        const orvela::test::SequenceCheck sequenceCheck(server);
        port = server.Start();
        ASSERT_GT(port, 0);
        server.Stop();
    }
    Client c(port);
    EXPECT_FALSE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 2);
    EXPECT_FALSE(c.s.m_VsChannels.m_CmdSocket.IsValid());
}

TEST(VsConnect, TooManyUsersSyncKeepsTheRecord)
{
    sim::VsSimConfig cfg = Config();
    cfg.m_Faults.m_nTooManyUsersFrom = 1;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    EXPECT_FALSE(ConnectVideoServer(c.s));
    // The connect fails although the result code stays 0, so the code alone cannot explain this
    // failure; the sync value kept in m_Identify is what tells it apart.
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0);
    EXPECT_EQ(c.s.m_Identify.m_nSync, kTooManyUsersSync);
}

TEST(VsConnect, CameraMaskWithGaps)
{
    sim::VsSimConfig cfg = Config();
    cfg.m_Cameras.clear();
    for (int i = 0; i < 6; ++i) cfg.m_Cameras.push_back({"Cam " + std::to_string(i)});
    // Bits 0, 2 and 5 make 0x25. List entries count only the set bits, so entries 0, 1 and 2 stand
    // for cameras 0, 2 and 5, and an entry number must be translated before it is used as a camera
    // number.
    cfg.m_nCameraMask = (1u << 0) | (1u << 2) | (1u << 5);
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_Cameras, (std::vector<std::u16string>{u"Cam 0", u"Cam 2", u"Cam 5"}));

    // The third entry is camera 5.
    const int camera = CameraOfEntry(c.s.m_VsInfo.m_Permission.m_nCameraMask, 2);
    EXPECT_EQ(camera, 5);
    // Three bits are set, so a fourth entry has no camera and gives -1.
    EXPECT_EQ(CameraOfEntry(c.s.m_VsInfo.m_Permission.m_nCameraMask, 3), -1);
    // SelectCamera takes a bit mask, here 1 << 5 = 0x20, while GetDomeInfo takes the camera number
    // itself.
    ASSERT_TRUE(SelectCamera(c.s, 1u << camera));
    ASSERT_TRUE(GetDomeInfo(c.s, camera));
    EXPECT_EQ(server.SelectedCameraMask(), 0x20u);
    // The 0 comes from the connect, which asks for the first listed camera; the 5 comes from the
    // call above.
    EXPECT_EQ(server.DomeRequests(), (std::vector<uint32_t>{0, 5}));
}

TEST(VsConnect, EmptyCameraMaskListsNoneAndSelectsZero)
{
    sim::VsSimConfig cfg = Config();
    cfg.m_nCameraMask = 0;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    // Having no permitted camera is not an error: the connect succeeds, skips the dome request,
    // and still sends a selection, with mask 0, and the start of video.
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_TRUE(c.s.m_Cameras.empty());
    EXPECT_TRUE(server.DomeRequests().empty());
    EXPECT_EQ(server.SelectedMasks(), std::vector<uint32_t>{0});
    EXPECT_EQ(server.Count(sim::VsEvent::StartVideo), 1);
}

TEST(VsConnect, SpoiltRepliesEndTheSequenceOrAreCut)
{
    struct Case {
        uint32_t code;
        sim::VsReplyFault fault;
        bool connects;
    } const cases[] = {
        {CMD_GET_VERSION, sim::VsReplyFault::CodeMismatch, false},
        {CMD_GET_PERMISSION, sim::VsReplyFault::CodeMismatch, true},  // its code is not checked
        {CMD_QUERY_CAPABILITIES2, sim::VsReplyFault::Long, true},
        {CMD_GET_CLIENT_DATA_INFO, sim::VsReplyFault::Short, false},
        {CMD_CONNECT_STATUS, sim::VsReplyFault::ZeroSize, false},
        {CMD_START_VIDEO, sim::VsReplyFault::CodeMismatch, false},
    };
    for (const auto& k : cases) {
        sim::VsSimConfig cfg = Config();
        cfg.m_Faults.m_ReplyFaults.push_back({k.code, -1, 1, k.fault});
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        Client c(port);
        EXPECT_EQ(ConnectVideoServer(c.s), k.connects) << "code " << k.code;
        // The result is 0 in the failing cases too: the logins were not refused, and a broken
        // reply sets no code of its own. Callers have to go by the return value.
        EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0) << "code " << k.code;
    }
}

}  // namespace
}  // namespace orvela

namespace orvela {
namespace {

TEST(VsControl, DomeRs485AndOutputRequests)
{
    sim::VsSimConfig cfg = Config();
    // The four values surface in the checks below as the PTZ flag, the RS-485 port, the dome
    // address and the protocol name.
    cfg.m_Cameras[0].m_Dome = {1, 7, 3, "PELCO-D"};
    cfg.m_Cameras[1].m_Dome = {0, 9, 4, "PELCO-P"};
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));

    // The first camera's dome record was taken during connect.
    const DomeInformation& d = c.s.m_DomeInfo;
    EXPECT_EQ(c.s.m_bCameraPtz, 1);
    EXPECT_EQ(d.m_nRs485Port, 7u);
    EXPECT_EQ(d.m_Current.address, 3u);
    EXPECT_STREQ(d.m_Current.m_szProtocol.data(), "PELCO-D");
    ASSERT_EQ(c.s.m_DomeCalls.size(), 1u);

    // The next one is followed with the one before it as the previous record.
    ASSERT_TRUE(GetDomeInfo(c.s, 1));
    EXPECT_EQ(c.s.m_bCameraPtz, 0);
    EXPECT_EQ(d.m_nRs485Port, 9u);
    // By the time GetDomeInfo returns, m_Previous already carries the protocol of the record just
    // fetched: PELCO-P belongs to camera 1.
    EXPECT_STREQ(d.m_Previous.m_szProtocol.data(), "PELCO-P");
    ASSERT_EQ(c.s.m_DomeCalls.size(), 2u);
    EXPECT_EQ(c.s.m_DomeCalls[1].address, 4u);

    // Covers both ends of the allowed range: the full kRs485MaxBytes and an empty payload are
    // sent, while one byte more fails before anything reaches the server. That is why two payloads
    // are expected from three calls.
    const std::vector<uint8_t> most(kRs485MaxBytes, 0xA5);
    EXPECT_TRUE(SendRs485(c.s, 7, most.size(), most.data()));
    EXPECT_TRUE(SendRs485(c.s, 7, 0, most.data()));
    const std::vector<uint8_t> tooMany(kRs485MaxBytes + 1, 0x5A);
    EXPECT_FALSE(SendRs485(c.s, 7, tooMany.size(), tooMany.data()));
    EXPECT_TRUE(SetOutput(c.s, 0x4));

    const auto rs = server.Rs485Payloads();
    ASSERT_EQ(rs.size(), 2u) << "a request that cannot be framed is not sent";
    EXPECT_EQ(rs[0].m_nPortWord, 7u);
    EXPECT_EQ(rs[0].m_Bytes, most);
    EXPECT_TRUE(rs[1].m_Bytes.empty());
    EXPECT_EQ(server.OutputWords(), std::vector<uint32_t>{0x4});
    for (const auto& use : server.TicketsSeen())
        EXPECT_TRUE(use.m_bValid) << "request " << use.m_nCode;
    EXPECT_TRUE(server.ProtocolErrors().empty());
}

TEST(VsConnect, IoModuleTableFollowsTheRights)
{
    struct Case {
        uint32_t right1, right2;
        uint16_t points;
        uint16_t modules;
        int32_t firstCount, outputCount;
    } const cases[] = {
        {1, 1, 20, 1, 16, 16},  // more points than a list holds: cut to 16
        {1, 0, 3, 1, 3, 0},
        {0, 5, 3, 1, 0, 3},
        {0, 0, 3, 0, 0, 0},
    };
    for (const auto& k : cases) {
        sim::VsSimConfig cfg = Config();
        cfg.m_nIoRight1 = k.right1;
        cfg.m_nIoRight2 = k.right2;
        cfg.m_nIoPoints = k.points;
        cfg.m_IoNames1.clear();
        cfg.m_IoNames2.clear();
        // More names than the 16 a list holds, so copying has to stop at the list's end.
        for (int i = 0; i < 20; ++i) {
            cfg.m_IoNames1.push_back("In " + std::to_string(i));
            // 20 characters: a slot keeps the first 16 and its terminator.
            cfg.m_IoNames2.push_back("Output number " + std::to_string(100000 + i));
        }
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        Client c(port);
        ASSERT_TRUE(ConnectVideoServer(c.s));
        const IoMsg& io = c.s.tIoMsg;
        EXPECT_EQ(io.nModules, k.modules) << k.right1 << k.right2;
        EXPECT_EQ(io.modules[0].m_nFirstCount, k.firstCount) << k.right1 << k.right2;
        EXPECT_EQ(io.modules[0].m_nOutputCount, k.outputCount) << k.right1 << k.right2;
        if (k.modules == 0) continue;
        // Slot 15 is filled even when only 3 points are counted or the first right is missing:
        // once a module exists, its names are stored regardless of the counts.
        EXPECT_STREQ(io.modules[0].m_FirstNames[15].data(), "In 15");
        // "Output number 100002" cut to 16 characters: the 14 of "Output number " and then "10".
        EXPECT_STREQ(io.modules[0].m_OutputNames[2].data(), "Output number 10");
    }
}

}  // namespace
}  // namespace orvela

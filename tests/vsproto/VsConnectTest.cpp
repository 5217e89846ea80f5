#include "protocol/videoserver/VsConnect.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeSession.h"
#include "platform/Kernel.h"
#include "protocol/videoserver/LiveMessages.h"
#include "protocol/videoserver/VsControl.h"
#include "protocol/videoserver/VsReaders.h"
#include "sim/videoserver/VideoServerSim.h"

namespace orvela {
namespace {

using test::FakeSession;

std::u16string PortText(int port)
{
    std::u16string s;
    for (char c : std::to_string(port))
        s.push_back(char16_t(c));
    return s;
}

// A session aimed at a simulator; readers are stopped and joined when it goes.
struct Client {
    explicit Client(int port, std::u16string user = u"admin", std::u16string password = u"secret")
    {
        s.m_Port = PortText(port);
        s.m_User = std::move(user);
        s.m_Password = std::move(password);
        s.m_pVsFrame.reset(new uint8_t[kMaxFramePayload]);
        (void)s.m_hClientMutexPtz.Create(u"");
    }
    ~Client() { StopVsChannels(s); }
    FakeSession s;
};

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
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0);

    const auto logins = server.Logins();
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

    EXPECT_EQ(c.s.m_Cameras, (std::vector<std::u16string>{u"Camera 1", u"Camera 2", u"Camera 3", u"Camera 4"}));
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
    for (int i = 0; i < 100 && c.s.ShownCount() < 3; ++i)
        plat::Sleep(20);
    EXPECT_GE(c.s.ShownCount(), 3u);
    EXPECT_EQ(c.s.Setups(), std::vector<int>{176144});
    EXPECT_EQ(c.s.MessageCount(), 0u);

    // A cut DATA connection reaches the window once.
    server.CloseConnections(sim::VsRole::Data);
    for (int i = 0; i < 100 && c.s.Count(WM_LIVE_DISCONNECT) == 0; ++i)
        plat::Sleep(20);
    EXPECT_EQ(c.s.Count(WM_LIVE_DISCONNECT), 1);
}

TEST(VsConnect, LoginRefusalsGiveTheirResultCodes)
{
    struct Case {
        uint32_t result;
        bool accepted;
        int code;
    } const cases[] = {
        {0xF0000004, true, 0},
        {0xF0000001, false, 3},
        {0xF0000002, false, 6}, // too many clients
        {0xF0000003, false, 7},
        {0x00000001, false, 3},
    };
    for (const auto& k : cases) {
        sim::VsSimConfig cfg = Config();
        cfg.m_Faults.m_nLoginResult = k.result;
        cfg.m_Faults.m_nLoginResultKind = 0;
        sim::VideoServerSim server(cfg);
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
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port, u"admin", u"wrong");
    EXPECT_FALSE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 3);
}

TEST(VsConnect, GuestWithEmptyPassword)
{
    sim::VideoServerSim server(Config());
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port, u"Guest", u"");
    EXPECT_TRUE(ConnectVideoServer(c.s));
    // The password field holds the plain (empty) password after a video server login.
    EXPECT_STREQ(c.s.m_ConnectParams.m_szPassword, "");
}

TEST(VsConnect, ClosedPortIsConnectFailed)
{
    int port = 0;
    {
        sim::VideoServerSim server(Config());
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
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    EXPECT_FALSE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0);
    EXPECT_EQ(c.s.m_Identify.m_nSync, kTooManyUsersSync);
}

TEST(VsConnect, CameraMaskWithGaps)
{
    sim::VsSimConfig cfg = Config();
    cfg.m_Cameras.clear();
    for (int i = 0; i < 6; ++i)
        cfg.m_Cameras.push_back({"Cam " + std::to_string(i)});
    cfg.m_nCameraMask = (1u << 0) | (1u << 2) | (1u << 5);
    sim::VideoServerSim server(cfg);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_Cameras, (std::vector<std::u16string>{u"Cam 0", u"Cam 2", u"Cam 5"}));

    // The third entry is camera 5.
    const int camera = CameraOfEntry(c.s.m_VsInfo.m_Permission.m_nCameraMask, 2);
    EXPECT_EQ(camera, 5);
    EXPECT_EQ(CameraOfEntry(c.s.m_VsInfo.m_Permission.m_nCameraMask, 3), -1);
    ASSERT_TRUE(SelectCamera(c.s, 1u << camera));
    ASSERT_TRUE(GetDomeInfo(c.s, camera));
    EXPECT_EQ(server.SelectedCameraMask(), 0x20u);
    EXPECT_EQ(server.DomeRequests(), (std::vector<uint32_t>{0, 5}));
}

TEST(VsConnect, EmptyCameraMaskListsNoneAndSelectsZero)
{
    sim::VsSimConfig cfg = Config();
    cfg.m_nCameraMask = 0;
    sim::VideoServerSim server(cfg);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port);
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
        {CMD_GET_PERMISSION, sim::VsReplyFault::CodeMismatch, true}, // its code is not checked
        {CMD_QUERY_CAPABILITIES2, sim::VsReplyFault::Long, true},
        {CMD_GET_CLIENT_DATA_INFO, sim::VsReplyFault::Short, false},
        {CMD_CONNECT_STATUS, sim::VsReplyFault::ZeroSize, false},
        {CMD_START_VIDEO, sim::VsReplyFault::CodeMismatch, false},
    };
    for (const auto& k : cases) {
        sim::VsSimConfig cfg = Config();
        cfg.m_Faults.m_ReplyFaults.push_back({k.code, -1, 1, k.fault});
        sim::VideoServerSim server(cfg);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        Client c(port);
        EXPECT_EQ(ConnectVideoServer(c.s), k.connects) << "code " << k.code;
        EXPECT_EQ(c.s.m_VsInfo.m_nResult, 0) << "code " << k.code;
    }
}

}  // namespace
}  // namespace orvela

// The connect sequence against servers that never finish it: each ends as a failed connect
// within the session's bound, however the server paces its bytes.
#include "protocol/videoserver/VsConnect.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FakeSession.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Thread.h"
#include "protocol/videoserver/VsReaders.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

using test::FakeSession;

constexpr uint32_t kBoundMs = 1500;
// Loaded test machines are slow to hand the thread back.
constexpr uint32_t kSlackMs = 1500;

std::u16string PortText(int port)
{
    const std::string s = std::to_string(port);
    return std::u16string(s.begin(), s.end());
}

struct Client {
    explicit Client(int port, uint32_t boundMs)
    {
        s.m_Port = PortText(port);
        s.m_User = u"admin";
        s.m_Password = u"secret";
        s.m_nConnectTimeoutMs = boundMs;
        (void)s.m_hClientMutexPtz.Create(u"");
    }
    ~Client() { StopVsChannels(s); }
    FakeSession s;
};

// A listener whose queue is full: a new connect's handshake is dropped, so it never completes.
class FullListener {
public:
    FullListener()
    {
        m_nFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_nFd < 0 || ::bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_nFd, 0) != 0 ||
            ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_nPort = ntohs(addr.sin_port);
        if (!m_Filler.Create() || !m_Filler.Connect(addr.sin_addr.s_addr, uint16_t(m_nPort)))
            m_nPort = 0;
    }
    ~FullListener()
    {
        if (m_nFd >= 0) ::close(m_nFd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    [[nodiscard]] int Port() const { return m_nPort; }

private:
    int m_nFd = -1;
    int m_nPort = 0;
    plat::Socket m_Filler;
};

struct Case {
    const char* name;
    sim::VsPacing pacing;
    int paceMs;
};

// Every pace alone stays far inside the bound; only the sequence as a whole outruns it.
const Case kHostile[] = {
    {"accepts, then silent", sim::VsPacing::SilentAfterAccept, 0},
    {"greets, then silent", sim::VsPacing::SilentAfterIdentify, 0},
    {"trickles a byte every 100 ms", sim::VsPacing::Trickle, 100},
    {"announces more bytes than it sends", sim::VsPacing::Overstate, 0},
    {"random bytes without end", sim::VsPacing::RandomBytes, 5},
    {"answers each step just in time", sim::VsPacing::JustInTime, 400},
};

void ExpectFailedInTime(Client& c, uint32_t spent)
{
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, kConnectTcpFailed);
    EXPECT_LT(spent, kBoundMs + kSlackMs);
    EXPECT_GE(spent + 50, kBoundMs) << "ended before the bound: not the bound that ended it";
    // Nothing is left to report on the failed connection.
    EXPECT_FALSE(c.s.m_VsChannels.m_CmdSocket.IsValid());
    EXPECT_FALSE(c.s.m_VsChannels.m_hStaThread.IsValid());
    EXPECT_FALSE(c.s.m_VsChannels.m_hDataThread.IsValid());
    EXPECT_EQ(c.s.MessageCount(), 0u);
}

// The cases run side by side, each against its own server: the bound is per connect.
TEST(ConnectDeadline, HostileServersEndAsAFailedConnectWithinTheBound)
{
    std::vector<std::thread> runs;
    for (const Case& k : kHostile)
        runs.emplace_back([&k] {
            SCOPED_TRACE(k.name);
            sim::VsSimConfig cfg;
            cfg.m_Users.push_back({"admin", "secret"});
            cfg.m_Faults.m_Pacing = k.pacing;
            cfg.m_Faults.m_nPaceMs = k.paceMs;
            sim::VideoServerSim server(cfg);
            const orvela::test::SequenceCheck sequenceCheck(server);
            const int port = server.Start();
            ASSERT_GT(port, 0);
            Client c(port, kBoundMs);
            const uint32_t start = plat::GetTickCount();
            EXPECT_FALSE(ConnectVideoServer(c.s));
            ExpectFailedInTime(c, plat::GetTickCount() - start);
            EXPECT_TRUE(server.WaitFor(sim::VsEvent::Disconnect,
                                       server.Count(sim::VsEvent::Connection), 5000))
                << "the client left its connections open";
        });
    for (std::thread& t : runs) t.join();
}

TEST(ConnectDeadline, TcpConnectThatNeverCompletesEndsAtTheBound)
{
    FullListener full;
    ASSERT_GT(full.Port(), 0);
    Client c(full.Port(), kBoundMs);
    const uint32_t start = plat::GetTickCount();
    EXPECT_FALSE(ConnectVideoServer(c.s));
    ExpectFailedInTime(c, plat::GetTickCount() - start);
}

// The user's stop (closing the program) ends a wait at once, long before the bound.
TEST(ConnectDeadline, StopEndsTheSequenceAtOnce)
{
    sim::VsSimConfig cfg;
    cfg.m_Faults.m_Pacing = sim::VsPacing::SilentAfterIdentify;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    Client c(port, kConnectTimeoutMs);
    std::atomic<uint32_t> spent{0};
    plat::Thread connect;
    ASSERT_TRUE(connect.Start([&] {
        const uint32_t start = plat::GetTickCount();
        EXPECT_FALSE(ConnectVideoServer(c.s));
        spent = plat::GetTickCount() - start;
        return 0u;
    }));
    ASSERT_TRUE(server.WaitFor(sim::VsEvent::Connection, 1, 5000));
    test::Pause(100);
    c.s.m_ConnectDeadline.Stop();
    ASSERT_TRUE(test::Ended(connect, 2000)) << "the stop did not end the wait";
    connect.Join();
    EXPECT_LT(spent.load(), kConnectTimeoutMs / 2);
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, kConnectTcpFailed);
    EXPECT_FALSE(c.s.m_VsChannels.m_CmdSocket.IsValid());
}

// An unknown name is told to the user as a failed connect (a name under the reserved .invalid
// domain never resolves).
TEST(ConnectDeadline, UnresolvableHostIsAFailedConnect)
{
    Client c(4321, kBoundMs);
    c.s.m_Host = u"no-such-server.invalid";
    EXPECT_FALSE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsInfo.m_nResult, kConnectTcpFailed);
    EXPECT_FALSE(c.s.m_VsChannels.m_CmdSocket.IsValid());
}

// Once the video runs, the connections wait as long as the server takes again: a live view
// that shows no picture for longer than the bound is not ended by it.
TEST(ConnectDeadline, RunningVideoIsNoLongerBounded)
{
    sim::VsSimConfig cfg;
    cfg.m_Users.push_back({"admin", "secret"});
    cfg.m_nStatusIntervalMs = 60000;
    cfg.m_Cameras = {{"Dark", false}};
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    // Room for a slow sanitizer build to connect, and a wait well past the bound.
    Client c(port, 1000);
    ASSERT_TRUE(ConnectVideoServer(c.s));
    EXPECT_EQ(c.s.m_VsChannels.m_CmdSocket.GetDeadline(), nullptr);
    EXPECT_EQ(c.s.m_VsChannels.m_StaSocket.GetDeadline(), nullptr);
    EXPECT_EQ(c.s.m_VsChannels.m_DataSocket.GetDeadline(), nullptr);
    test::Pause(1400);
    EXPECT_EQ(c.s.Count(VsNotice::Disconnect), 0);
    EXPECT_TRUE(SelectCamera(c.s, 1));
}

}  // namespace
}  // namespace orvela

/*
 * Tests the socket wrappers over loopback: blocking receives ended from another thread, deadlines,
 * options, stream end, resets and the library's user count. The fixture leaves a connected client
 * and server, and its listener stays open so a test can make more pairs. Receives that are meant
 * to block run on a second thread, which stores the result in an atomic for the test to read after
 * that thread has ended.
 */
#include "platform/kernel/Socket.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "platform/kernel/Deadline.h"
#include "platform/kernel/Kernel.h"
#include "tests/support/TimeScale.h"

namespace {

// The address is in network byte order, while ports are passed to Connect in host order.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A connected pair over loopback: m_Client connected to m_Server.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Listener.Listen());
        ASSERT_NE(m_Listener.Port(), 0);
        ASSERT_TRUE(m_Client.Create());
        // One thread can connect and then accept, because the system completes the connection in
        // the listener's queue before Accept takes it.
        ASSERT_TRUE(m_Client.Connect(kLoopback, m_Listener.Port()));
        ASSERT_TRUE(m_Listener.Accept(m_Server, 5000));
        ASSERT_TRUE(m_Server.SetTimeouts(5000));
    }

    plat::ListenSocket m_Listener;
    plat::Socket m_Client;
    plat::Socket m_Server;
};

TEST_F(SocketTest, ShutdownOrCloseFromAnotherThreadUnblocksRecv)
{
    for (const bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close" : "shutdown");
        plat::Socket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect(kLoopback, m_Listener.Port()));
        plat::Socket server;
        ASSERT_TRUE(m_Listener.Accept(server, 5000));

        // The start value -2 is no receive result, so a reader that never stored anything cannot
        // be mistaken for one that failed with -1.
        std::atomic<int> result{-2};
        plat::Thread reader;
        ASSERT_TRUE(reader.Start([&] {
            char buf[16];
            result = client.Recv(buf, sizeof buf);
            return 0u;
        }));
        EXPECT_FALSE(orvela::test::Ended(reader, 50))
            << "nothing was sent, so the receive must block";

        if (viaClose) {
            client.Close();
        } else {
            EXPECT_TRUE(client.Shutdown());
        }
        ASSERT_TRUE(orvela::test::Ended(reader, 5000)) << "the receive was not unblocked";
        // Both outcomes are allowed: 0 for an end of stream and -1 for an error.
        EXPECT_LE(result.load(), 0);
    }
}

// A deadline bounds the waits of every call together, not each call by itself; a stop from
// another thread ends the wait in progress; the bytes that came in time are still read.
TEST_F(SocketTest, DeadlineBoundsAllWaitsTogetherAndStopEndsThem)
{
    plat::Deadline deadline;
    m_Client.SetDeadline(&deadline);
    deadline.Start(600);
    ASSERT_EQ(m_Server.Send("ab", 2), 2);
    char buf[4] = {};
    ASSERT_EQ(m_Client.Recv(buf, sizeof buf), 2);
    const uint32_t start = plat::GetTickCount();
    int r = 1;
    // The peer sends a byte every 100 ms, each well inside the bound: the calls still end.
    while (r > 0 && plat::GetTickCount() - start < 5000) {
        (void)m_Server.Send("c", 1);
        // Each round sends a byte before it receives, so data is waiting at every call. If each
        // call had its own 600 ms the loop would run until its 5 second limit. With one shared
        // bound, a receive fails after about six rounds.
        orvela::test::Pause(100);
        r = m_Client.Recv(buf, 1);
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(plat::LastSocketError(), ETIMEDOUT);
    EXPECT_LT(plat::GetTickCount() - start, 2500u);

    // Without the deadline the socket blocks as before and reads the byte that was left.
    m_Client.SetDeadline(nullptr);
    // Every earlier round read the byte it sent, but the round that timed out did not, so exactly
    // one "c" remains.
    EXPECT_EQ(m_Client.Recv(buf, sizeof buf), 1);

    // Stopped while a receive waits with no bound of time.
    m_Client.SetDeadline(&deadline);
    deadline.Start(plat::kInfinite);
    std::atomic<int> result{-2};
    std::atomic<int> error{0};
    plat::Thread reader;
    ASSERT_TRUE(reader.Start([&] {
        result = m_Client.Recv(buf, 1);
        // The error is taken on the receiving thread straight after the call, before another
        // socket call can replace it.
        error = plat::LastSocketError();
        return 0u;
    }));
    EXPECT_FALSE(orvela::test::Ended(reader, 100)) << "the receive must wait";
    deadline.Stop();
    ASSERT_TRUE(orvela::test::Ended(reader, 2000)) << "the stop did not end the wait";
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(error.load(), ECANCELED);
    // The new bound lies a minute ahead, so HasEnded can be true here only because of the stop.
    deadline.Start(60000);
    EXPECT_TRUE(deadline.HasEnded()) << "a stop is never undone";
}

// The connect has to hang for the deadline to matter. A listener with backlog 0 that never accepts
// is filled by one connection, so the next attempt gets no answer.
TEST(SocketDeadline, ConnectEndsAtTheBoundAcrossTheTickWrap)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = kLoopback;
    socklen_t len = sizeof addr;
    // Port 0 lets the system choose a free port, and getsockname then reads back which one it was.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    plat::Socket filler;
    ASSERT_TRUE(filler.Create());
    ASSERT_TRUE(filler.Connect(kLoopback, ntohs(addr.sin_port)));

    // Sets the tick count to 200 ms before it wraps, at 0xFFFFFF38. The 700 ms bound then falls at
    // tick 500 after the wrap, where a plain comparison of tick values would go wrong.
    plat::SetTickCountOffset(0u - plat::GetTickCount() - 200);
    plat::Deadline deadline;
    plat::Socket client;
    ASSERT_TRUE(client.Create());
    client.SetDeadline(&deadline);
    deadline.Start(700);
    const uint32_t start = plat::GetTickCount();
    EXPECT_FALSE(client.Connect(kLoopback, ntohs(addr.sin_port)));
    // Unsigned subtraction gives the true time across the wrap. It must be done before the offset
    // is reset, or the two readings would come from different clocks.
    const uint32_t spent = plat::GetTickCount() - start;
    plat::SetTickCountOffset(0);
    EXPECT_EQ(plat::LastSocketError(), ETIMEDOUT);
    EXPECT_GE(spent, 600u);
    EXPECT_LT(spent, 3000u);
    ::close(listener);
}

TEST_F(SocketTest, OptionsExchangeAndEndOfStream)
{
    EXPECT_TRUE(m_Client.SetLinger(true, 0));
    EXPECT_TRUE(m_Client.SetNoDelay(true));
    EXPECT_TRUE(m_Client.SetReceiveBuffer(4096));

    ASSERT_EQ(m_Client.Send("wQnZ", 4), 4);
    char buf[8] = {};
    ASSERT_EQ(m_Server.Recv(buf, sizeof buf), 4);
    // Four bytes arrive in a zeroed buffer of eight, so the text is terminated.
    EXPECT_EQ(std::string(buf), "wQnZ");

    m_Server.Close();
    EXPECT_EQ(m_Client.Recv(buf, sizeof buf), 0) << "an orderly close reads as 0";
}

TEST_F(SocketTest, SendToResetPeerFailsWithoutSignal)
{
    // Linger 0 makes the close a reset; the next sends must fail, not raise SIGPIPE.
    ASSERT_TRUE(m_Server.SetLinger(true, 0));
    m_Server.Close();
    int r = 0;
    // The first sends may still succeed, because the reset takes a moment to be noticed, so the
    // loop retries up to 100 times.
    for (int i = 0; i < 100 && r >= 0; ++i) {
        r = m_Client.Send("x", 1);
        orvela::test::Pause(1);
    }
    EXPECT_EQ(r, -1);
    EXPECT_NE(plat::LastSocketError(), 0);
}

TEST(SocketLibraryTest, ResolveAndStartupCounting)
{
    uint32_t address = 0;
    ASSERT_TRUE(plat::ResolveIPv4("127.0.0.1", address));
    EXPECT_EQ(address, kLoopback);
    ASSERT_TRUE(plat::ResolveIPv4("localhost", address));
    EXPECT_EQ(address, kLoopback);
    EXPECT_FALSE(plat::ResolveIPv4("", address));

    EXPECT_FALSE(plat::SocketStartup(0x0101));
    // Other code may already have started the library, so the checks are relative to this count.
    const int users = plat::SocketLibraryUsers();
    ASSERT_TRUE(plat::SocketStartup());
    ASSERT_TRUE(plat::SocketStartup(0x0202));
    EXPECT_EQ(plat::SocketLibraryUsers(), users + 2);
    plat::SocketCleanup();
    plat::SocketCleanup();
    plat::SocketCleanup();  // one too many is harmless
    // Two starts and three cleanups leave one less than before, but the count stops at 0: from 0
    // it goes to 2 and back to 0.
    EXPECT_EQ(plat::SocketLibraryUsers(), users > 0 ? users - 1 : 0);

    plat::Socket closed;
    EXPECT_EQ(closed.Send("x", 1), -1);
    EXPECT_FALSE(closed.Connect(kLoopback, 1));
    plat::Socket refused;
    ASSERT_TRUE(refused.Create());
    plat::ListenSocket gone;
    ASSERT_TRUE(gone.Listen());
    // The port is noted before the close, so the connect goes to a port that has just lost its
    // listener.
    const uint16_t port = gone.Port();
    gone.Close();
    EXPECT_FALSE(refused.Connect(kLoopback, port));
}

}  // namespace

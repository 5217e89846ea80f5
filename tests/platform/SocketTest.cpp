#include "platform/kernel/Socket.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>

#include "platform/kernel/Kernel.h"

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A connected pair over loopback: m_Client connected to m_Server.
class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Listener.Listen());
        ASSERT_NE(m_Listener.Port(), 0);
        ASSERT_TRUE(m_Client.Create());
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

        std::atomic<int> result{-2};
        plat::Thread reader;
        ASSERT_TRUE(reader.Start([&] {
            char buf[16];
            result = client.Recv(buf, sizeof buf);
            return 0u;
        }));
        EXPECT_FALSE(reader.Wait(50)) << "nothing was sent, so the receive must block";

        if (viaClose) {
            client.Close();
        } else {
            EXPECT_TRUE(client.Shutdown());
        }
        ASSERT_TRUE(reader.Wait(5000)) << "the receive was not unblocked";
        EXPECT_LE(result.load(), 0);
    }
}

TEST_F(SocketTest, OptionsExchangeAndEndOfStream)
{
    EXPECT_TRUE(m_Client.SetLinger(true, 0));
    EXPECT_TRUE(m_Client.SetNoDelay(true));
    EXPECT_TRUE(m_Client.SetReceiveBuffer(4096));

    ASSERT_EQ(m_Client.Send("wQnZ", 4), 4);
    char buf[8] = {};
    ASSERT_EQ(m_Server.Recv(buf, sizeof buf), 4);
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
    for (int i = 0; i < 100 && r >= 0; ++i) {
        r = m_Client.Send("x", 1);
        plat::Sleep(1);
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
    const int users = plat::SocketLibraryUsers();
    ASSERT_TRUE(plat::SocketStartup());
    ASSERT_TRUE(plat::SocketStartup(0x0202));
    EXPECT_EQ(plat::SocketLibraryUsers(), users + 2);
    plat::SocketCleanup();
    plat::SocketCleanup();
    plat::SocketCleanup();  // one too many is harmless
    EXPECT_EQ(plat::SocketLibraryUsers(), users > 0 ? users - 1 : 0);

    plat::Socket closed;
    EXPECT_EQ(closed.Send("x", 1), -1);
    EXPECT_FALSE(closed.Connect(kLoopback, 1));
    plat::Socket refused;
    ASSERT_TRUE(refused.Create());
    plat::ListenSocket gone;
    ASSERT_TRUE(gone.Listen());
    const uint16_t port = gone.Port();
    gone.Close();
    EXPECT_FALSE(refused.Connect(kLoopback, port));
}

}  // namespace

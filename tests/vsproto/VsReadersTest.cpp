#include "protocol/videoserver/VsReaders.h"

#include <gtest/gtest.h>

#include <atomic>

#include "FakeSession.h"
#include "ScriptedPeer.h"
#include "platform/kernel/Kernel.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

using test::Bytes;
using test::FakeSession;
using test::ScriptedPeer;

// Runs a reader on its own thread so that a fault that blocks it fails the test
// instead of hanging it.
class ReaderRun {
public:
    ReaderRun(FakeSession& s, int (*proc)(VsSession&)) : m_Session(s)
    {
        EXPECT_TRUE(m_Thread.Start([this, proc]() {
            m_nExit = proc(m_Session);
            return 0u;
        }));
    }
    ~ReaderRun()
    {
        m_Session.m_VsChannels.m_StaSocket.Shutdown();
        m_Session.m_VsChannels.m_DataSocket.Shutdown();
        m_Thread.Join();
    }
    // The reader's result once it has ended, or 99 when it did not end in time.
    int Finish(uint32_t timeoutMs = 5000)
    {
        if (!test::Ended(m_Thread, timeoutMs)) return 99;
        return m_nExit;
    }

private:
    FakeSession& m_Session;
    plat::Thread m_Thread;
    std::atomic<int> m_nExit{0};
};

Bytes StatusPacket(uint32_t total, uint32_t iType, size_t body)
{
    return Bytes().Str("wQnZ").U32(total).U32(iType).U32(0).Fill(body, 0x5A);
}

TEST(StatusChannel, PacketsAreConsumedUntilTheConnectionCloses)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Ok());
    FakeSession s;
    s.m_VsChannels.m_StaSocket = plat::Socket(peer.TakeClient());
    ASSERT_TRUE(peer.Write(StatusPacket(16, 1, 0)));                 // no body, no handler
    ASSERT_TRUE(peer.Write(StatusPacket(16 + 8191, 0x80B2, 8191)));  // the largest body
    ASSERT_TRUE(peer.Write(StatusPacket(16 + 4, kStatusVideoLost, 4)));
    ReaderRun run(s, STAProc);
    // Every packet above is in bounds: the reader takes them all without a word.
    EXPECT_TRUE(peer.WaitAllRead()) << "the reader stopped short";
    EXPECT_EQ(s.MessageCount(), 0u) << "every packet above is in bounds";
    peer.CloseServer();
    EXPECT_EQ(run.Finish(), -1);
    EXPECT_EQ(s.Count(VsNotice::Disconnect), 1);
    EXPECT_EQ(s.MessageCount(), 1u);
}

TEST(StatusChannel, OversizedOrUndersizedPacketEndsWithDisconnect)
{
    for (uint32_t total : {16u + 8192u, 8u, 0u}) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        FakeSession s;
        s.m_VsChannels.m_StaSocket = plat::Socket(peer.TakeClient());
        // The peer stays open: the reader must end on the size alone.
        ASSERT_TRUE(peer.Write(StatusPacket(total, 1, 0)));
        ReaderRun run(s, STAProc);
        EXPECT_EQ(run.Finish(), -1) << total;
        EXPECT_EQ(s.Count(VsNotice::Disconnect), 1) << total;
    }
}

// The VS_SAVED_FILE_HEADER2 with its slot word at offset 12.
Bytes SavedHeader(uint16_t slot) { return Bytes().Fill(12, 0x11).U16(slot).Fill(1200 - 14, 0x22); }

// A stmHeader and its payload; the payload's first byte tells frames apart.
Bytes Frame(uint32_t total, uint8_t sizeCode, uint8_t kind, uint8_t first = 0,
            const char* magic = "eSoR")
{
    Bytes b;
    b.Str(magic).U32(total).Fill(24).U8(sizeCode).U8(0).U8(kind).U8(0);
    if (total > 36) {
        b.U8(first);
        b.Fill(total - 37, 0x33);
    }
    return b;
}

TEST(DataChannel, FramesAreCheckedAndShown)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Ok());
    FakeSession s;
    s.m_pVsFrame.reset(new uint8_t[kMaxFramePayload]);
    s.m_VsChannels.m_DataSocket = plat::Socket(peer.TakeClient());
    ASSERT_TRUE(peer.Write(SavedHeader(9)));           // a slot above 7 is read, not kept
    ASSERT_TRUE(peer.Write(Frame(36, 21, 0)));         // empty: video lost, nothing decoded
    ASSERT_TRUE(peer.Write(Frame(536, 21, 2, 0xEE)));  // kind 2: read whole and dropped
    ASSERT_TRUE(peer.Write(Frame(36, 21, 2)));         // kind 2 goes before the empty check
    ASSERT_TRUE(peer.Write(Frame(136, 21, 0, 1)));
    ASSERT_TRUE(peer.Write(Frame(236, 22, 1, 2)));
    ASSERT_TRUE(peer.Write(Frame(336, 22, 0, 3)));
    ASSERT_TRUE(peer.Write(Frame(136, 23, 0, 4)));  // refused size, each time
    ASSERT_TRUE(peer.Write(Frame(136, 23, 0, 5)));
    ReaderRun run(s, DataProc);
    EXPECT_TRUE(peer.WaitAllRead()) << "the reader stopped short";
    peer.CloseServer();
    EXPECT_EQ(run.Finish(), -1);

    EXPECT_EQ(s.Count(VsNotice::VideoLost), 1);
    EXPECT_EQ(s.Count(VsNotice::BadResolution), 2);
    EXPECT_EQ(s.Count(VsNotice::Disconnect), 1);
    EXPECT_EQ(s.m_Setups, (std::vector<int>{176144, 176112}));
    ASSERT_EQ(s.m_Shown.size(), 3u);
    EXPECT_EQ(s.m_Shown[0].m_nLength, 100u);
    EXPECT_EQ(s.m_Shown[0].m_nFirst, 1);
    EXPECT_EQ(s.m_Shown[1].m_nFirst, 2);
    EXPECT_EQ(s.m_Shown[2].m_nLength, 300u);
    EXPECT_EQ(s.m_Shown[2].m_nFirst, 3);
    for (const auto& slot : s.m_SavedHeaders) EXPECT_EQ(slot[12], 0);
}

TEST(DataChannel, LargestFrameIsAcceptedOneByteMoreEndsSilently)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Ok());
    FakeSession s;
    s.m_pVsFrame.reset(new uint8_t[kMaxFramePayload]);
    s.m_VsChannels.m_DataSocket = plat::Socket(peer.TakeClient());
    ReaderRun run(s, DataProc);
    ASSERT_TRUE(peer.Write(SavedHeader(3)));
    ASSERT_TRUE(peer.Write(Frame(716800, 21, 0, 7)));
    // Only the header of the oversized frame: the reader must not wait for its body.
    ASSERT_TRUE(peer.Write(Bytes().Str("eSoR").U32(716801).Fill(28)));
    EXPECT_EQ(run.Finish(), -1);
    ASSERT_EQ(s.m_Shown.size(), 1u);
    EXPECT_EQ(s.m_Shown[0].m_nLength, 716764u);
    EXPECT_EQ(s.m_Shown[0].m_nFirst, 7);
    EXPECT_EQ(s.MessageCount(), 0u);
    EXPECT_EQ(s.m_SavedHeaders[3][12], 3);
}

TEST(DataChannel, BadHeadersEndWithoutMessage)
{
    const Bytes cases[] = {
        Frame(136, 21, 0, 1, "XSoR"),  // wrong magic
        Frame(35, 21, 0),              // smaller than its own header
    };
    for (const auto& frame : cases) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        FakeSession s;
        s.m_pVsFrame.reset(new uint8_t[kMaxFramePayload]);
        s.m_VsChannels.m_DataSocket = plat::Socket(peer.TakeClient());
        ASSERT_TRUE(peer.Write(SavedHeader(0)));
        ASSERT_TRUE(peer.Write(frame));
        ReaderRun run(s, DataProc);
        EXPECT_EQ(run.Finish(), -1);
        EXPECT_EQ(s.MessageCount(), 0u);
        EXPECT_TRUE(s.m_Shown.empty());
    }
}

// The stop flag is looked at only between packets: a reader blocked on its socket
// reports the broken connection even when a stop was asked for.
TEST(Readers, ClosedWhileWaitingPostsDisconnectOnceEvenWhenStopping)
{
    for (bool data : {false, true}) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        FakeSession s;
        s.m_pVsFrame.reset(new uint8_t[kMaxFramePayload]);
        (data ? s.m_VsChannels.m_DataSocket : s.m_VsChannels.m_StaSocket) =
            plat::Socket(peer.TakeClient());
        if (data) {
            ASSERT_TRUE(peer.Write(SavedHeader(0)));
        }
        ReaderRun run(s, data ? DataProc : STAProc);
        // Past its first look at the flag and waiting for a packet (a thread just started
        // may not have got that far: give it a moment).
        EXPECT_TRUE(peer.WaitAllRead());
        test::Pause(50);
        s.m_VsChannels.m_bStaStop = 1;
        s.m_VsChannels.m_bDataStop = 1;
        peer.CloseServer();
        EXPECT_EQ(run.Finish(), -1);
        EXPECT_EQ(s.Count(VsNotice::Disconnect), 1);
        EXPECT_EQ(s.MessageCount(), 1u);
    }
}

TEST(Readers, LineDoublingCopiesEvenRowsDown)
{
    for (int h : {144, 112}) {
        std::vector<uint8_t> bits(size_t(176) * 3 * size_t(h));
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i / (176 * 3));
        DoubleLines(bits.data(), 176, h);
        for (int row = 0; row < h; ++row)
            ASSERT_EQ(bits[size_t(row) * 528 + 527], uint8_t(row & ~1)) << row;
    }
}

}  // namespace
}  // namespace orvela

namespace orvela {
namespace {

// Readers blocked on silent peers are stopped by shutting their sockets down; both
// are joined before StopVsChannels returns, so nothing they touch can go first.
TEST(Readers, StopJoinsReadersBlockedOnSilentPeers)
{
    ScriptedPeer sta, data;
    ASSERT_TRUE(sta.Ok() && data.Ok());
    test::FakeSession s;
    s.m_VsChannels.m_StaSocket = plat::Socket(sta.TakeClient());
    s.m_VsChannels.m_DataSocket = plat::Socket(data.TakeClient());
    ASSERT_TRUE(data.Write(SavedHeader(0)));
    ASSERT_TRUE(StartStatusThread(s));
    ASSERT_TRUE(StartDataThread(s));
    // The data reader took its stream header and waits with the status reader.
    EXPECT_TRUE(data.WaitAllRead());
    EXPECT_EQ(s.MessageCount(), 0u);

    const uint32_t start = plat::GetTickCount();
    StopVsChannels(s);
    EXPECT_LT(plat::GetTickCount() - start, 2000u);
    EXPECT_FALSE(s.m_VsChannels.m_hStaThread.IsValid());
    EXPECT_FALSE(s.m_VsChannels.m_hDataThread.IsValid());
    EXPECT_FALSE(s.m_VsChannels.m_StaSocket.IsValid());
    EXPECT_FALSE(s.m_VsChannels.m_DataSocket.IsValid());
    // A reader that sees the stop before its next receive ends with 0, one whose receive the
    // stop broke with -1; on a loaded machine the status reader may not have reached it yet.
    for (const int code : {s.m_VsChannels.m_nStaExit.load(), s.m_VsChannels.m_nDataExit.load()})
        EXPECT_TRUE(code == -1 || code == 0) << code;
    StopVsChannels(s);  // a second stop is harmless
}

}  // namespace
}  // namespace orvela

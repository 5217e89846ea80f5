#include "core/LiveSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/kernel/ConnectionManager.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "protocol/videoserver/VsConnect.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

TEST(LiveSession, ConstructionDefaultsAndRecordingMarks)
{
    LiveSession s;
    EXPECT_EQ(s.m_nChannel, -1);
    EXPECT_EQ(s.m_nChannelExtra[0], -1);
    EXPECT_EQ(s.m_bFitToWindow, 1);
    EXPECT_EQ(s.m_bDvrLoginPending, 1);
    EXPECT_EQ(s.m_bPtzThreadRun, 1);
    EXPECT_EQ(s.m_nWidth, 176);
    EXPECT_EQ(s.m_nHeight, 144);
    EXPECT_FALSE(s.m_VsChannels.m_CmdSocket.IsValid());
    EXPECT_TRUE(s.m_hImageMutex.IsOpen());
    EXPECT_TRUE(s.m_hPaintMutex.IsOpen());
    EXPECT_TRUE(s.m_hClientMutexPtz.IsOpen());
    EXPECT_STREQ(s.m_ConnectParams.m_szHost, "127.0.0.1");
    EXPECT_EQ(s.m_ConnectParams.m_nPort, 4321);
    EXPECT_STREQ(s.m_ConnectParams.m_szUser, DefaultUser());
    EXPECT_STREQ(s.m_ConnectParams.m_szPassword, DefaultPassword());

    ASSERT_TRUE(s.m_DisplayImage.IsValid());
    EXPECT_EQ(s.m_DisplayImage.m_nWidth, 176);
    EXPECT_EQ(s.m_DisplayImage.m_nHeight, 144);
    EXPECT_EQ(s.m_DisplayImage.m_nStride, 528u);

    // The marks are the program folder's files, pixel rows from byte 54.
    struct Mark {
        const char* name;
        const uint8_t* bits;
        size_t rowBytes;
        size_t rows;
    } const marks[] = {{"Rec.bmp", s.m_pRecMarkBits, 120, 16},
                       {"RecR.bmp", s.m_pRecMarkRBits, 48, 40}};
    for (const auto& m : marks) {
        std::ifstream f(plat::ProgramFile(m.name), std::ios::binary);
        ASSERT_TRUE(f) << m.name;
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 54 + m.rowBytes * m.rows) << m.name;
        ASSERT_NE(m.bits, nullptr);
        EXPECT_EQ(std::memcmp(m.bits, bytes.data() + 54, bytes.size() - 54), 0) << m.name;
        bool red = false;
        for (size_t i = 0; i + 2 < bytes.size() - 54; i += 3)
            red |= m.bits[i] == 0 && m.bits[i + 1] == 0 && m.bits[i + 2] == 255;
        EXPECT_TRUE(red) << m.name;
    }
}

TEST(LiveSession, SetupPictureRecreatesTheImage)
{
    LiveSession s;
    ASSERT_EQ(s.SetupPicture(176, 112), 0);
    ASSERT_TRUE(s.m_DisplayImage.IsValid());
    EXPECT_EQ(s.m_DisplayImage.m_nHeight, 112);
    ASSERT_TRUE(s.m_pInHeader && s.m_pOutHeader);
    EXPECT_EQ(s.m_pInHeader->biSize, 40u);
    EXPECT_EQ(s.m_pInHeader->biHeight, 112);
    EXPECT_EQ(s.m_pInHeader->biBitCount, 24);
    EXPECT_EQ(s.m_pOutHeader->biSizeImage, 230400u);
    EXPECT_EQ(s.m_DecodeRequest.m_pInput, s.m_pFrameBuffer.get());
    EXPECT_EQ(s.m_DecodeRequest.m_pOutput, s.m_pRgbBuffer.get());
}

// The stream threads' notices reach the face as the window messages of the live view.
TEST(LiveSession, NoticesReachTheFaceAsLiveMessages)
{
    struct Posts final : LiveSink {
        void PostLive(uint32_t message) override { m_Posted.push_back(message); }
        void ClearCameras() override {}
        void AddCamera(const char16_t*) override {}
        void SelectCameraEntry(int) override {}
        int PaintLiveView(LiveSession&) override { return 1; }
        std::vector<uint32_t> m_Posted;
    } sink;
    LiveSession s(&sink);
    s.OnVsNotice(VsNotice::Disconnect);
    s.OnVsNotice(VsNotice::VideoLost);
    s.OnVsNotice(VsNotice::BadResolution);
    EXPECT_EQ(sink.m_Posted, (std::vector<uint32_t>{1029, 1026, 1027}));
}

TEST(LiveSession, PostCommandWithoutDvrWorkerReturnsAtOnce)
{
    LiveSession s;
    s.m_NextCommand.nCode = 26;
    s.m_NextCommand.nLength = 4;
    s.m_NextCommand.body[0] = 1;
    const uint32_t start = plat::GetTickCount();
    s.PostCommand();
    EXPECT_LT(plat::GetTickCount() - start, 500u);
    EXPECT_EQ(s.m_Command.nCode, 26);
    EXPECT_EQ(s.m_Command.body[0], 1);
    EXPECT_EQ(s.m_bCommandPending, 1) << "nobody executed it";
}

// A worker in the DVR's manner: it looks for a posted command between packets and
// holds ImageMutex while it runs one.
TEST(LiveSession, PostCommandWaitsUntilTheWorkerRanIt)
{
    LiveSession s;
    std::atomic<int> executed{0};
    s.m_bDvrRunning = 1;
    ASSERT_TRUE(s.m_hDvrThread.Start([&s, &executed]() {
        plat::NamedMutex& mailbox = s.m_hImageMutex;
        while (s.m_bDvrRunning) {
            if (mailbox.Wait(0) == plat::WaitResult::Signaled) {
                if (s.m_bCommandPending) {
                    test::Pause(100);
                    executed = s.m_Command.nCode;
                    s.m_bCommandPending = 0;
                }
                mailbox.Release();
            }
            test::Pause(5);
        }
        return 0u;
    }));
    s.m_NextCommand.nCode = 32;
    const uint32_t start = plat::GetTickCount();
    s.PostCommand();
    EXPECT_EQ(executed, 32) << "PostCommand returned before the worker ran the command";
    EXPECT_EQ(s.m_bCommandPending, 0);
    EXPECT_LT(plat::GetTickCount() - start, 2000u);
    s.m_bDvrRunning = 0;
    s.m_hDvrThread.Join();
}

// A worker busy with something else (here: holding the mailbox) is waited for 300 tries of a
// second each, then the poster gives up with the command still pending.
TEST(LiveSession, PostCommandGivesUpAfterThreeHundredTimedOutTries)
{
    const test::ScopedTimeScale fast(1000);  // a try lasts a millisecond
    LiveSession s;
    s.m_bDvrRunning = 1;
    std::atomic<bool> letGo{false};
    plat::Thread worker;
    // Takes the mailbox once the command is posted and keeps it.
    ASSERT_TRUE(worker.Start([&] {
        plat::NamedMutex& mailbox = s.m_hImageMutex;
        while (!s.m_bCommandPending && !letGo) test::Pause(1);
        if (mailbox.Wait() != plat::WaitResult::Signaled) return 2u;
        while (!letGo) test::Pause(1);
        return mailbox.Release() ? 0u : 3u;
    }));
    s.m_NextCommand.nCode = 29;
    plat::Thread poster;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(poster.Start([&] {
        s.PostCommand();
        return 0u;
    }));
    const bool gaveUp = test::Ended(poster, 120000);
    const auto spent = std::chrono::steady_clock::now() - start;
    s.m_bDvrRunning = 0;  // so that a poster that would try for ever ends once it gets the mailbox
    letGo = true;
    worker.Join();
    poster.Join();
    ASSERT_TRUE(gaveUp) << "the poster never gave up";
    EXPECT_EQ(s.m_bCommandPending, 1) << "nobody executed it";
    EXPECT_GE(spent, test::ScaledLength(300 * 1000)) << "fewer than 300 tries";
    EXPECT_LT(spent, test::ScaledLength(3000 * 1000)) << "ten times as many tries";
}

// A DVR worker blocked on its silent connection ends when the stop shuts the socket
// down, and is joined before the stop returns.
TEST(LiveSession, StopLiveViewJoinsAWorkerBlockedOnItsSocket)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    plat::Socket peer(fds[1]);
    auto s = std::make_unique<LiveSession>();
    s->m_DvrSocket = plat::Socket(fds[0]);
    static std::atomic<int> ended{0};
    ended = 0;
    LiveSession* live = s.get();
    ASSERT_TRUE(s->m_hDvrThread.Start([live]() {
        uint8_t byte = 0;
        const int r = live->m_DvrSocket.Recv(&byte, 1);
        test::Pause(1200);  // longer than the stop's own wait
        ended = 1;
        return uint32_t(r);
    }));
    test::Pause(50);
    EXPECT_EQ(s->StopLiveView(), 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(s->m_hDvrThread.IsValid());
    EXPECT_FALSE(s->m_DvrSocket.IsValid());
    s.reset();
}

// Destroying a session that was never stopped still ends its workers: nothing blocks
// on a silent connection for ever.
TEST(LiveSession, DestructionWithoutStopEndsBlockedWorkers)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    plat::Socket peer(fds[1]);
    auto s = std::make_unique<LiveSession>();
    s->m_DvrSocket = plat::Socket(fds[0]);
    const int dvrFd = fds[0];
    LiveSession* live = s.get();
    ASSERT_TRUE(s->m_hDvrThread.Start([live]() {
        uint8_t byte = 0;
        return uint32_t(live->m_DvrSocket.Recv(&byte, 1));
    }));
    test::Pause(50);

    plat::Thread destroy;
    ASSERT_TRUE(destroy.Start([&s]() {
        s.reset();
        return 0u;
    }));
    const bool ended = test::Ended(destroy, 5000);
    if (!ended)
        ::shutdown(dvrFd, SHUT_RDWR);  // unblock it so the test can report instead of hanging
    destroy.Join();
    EXPECT_TRUE(ended) << "the destructor waited for a worker blocked on its socket";
}

TEST(LiveSession, BringUpNetwork)
{
    plat::SetConnectionTestMode({});
    EXPECT_EQ(BringUpNetwork(), 1);
    plat::SetConnectionTestMode({true, plat::ConnectionStatus::Connected, 0});
    EXPECT_EQ(BringUpNetwork(), 0);
    plat::SetConnectionTestMode({false, plat::ConnectionStatus::Cancelled, 0});
    EXPECT_EQ(BringUpNetwork(), 0);
    plat::SetConnectionTestMode({false, plat::ConnectionStatus::Connected, 1});
    EXPECT_EQ(BringUpNetwork(), 1);  // connected at the next pass, after one 2 s wait
    // Six passes of two queries: the sixth pass's first query is the eleventh and the last
    // that can find the connection.
    plat::SetConnectionTestMode({false, plat::ConnectionStatus::Connected, 10});
    EXPECT_EQ(BringUpNetwork(), 1);
    plat::SetConnectionTestMode({false, plat::ConnectionStatus::Connected, 11});
    EXPECT_EQ(BringUpNetwork(), 0);
    EXPECT_EQ(plat::ConnectionTestCounted().m_nQueries, 12u);
    plat::ClearConnectionTestMode();
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The whole live road against the simulator: connect, pictures decoded into the
// display image, a snapshot written, then an orderly stop with every thread joined.
TEST(LiveSession, LiveVideoServerSessionEndToEnd)
{
    const auto home =
        std::filesystem::temp_directory_path() / ("orvela-core-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    plat::SetStorageRoot(home.string());

    sim::VsSimConfig cfg;
    cfg.m_Users.push_back({"admin", "secret"});
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    const int port = server.Start();
    ASSERT_GT(port, 0);

    struct CheckedPaints final : LiveSink {
        void PostLive(uint32_t) override {}
        void ClearCameras() override { m_Cameras.clear(); }
        void AddCamera(const char16_t* name) override { m_Cameras.emplace_back(name); }
        void SelectCameraEntry(int index) override { m_nSelected = index; }
        int PaintLiveView(LiveSession& live) override
        {
            // Called with PaintMutex held: a recursive take from this thread succeeds at once.
            EXPECT_EQ(live.m_hPaintMutex.Wait(0), plat::WaitResult::Signaled);
            live.m_hPaintMutex.Release();
            live.m_bFrameReady = 0;
            ++paints;
            return 1;
        }
        std::atomic<int> paints{0};
        std::vector<std::u16string> m_Cameras;
        int m_nSelected = -1;
    } sink;
    std::atomic<int>& paints = sink.paints;
    auto s = std::make_unique<LiveSession>(&sink);
    plat::CopyText(s->m_szHost, u"127.0.0.1");
    plat::CopyText(s->m_szPort, Wide(std::to_string(port)));
    plat::CopyText(s->m_szUser, u"admin");
    plat::CopyText(s->m_szPassword, u"secret");
    plat::CopyText(s->m_szSnapshotDir, u"snapshot");
    ASSERT_TRUE(ConnectVideoServer(*s));
    // The connect sequence filled the face's camera list and chose its first entry.
    EXPECT_FALSE(sink.m_Cameras.empty());
    EXPECT_EQ(sink.m_nSelected, 0);
    for (int i = 0; i < 200 && paints < 5; ++i) test::Pause(20);
    ASSERT_GE(paints.load(), 5);

    {
        plat::MutexLock lock(s->m_hPaintMutex);
        s->UpdateDisplayImage();
        ASSERT_TRUE(s->m_DisplayImage.IsValid());
        const uint8_t* bits = s->m_DisplayImage.m_pBits.get();
        size_t lit = 0;
        for (int i = 0; i < 176 * 144 * 3; ++i) lit += bits[i] != 0;
        EXPECT_GT(lit, size_t(176 * 144)) << "a decoded picture is in the display image";
        // Odd rows repeat the even rows above them in memory.
        EXPECT_EQ(std::memcmp(bits + 528 * 11, bits + 528 * 10, 528), 0);
    }

    s->m_bSnapshotRequest = 1;
    for (int i = 0; i < 200 && s->m_bSnapshotRequest; ++i) test::Pause(20);
    EXPECT_EQ(s->m_bSnapshotRequest, 0);
    EXPECT_EQ(s->m_bShowSnapshotPath, 1);
    const std::string path = plat::HostPath(plat::TextView(s->m_szSnapshotPath));
    std::ifstream jpeg(path, std::ios::binary);
    ASSERT_TRUE(jpeg) << path;
    unsigned char soi[2] = {};
    jpeg.read(reinterpret_cast<char*>(soi), 2);
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);

    // Two missing folder levels: nothing is saved, and the path text says so.
    plat::CopyText(s->m_szSnapshotDir, u"missing\\deeper");
    s->m_bShowSnapshotPath = 0;
    s->m_bSnapshotRequest = 1;
    for (int i = 0; i < 200 && s->m_bSnapshotRequest; ++i) test::Pause(20);
    EXPECT_EQ(s->m_bSnapshotRequest, 0);
    EXPECT_EQ(s->m_bShowSnapshotPath, 1);
    EXPECT_EQ(plat::TextView(s->m_szSnapshotPath), u"Snapshot Failed");
    EXPECT_FALSE(std::filesystem::exists(home / "missing"));

    EXPECT_EQ(s->StopLiveView(), 1);
    EXPECT_FALSE(s->m_VsChannels.m_hStaThread.IsValid());
    EXPECT_FALSE(s->m_VsChannels.m_hDataThread.IsValid());
    EXPECT_FALSE(s->m_VsChannels.m_DataSocket.IsValid());
    const int framesAtStop = paints.load();
    s.reset();
    EXPECT_EQ(paints.load(), framesAtStop);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace orvela

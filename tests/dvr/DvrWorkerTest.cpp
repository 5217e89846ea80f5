// The DVR worker against the simulator: login outcomes, the posted commands, the live loop's
// stream, and stops in every wait.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <arpa/inet.h>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Deadline.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Thread.h"
#include "protocol/WireBytes.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrPassword.h"
#include "protocol/dvr/DvrWorker.h"
#include "protocol/videoserver/VsTransport.h"
#include "protocol/videoserver/VsWire.h"
#include "sim/dvr/DvrSim.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

// The session's side of the worker, as plain members.
class FakeHost final : public DvrHost {
public:
    FakeHost() { (void)m_hImageMutex.Create(u""); }
    DvrShared& Shared() override { return m_Shared; }
    int SetupDvrPicture(int width, int height) override
    {
        m_nWidth = width;
        m_nHeight = height;
        return m_nSetupResult;
    }
    void StartDisplayTimer() override { ++m_nTimerStarts; }
    void StopDisplayTimer() override { ++m_nTimerStops; }
    void RequestPaint() override { ++m_nPaints; }
    void ReportDvrError(int code) override { m_nReported = code; }
    uint32_t ReplyBoundMs() const override { return m_nReplyBoundMs; }
    uint32_t StreamGapBoundMs() const override { return m_nGapBoundMs; }

    // The window's PostCommand, without the window.
    void Post(int code, std::initializer_list<uint32_t> words = {})
    {
        {
            // The command is filled in under the mutex and the pending flag goes up last, when the
            // command is complete. The scope ends before the wait below, because the worker is
            // given the same mutex.
            plat::MutexLock lock(m_hImageMutex);
            // Clears the words of the previous command, so that a shorter one has no old bytes
            // behind its length.
            m_Command = DvrCommand{};
            m_Command.nCode = code;
            size_t at = 0;
            for (uint32_t w : words) {
                WriteLe32(m_Command.body.data() + at, w);
                at += 4;
            }
            m_Command.nLength = int32_t(at);
            m_bCommandPending = 1;
        }
        // Waits until the worker clears the flag or stops running, at most 10 seconds, and does
        // not tell which it was, so tests check the outcome themselves. Before login m_bDvrRunning
        // is 0 and the wait would end at once, hence LoggedIn comes first. The unsigned difference
        // stays right when the tick counter wraps.
        const uint32_t start = plat::GetTickCount();
        while (m_bCommandPending && m_bDvrRunning && plat::GetTickCount() - start < 10000)
            plat::Sleep(2);
    }

    plat::NamedMutex m_hImageMutex;
    DvrCommand m_Command;
    std::atomic<int> m_bCommandPending{0}, m_bDvrRunning{0}, m_bDvrLoginPending{1},
        m_bDvrLoggedIn{0}, m_bDvrConnected{0}, m_bFrameReady{0}, m_nViewMode{0}, m_bRotated{0};
    int m_nWidth = 176, m_nHeight = 144;
    std::array<uint8_t, kDvrCameraListSize> m_DvrCameraList{};
    std::array<uint8_t, 16> m_CameraStatus{};
    IoMsg tIoMsg;
    std::atomic<int> m_nChannel{-1}, m_bCameraPtz{0};
    std::array<std::atomic<int>, 2> m_nChannelExtra{-1, -1};
    std::atomic<int> m_nChannelStatus{0};
    std::atomic<uint32_t> PtzMenuBitMask{0}, PresetCount{0};
    std::atomic<int> m_nFrameRecordState{0}, m_nAudioState{0};
    DvrShared m_Shared{m_hImageMutex,       m_Command,          m_bCommandPending,
                       m_bDvrRunning,       m_bDvrLoginPending, m_bDvrLoggedIn,
                       m_bDvrConnected,     m_bFrameReady,      m_nViewMode,
                       m_bRotated,          m_nWidth,           m_nHeight,
                       m_DvrCameraList,     m_CameraStatus,     tIoMsg,
                       m_nChannel,          m_bCameraPtz,       m_nChannelExtra,
                       m_nChannelStatus,    PtzMenuBitMask,     PresetCount,
                       m_nFrameRecordState, m_nAudioState};
    int m_nSetupResult = 0;
    uint32_t m_nReplyBoundMs = 0;
    uint32_t m_nGapBoundMs = 0;
    std::atomic<int> m_nTimerStarts{0}, m_nTimerStops{0}, m_nPaints{0}, m_nReported{0};
};

// A worker thread on a connection to the simulator (or to any port).
struct WorkerRun {
    explicit WorkerRun(uint16_t port, const char* password = "s3cret", bool identified = true,
                       uint32_t replyBoundMs = 0, uint32_t gapBoundMs = 0,
                       uint32_t connectBoundMs = plat::kInfinite)
    {
        host.m_nReplyBoundMs = replyBoundMs;
        host.m_nGapBoundMs = gapBoundMs;
        // As the connect sequence leaves it: the connection under the connect bound.
        connectDeadline.Start(connectBoundMs);
        socket.SetDeadline(&connectDeadline);
        if (!socket.Create() || !socket.Connect(htonl(0x7F000001), port)) return;
        if (identified) (void)ReadInitIdentify(socket, identify);
        MakeDvrLoginBlock("admin", password, block);
        worker = std::make_unique<DvrWorker>(host, socket);
        (void)thread.Start([this] { return uint32_t(result = worker->DvrProc(block)); });
    }
    ~WorkerRun() { Stop(); }
    void Stop()
    {
        if (worker) worker->RequestStop();
        thread.Join();
    }
    bool Join(uint32_t ms)
    {
        if (!thread.Wait(ms)) return false;
        thread.Join();
        return true;
    }
    bool LoggedIn(uint32_t ms = 5000)
    {
        const uint32_t start = plat::GetTickCount();
        while (host.m_bDvrLoginPending && plat::GetTickCount() - start < ms) plat::Sleep(2);
        return host.m_bDvrRunning.load() != 0;
    }

    FakeHost host;
    plat::Deadline connectDeadline;
    plat::Socket socket;
    InitIdentify identify;
    uint8_t block[kDvrLoginBlockSize] = {};
    std::unique_ptr<DvrWorker> worker;
    plat::Thread thread;
    std::atomic<int> result{-1};
};

sim::DvrSimConfig Config()
{
    sim::DvrSimConfig c;
    c.m_Users = {{"admin", "s3cret"}};
    c.m_nFramesPerSecond = 20;
    return c;
}

TEST(DvrWorker, LoginOutcomesReported)
{
    struct Case {
        const char* what;
        const char* password;
        void (*fault)(sim::DvrSimFaults&);
        int code;
    };
    const Case cases[] = {
        {"wrong password", "guess", [](sim::DvrSimFaults&) {}, kDvrErrPassword},
        {"key reply dropped", "s3cret", [](sim::DvrSimFaults& f) { f.m_nDropAtCommand = 13; },
         kDvrErrGetKey},
        {"nine I/O modules", "s3cret", [](sim::DvrSimFaults& f) { f.m_nIoModuleCount = 9; },
         kDvrErrIoInfo},
    };
    for (const Case& c : cases) {
        sim::DvrSimConfig cfg = Config();
        // The fault goes into the configuration before the simulator is built from it. As dvr is
        // declared before run, the worker is joined while the simulator still exists.
        c.fault(cfg.m_Faults);
        sim::DvrSim dvr(cfg);
        const int port = dvr.Start();
        ASSERT_GT(port, 0);
        WorkerRun run(uint16_t(port), c.password);
        ASSERT_TRUE(run.Join(5000)) << c.what;
        EXPECT_EQ(run.result.load(), c.code) << c.what;
        EXPECT_EQ(run.host.m_nReported.load(), c.code) << c.what;
        EXPECT_EQ(run.host.m_bDvrLoginPending.load(), 0) << c.what;
        EXPECT_EQ(run.host.m_bDvrRunning.load(), 0) << c.what;
        EXPECT_EQ(run.host.m_bDvrLoggedIn.load(), 0) << c.what;
    }
}

TEST(DvrWorker, CommandsAndStream)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_Faults.m_nVideoPacketsBeforeReply = 2;
    cfg.m_Status[1] = 2;
    sim::DvrSim dvr(cfg);
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    WorkerRun run{uint16_t(port)};
    ASSERT_TRUE(run.LoggedIn());
    EXPECT_EQ(run.host.tIoMsg.nModules, 1);
    EXPECT_EQ(run.host.m_bDvrConnected.load(), 1);

    run.host.Post(kDvrCameraList);
    EXPECT_EQ(run.host.m_bCommandPending.load(), 0);
    const int channel = DvrChannelOfEntry(run.host.m_DvrCameraList.data(), 2);
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(run.host.m_nTimerStarts.load(), 0) << "no stream before a channel is chosen";

    run.host.Post(kDvrSelectCamera, {uint32_t(channel)});
    EXPECT_EQ(run.host.m_nChannel.load(), 5);
    EXPECT_EQ(run.host.PtzMenuBitMask.load(), 0xBFFu);
    EXPECT_EQ(run.host.PresetCount.load(), 8u);

    // The stream runs into the ring.
    ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Frame, 3, 5000));
    // The simulator's Frame event and the frame's arrival in the ring are separate moments, so the
    // ring is polled as well. Nobody consumes here, so its count can only grow.
    const uint32_t deadline = plat::GetTickCount() + 5000;
    while (run.worker->Ring().Queued() < 2 && plat::GetTickCount() < deadline) plat::Sleep(5);
    EXPECT_GE(run.worker->Ring().Queued(), 2u);
    EXPECT_TRUE(run.worker->Streaming());
    EXPECT_EQ(run.host.m_nTimerStarts.load(), 1);

    // A command during the stream, answered after two video packets: it succeeds and the
    // stream starts again with command 36.
    // Each command waits for the stream it breaks off: posted back to back, the second could
    // be taken between the two streams and break none.
    run.host.Post(kDvrRecordCurrent);
    // The count runs from the simulator's start: selecting the camera made stream 1, so 2 is the
    // first restart and 3 the one after the next command.
    ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::StreamStart, 2, 5000));
    run.host.Post(kDvrCameraStatus);
    EXPECT_EQ(run.host.m_CameraStatus[1], 2);
    EXPECT_EQ(run.host.m_CameraStatus[5], 3);
    ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::StreamStart, 3, 5000));
    EXPECT_GE(run.host.m_nTimerStops.load(), 1);
    EXPECT_EQ(run.host.m_nAudioState.load(), 0) << "the audio gate closes with each stream";

    // Size code 2 while rotated: 120 x 160.
    run.host.m_bRotated = 1;
    run.host.Post(kDvrPictureSize, {2});
    EXPECT_EQ(run.host.m_nWidth, 120);
    EXPECT_EQ(run.host.m_nHeight, 160);
    run.host.Post(kDvrRotate, {0});
    EXPECT_EQ(run.host.m_nWidth, 160);
    EXPECT_EQ(run.host.m_nHeight, 120);

    // The status mode sends the last command again every second and asks for paints.
    run.host.Post(kDvrCameraStatus);
    run.host.m_nViewMode = 1;
    // The test posts nothing after this point, so the two further commands must be repeats sent by
    // the worker.
    const int before = dvr.Count(sim::DvrSimEvent::Command);
    ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Command, before + 2, 5000));
    EXPECT_GE(run.host.m_nPaints.load(), 1);
    const auto commands = dvr.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().m_nCode, uint32_t(kDvrCameraStatus));

    const uint32_t t0 = plat::GetTickCount();
    // Stop joins the thread, so the result read below is final: 0 for a requested stop, in
    // contrast to the error codes of the other tests.
    run.Stop();
    EXPECT_LT(plat::GetTickCount() - t0, 1000u);
    EXPECT_EQ(run.host.m_nReported.load(), 0) << "a stop asked for reports nothing";
    EXPECT_EQ(run.result.load(), 0);
}

TEST(DvrWorker, FailedCommandsEndTheWorker)
{
    struct Case {
        const char* what;
        void (*fault)(sim::DvrSimConfig&);
        int code;
        int setup;
    };
    const Case cases[] = {
        {"result 7", [](sim::DvrSimConfig& c) { c.m_Faults.m_nResult7AtCommand = kDvrQuality; },
         kDvrQuality, 0},
        {"picture not made", [](sim::DvrSimConfig&) {}, kDvrPictureSize, 1},
    };
    for (const Case& c : cases) {
        sim::DvrSimConfig cfg = Config();
        c.fault(cfg);
        sim::DvrSim dvr(cfg);
        const int port = dvr.Start();
        ASSERT_GT(port, 0);
        WorkerRun run{uint16_t(port)};
        run.host.m_nSetupResult = c.setup;
        ASSERT_TRUE(run.LoggedIn()) << c.what;
        // The same words serve both cases. For the picture command, code 1 is a valid size, so the
        // failure comes from SetupDvrPicture returning 1. Post's wait can end early because the
        // worker stops running.
        run.host.Post(c.code, {1, 2});
        ASSERT_TRUE(run.Join(5000)) << c.what;
        EXPECT_EQ(run.result.load(), kDvrErrCommand) << c.what;
        EXPECT_EQ(run.host.m_nReported.load(), kDvrErrCommand) << c.what;
        EXPECT_EQ(DvrErrorTextId(run.host.m_nReported.load()), kDvrTextDisconnect) << c.what;
    }
}

TEST(DvrWorker, StreamFaultsReportDisconnect)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_Faults.m_nStreamPieceResult = 7;
    sim::DvrSim dvr(cfg);
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    WorkerRun run{uint16_t(port)};
    ASSERT_TRUE(run.LoggedIn());
    run.host.Post(kDvrSelectCamera, {0});
    ASSERT_TRUE(run.Join(5000));
    EXPECT_EQ(run.result.load(), kDvrErrStreamPiece);
    EXPECT_EQ(run.host.m_nReported.load(), kDvrErrStreamPiece);
    // Equal counts mean that a stream ending in an error also stopped the display timer it had
    // started.
    EXPECT_EQ(run.host.m_nTimerStarts.load(), run.host.m_nTimerStops.load());
}

// After the login each command waits at most the reply bound and the stream at most its gap
// bound, whatever the server does; a command that ended the stream is sent even when the stream
// failed; and the connect bound no longer cuts anything once the login is done.
TEST(DvrWorker, RepliesAndStreamGapsAreBoundedAfterTheLogin)
{
    constexpr uint32_t kBoundMs = 400;
    struct Case {
        const char* what;
        void (*fault)(sim::DvrSimFaults&);
        int result;
    } const cases[] = {
        {"command silent", [](auto& f) { f.m_nFaultAtCommand = kDvrCameraStatus;
                                         f.m_ReplyFault = sim::DvrSimFault::Silence; },
         kDvrErrCommand},
        {"command trickled", [](auto& f) { f.m_nFaultAtCommand = kDvrCameraStatus;
                                           f.m_ReplyFault = sim::DvrSimFault::Trickle; },
         kDvrErrCommand},
        {"command answered by an endless stream",
         [](auto& f) { f.m_nFaultAtCommand = kDvrCameraStatus;
                       f.m_ReplyFault = sim::DvrSimFault::EndlessStream; },
         kDvrErrCommand},
        {"stream silent", [](auto& f) { f.m_nStreamFaultAfterFrames = 2;
                                        f.m_StreamFault = sim::DvrSimFault::Silence; },
         kDvrErrStreamRead},
        // The stream fails on the missing piece; the command then sent to the silent server
        // fails in its turn, and that is what the worker reports.
        {"frame cut short", [](auto& f) { f.m_nStreamFaultAfterFrames = 2;
                                          f.m_StreamFault = sim::DvrSimFault::LyingSize; },
         kDvrErrCommand},
    };
    // Side by side, each against its own server.
    test::SideBySide(cases, [](const Case& c) {
        SCOPED_TRACE(c.what);
        sim::DvrSimConfig cfg = Config();
        c.fault(cfg.m_Faults);
        sim::DvrSim dvr(cfg);
        const int port = dvr.Start();
        ASSERT_GT(port, 0);
        WorkerRun run{uint16_t(port), "s3cret", true, kBoundMs, kBoundMs};
        ASSERT_TRUE(run.LoggedIn());
        const bool streamFault = cfg.m_Faults.m_nStreamFaultAfterFrames >= 0;
        if (streamFault) {
            run.host.Post(kDvrSelectCamera, {0});
            // The two frames taken and the stream stalled: the worker is in its read.
            ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Held, 1, 5000));
            const uint32_t until = plat::GetTickCount() + 5000;
            while (run.worker->Ring().Queued() < 2 && plat::GetTickCount() < until) test::Pause(2);
            test::Pause(50);
        }
        // A command while the stream is stalled: the worker takes it up once the stream failed.
        run.host.Post(kDvrCameraStatus);
        ASSERT_TRUE(test::Ended(run.thread, 5000)) << "the bound did not end the wait";
        EXPECT_EQ(run.result.load(), c.result);
        EXPECT_EQ(run.host.m_nReported.load(), c.result);
        if (c.result == kDvrErrStreamRead) {
            const auto commands = dvr.Commands();
            ASSERT_FALSE(commands.empty());
            EXPECT_EQ(commands.back().m_nCode, uint32_t(kDvrCameraStatus))
                << "the command pending when the stream failed was sent";
        }
    });
}

// A stream that runs well past the connect bound is not cut by it, nor by its gap bound, and
// neither is one whose display is slow to take its frames.
TEST(DvrWorker, StreamOutlivesTheConnectBoundAndASlowDisplay)
{
    constexpr uint32_t kBoundMs = 400;
    constexpr uint32_t kConnectMs = 800;
    sim::DvrSimConfig cfg = Config();
    cfg.m_nFramesPerSecond = 100;
    sim::DvrSim dvr(cfg);
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    WorkerRun run{uint16_t(port), "s3cret", true, kBoundMs, kBoundMs, kConnectMs};
    ASSERT_TRUE(run.LoggedIn());
    run.host.Post(kDvrSelectCamera, {0});
    uint32_t taken = 0;
    const uint32_t until = plat::GetTickCount() + 2 * kConnectMs;
    while (plat::GetTickCount() < until) {
        // Take the frames as the display timer would, so the ring never fills.
        while (run.worker->Ring().Queued() > 0) {
            run.worker->Ring().Consume();
            ++taken;
        }
        test::Pause(5);
    }
    EXPECT_GT(taken, 2 * kConnectMs / 100) << "frames came all along";
    EXPECT_NE(run.host.m_bDvrRunning.load(), 0) << "the stream was cut";
    EXPECT_EQ(run.host.m_nReported.load(), 0);

    // A display slow to take frames leaves the ring full for longer than the gap bound: the
    // frame that waited for its slot is still read whole.
    const uint32_t full = plat::GetTickCount() + 10000;
    while (!run.worker->Ring().Full() && plat::GetTickCount() < full) test::Pause(5);
    ASSERT_TRUE(run.worker->Ring().Full());
    test::Pause(3 * kBoundMs);
    run.worker->Ring().Consume();
    const uint32_t refill = plat::GetTickCount() + 5000;
    while (!run.worker->Ring().Full() && plat::GetTickCount() < refill) test::Pause(2);
    EXPECT_TRUE(run.worker->Ring().Full()) << "the freed slot is filled";
    EXPECT_NE(run.host.m_bDvrRunning.load(), 0) << "the slow display was taken for a silence";
    EXPECT_EQ(run.host.m_nReported.load(), 0);
}

// A peer that accepts and then says nothing: the worker waits in its first receive.
TEST(DvrWorker, StopEndsEveryWait)
{
    plat::ListenSocket listener;
    ASSERT_TRUE(listener.Listen(0));
    {
        WorkerRun run{listener.Port(), "s3cret", false};
        // Stays open past Stop, so it is the stop and not a closed connection that ends the
        // worker's receive.
        plat::Socket peer;
        ASSERT_TRUE(listener.Accept(peer, 5000));
        plat::Sleep(50);
        const uint32_t t0 = plat::GetTickCount();
        run.Stop();
        EXPECT_LT(plat::GetTickCount() - t0, 1000u) << "silent peer";
        EXPECT_EQ(run.host.m_nReported.load(), 0);
        EXPECT_EQ(run.host.m_bDvrLoginPending.load(), 0);
    }
    {
        // Nobody takes frames: the ring fills and the worker waits for a free slot.
        sim::DvrSimConfig cfg = Config();
        // At 200 frames a second 32 slots fill in about 0.16 seconds.
        cfg.m_nFramesPerSecond = 200;
        sim::DvrSim dvr(cfg);
        const int port = dvr.Start();
        ASSERT_GT(port, 0);
        WorkerRun run{uint16_t(port)};
        ASSERT_TRUE(run.LoggedIn());
        run.host.Post(kDvrSelectCamera, {0});
        const uint32_t deadline = plat::GetTickCount() + 10000;
        while (!run.worker->Ring().Full() && plat::GetTickCount() < deadline) plat::Sleep(5);
        ASSERT_TRUE(run.worker->Ring().Full()) << "a 33rd frame waits for a free slot";
        // Time for about 20 more frames, yet the count must stay at kDvrRingSlots.
        plat::Sleep(100);
        EXPECT_EQ(run.worker->Ring().Queued(), kDvrRingSlots);
        // The test plays the consumer and frees one slot, which the waiting frame then takes. That
        // leaves the ring full again when Stop comes.
        run.worker->Ring().Consume();
        const uint32_t t1 = plat::GetTickCount() + 5000;
        while (run.worker->Ring().Queued() < kDvrRingSlots && plat::GetTickCount() < t1)
            plat::Sleep(2);
        EXPECT_EQ(run.worker->Ring().Queued(), kDvrRingSlots) << "the freed slot is filled";
        const uint32_t t0 = plat::GetTickCount();
        run.Stop();
        EXPECT_LT(plat::GetTickCount() - t0, 1000u) << "full ring";
        EXPECT_EQ(run.host.m_nReported.load(), 0);
    }
}

}  // namespace
}  // namespace orvela

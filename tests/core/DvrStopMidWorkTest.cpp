// A DVR live session stopped in the middle of its work: once the stop returns no frame is
// decoded or painted however often the display timer still ticks, and a login broken off by
// the desktop's close reports no error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/DvrLive.h"
#include "core/LiveSession.h"
#include "platform/kernel/Text.h"
#include "protocol/WireBytes.h"
#include "protocol/dvr/DvrWire.h"
#include "protocol/videoserver/VsConnect.h"
#include "sim/dvr/DvrSim.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

struct CountingSink final : LiveSink {
    void PostLive(uint32_t) override {}
    void ClearCameras() override {}
    void AddCamera(const char16_t*) override {}
    void SelectCameraEntry(int) override {}
    int PaintLiveView(LiveSession& live) override
    {
        live.m_bFrameReady = 0;
        ++paints;
        return 1;
    }
    void PostDvrError(int code) override { error = code; }
    std::atomic<int> paints{0};
    std::atomic<int> error{0};
};

// The simulator started, the session connected to it and its worker started; false when
// any of that failed.
bool StartDvr(LiveSession& s, sim::DvrSim& dvr)
{
    const int port = dvr.Start();
    if (port <= 0) return false;
    plat::CopyText(s.m_szHost, u"127.0.0.1");
    plat::CopyText(s.m_szPort, plat::FromUtf8(std::to_string(port)));
    plat::CopyText(s.m_szUser, u"admin");
    plat::CopyText(s.m_szPassword, u"secret");
    if (ConnectVideoServer(s) || s.m_Identify.m_nSync != kDvrSync) return false;
    s.m_pDvr = std::make_unique<LiveDvr>(s);
    return s.m_pDvr->StartWorker();
}

bool LoginDone(const LiveSession& s, uint32_t ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (s.m_bDvrLoginPending.load() != 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        Pause(2);
    }
    return true;
}

void Post(LiveSession& s, int code, int32_t word)
{
    s.m_NextCommand = DvrCommand{};
    s.m_NextCommand.nCode = code;
    s.m_NextCommand.nLength = 4;
    WriteLe32(s.m_NextCommand.body.data(), uint32_t(word));
    s.PostCommand();
}

TEST(DvrStopMidWork, NothingIsDecodedOrPaintedAfterTheStopReturns)
{
    sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
    cfg.m_nFramesPerSecond = 25;
    sim::DvrSim dvr(cfg);
    CountingSink sink;
    LiveSession s(&sink);
    ASSERT_TRUE(StartDvr(s, dvr));
    ASSERT_TRUE(LoginDone(s, 5000));
    ASSERT_NE(s.m_bDvrRunning.load(), 0);
    Post(s, kDvrPictureSize, 1);
    Post(s, kDvrSelectCamera, 0);
    // The face's timer, ticked here until pictures come.
    for (int i = 0; i < 500 && sink.paints < 3; ++i) {
        DvrTimerProc(s);
        Pause(10);
    }
    ASSERT_GE(sink.paints.load(), 3);
    // Frames queue up untaken, as behind a busy window, and the stop comes with them queued.
    Pause(300);
    (void)s.StopLiveView();
    const int paints = sink.paints.load();
    const int sent = dvr.Count(sim::DvrSimEvent::Frame);
    for (int i = 0; i < 20; ++i) {
        DvrTimerProc(s);
        Pause(10);
    }
    EXPECT_EQ(sink.paints.load(), paints) << "a frame was painted after the stop";
    EXPECT_EQ(s.m_bFrameReady.load(), 0);
    EXPECT_EQ(sink.error.load(), 0) << "a stop is no error";
    EXPECT_LE(dvr.Count(sim::DvrSimEvent::Frame), sent + 1)
        << "frames still flowed to a stopped session";
}

TEST(DvrStopMidWork, LoginBrokenOffByTheCloseReportsNothing)
{
    struct Case {
        const char* what;
        int heldCommand;
    } const cases[] = {{"key reply", 13}, {"password reply", 6}, {"ready reply", 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
        cfg.m_Faults.m_nHoldAtCommand = c.heldCommand;
        sim::DvrSim dvr(cfg);
        CountingSink sink;
        LiveSession s(&sink);
        ASSERT_TRUE(StartDvr(s, dvr));
        ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Held, 1, 5000));
        // As the desktop's close does, from another thread.
        std::thread closer([&s] { s.m_ConnectDeadline.Stop(); });
        closer.join();
        EXPECT_TRUE(LoginDone(s, 2000)) << "the close did not end the login";
        (void)s.StopLiveView();
        EXPECT_EQ(sink.error.load(), 0) << "an error box for a login the close broke off";
    }
}

}  // namespace
}  // namespace orvela::test

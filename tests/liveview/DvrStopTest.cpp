// "Stop" on a DVR live view through the headless GUI, in each wait a silent DVR can leave a
// thread of the view in: the stop returns at once and leaves no thread behind.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>

#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/sdl/Backend.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

constexpr auto kPrompt = std::chrono::milliseconds(1000);

TEST(DvrStop, StopInEveryWaitReturnsAtOnceAndLeavesNoThread)
{
    struct Case {
        const char* what;
        void (*set)(sim::DvrSimConfig&);
        bool statusView;        // "Server Info" first: the worker repeats the status request
        sim::DvrSimEvent held;  // the simulator's note that the wait has begun
    };
    const Case cases[] = {
        // The worker waits for the reply to its own repeat while the window is free.
        {"command wait",
         [](sim::DvrSimConfig& c) {
             c.m_Faults.m_nHoldAtCommand = 32;
             c.m_Faults.m_nHoldOccurrence = 2;
         },
         true, sim::DvrSimEvent::Held},
        // The PTZ thread waits for the permission reply, holding the PTZ lock.
        {"side channel poll", [](sim::DvrSimConfig& c) { c.m_Side.m_nHoldPtzCode = 0; }, false,
         sim::DvrSimEvent::SideHeld},
        {"streaming", [](sim::DvrSimConfig&) {}, false, sim::DvrSimEvent::Frame},
    };
    // The program's own waits (the status repeat, the mailbox's tries) at their real lengths.
    const RealTime realTime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveViewHarness h;
        sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
        cfg.m_nFramesPerSecond = 20;
        c.set(cfg);
        sim::DvrSim dvr(cfg);
        ASSERT_GT(dvr.Start(), 0);
        h.WriteLiveSettings(dvr.Port(), u"admin", u"secret");
        ASSERT_TRUE(h.Run([&] {
            SCOPED_TRACE(c.what);
            const int threadsBefore = SettledThreadCount();
            ASSERT_TRUE(OpenLiveView());
            ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Frame, 1, 10000));
            if (c.statusView) plat::headless::ChooseMenuItem(IDM_LIVE_SERVER_INFO);
            ASSERT_TRUE(dvr.WaitFor(c.held, 1, 10000));
            Pause(50);  // well inside the wait

            const auto start = std::chrono::steady_clock::now();
            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            ASSERT_TRUE(WaitForMainWindow(h.MainWindow(), 5000));
            EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
            EXPECT_TRUE(WaitUntil([&] { return SettledThreadCount() == threadsBefore; }, 5000))
                << ThreadCount() << " threads, " << threadsBefore << " before";
            EXPECT_EQ(plat::headless::MessageBoxText(), u"") << "a stop shows no error";
        }));
    }
}

// With a Video Server the DVR mailbox has no worker: a DVR menu item returns at once and
// nothing reaches the server.
TEST(DvrStop, PostCommandToAVideoServerReturnsAtOnce)
{
    const RealTime realTime;  // a wait of the mailbox would last its real second
    LiveViewHarness h;
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    sim::VideoServerSim server(cfg);
    const SequenceCheck sequenceCheck(server);
    ASSERT_GT(server.Start(), 0);
    h.WriteLiveSettings(server.Port(), u"admin", u"secret");
    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(server.WaitFor(sim::VsEvent::Frame, 2, 10000));
        const sim::VsEvent quiet[] = {sim::VsEvent::SelectCamera, sim::VsEvent::StartVideo,
                                      sim::VsEvent::DomeInfo,     sim::VsEvent::Rs485,
                                      sim::VsEvent::Output,       sim::VsEvent::ProtocolError};
        int before[std::size(quiet)];
        for (size_t i = 0; i < std::size(quiet); ++i) before[i] = server.Count(quiet[i]);
        for (const plat::UINT id :
             {IDM_LIVE_HIGH_QUALITY, IDM_LIVE_LOW_QUALITY, IDM_LIVE_RECORD_START_ALL}) {
            SCOPED_TRACE(id);
            std::chrono::steady_clock::duration spent{};
            ASSERT_TRUE(OnUi([&] {
                const auto start = std::chrono::steady_clock::now();
                (void)plat::SendMessage(g_LiveWindow.m_hWnd, plat::WM_COMMAND, id, 0);
                spent = std::chrono::steady_clock::now() - start;
            }));
            EXPECT_LT(spent, std::chrono::milliseconds(200));
            EXPECT_EQ(s->m_bCommandPending, 1) << "posted, and nobody takes it";
        }
        Pause(200);
        for (size_t i = 0; i < std::size(quiet); ++i)
            EXPECT_EQ(server.Count(quiet[i]), before[i]) << "event " << int(quiet[i]);
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

}  // namespace
}  // namespace orvela::test

// PTZ through the headless GUI: the "Control" menu moves a Pelco-D dome of the simulator, and
// the painted screen shows the view move; "Stop" during a long stop-time wait closes at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Menu.h"
#include "ptz/PtzDispatch.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/PtzProgramFolder.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

// The fitted picture: 220 x 180 at (10, 34) of the client area; picture row 36 is clear of the
// label, the moving square and the horizon.
constexpr int kPictureLeft = 10;
constexpr int kPictureWidth = 220;
constexpr int kSceneRow = kClientTop + 34 + 36 * 180 / 144;

std::vector<std::uint32_t> SceneRow(LiveSession* s)
{
    ScreenAndPicture c;
    if (!CaptureScreenAndPicture(s, c)) return {};
    const auto* row = &c.m_Screen[static_cast<size_t>(kSceneRow) * plat::kScreenWidth];
    return std::vector<std::uint32_t>(row + kPictureLeft, row + kPictureLeft + kPictureWidth);
}

int ColourStep(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

// Where the colour bars meet along the row (one position per boundary).
std::vector<int> BarEdges(const std::vector<std::uint32_t>& row)
{
    std::vector<int> edges;
    for (size_t x = 2; x < row.size(); ++x) {
        if (ColourStep(row[x - 2], row[x]) < 100) continue;
        if (!edges.empty() && int(x) - edges.back() <= 4) continue;
        edges.push_back(int(x));
    }
    return edges;
}

double MeanSpacing(const std::vector<int>& edges)
{
    return edges.size() < 2 ? 0 : double(edges.back() - edges.front()) / double(edges.size() - 1);
}

// The shift d for which after[x] best matches before[x + d]: how far the scene moved left.
int SceneShift(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after)
{
    int best = 0;
    long bestCost = -1;
    for (int d = -100; d <= 100; ++d) {
        long cost = 0;
        int n = 0;
        for (int x = 0; x < int(after.size()); ++x) {
            if (x + d < 0 || x + d >= int(before.size())) continue;
            cost += ColourStep(after[size_t(x)], before[size_t(x + d)]);
            ++n;
        }
        if (n < 60) continue;
        cost /= n;
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = d;
        }
    }
    return best;
}

sim::VsSimConfig OneDome(const char* protocol)
{
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras = {{"NORTH"}};
    cfg.m_Cameras[0].m_Dome = {1, 0, 1, protocol};
    cfg.m_nCameraMask = 0x1;
    return cfg;
}

TEST(PtzView, RightAndZoomInMoveTheDomesPicture)
{
    LiveViewHarness h;
    sim::VideoServerSim server(OneDome("PELCO-D"));
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(10));
        ASSERT_TRUE(WaitUntil([&] { return MenuItemEnabled(IDM_PTZ_RIGHT); }, 5000))
            << "the menu offers pan";
        EXPECT_TRUE(MenuItemEnabled(kPtzPresetIds[15]));
        EXPECT_FALSE(MenuItemEnabled(40343)) << "no record items on a Video Server";
        const std::vector<std::uint32_t> atRest = SceneRow(s);
        const double restSpacing = MeanSpacing(BarEdges(atRest));
        ASSERT_GT(restSpacing, 20.0);

        // The dome moves for as long as the stop time lasts on the wire: real lengths from here.
        const orvela::test::RealTime realTime;
        // "Right": the dome turns right, so the scene moves left on the screen.
        plat::headless::ChooseMenuItem(IDM_PTZ_RIGHT);
        ASSERT_TRUE(WaitUntil([&] { return server.Rs485Payloads().size() >= 2; }, 5000));
        const int pan = server.ViewOf(0).m_nPan;
        EXPECT_GT(pan, 5);
        ASSERT_TRUE(WaitForFrames(10));
        const std::vector<std::uint32_t> panned = SceneRow(s);
        const int shift = SceneShift(atRest, panned);
        EXPECT_NEAR(shift, pan * kPictureWidth / 176, 6) << "the screen shows the pan";

        // "ZoomIn" three times: the scene grows, so the bars get wider on the screen.
        for (int i = 1; i <= 3; ++i) {
            plat::headless::ChooseMenuItem(IDM_PTZ_ZOOM_IN);
            ASSERT_TRUE(WaitUntil(
                [&] { return server.Rs485Payloads().size() >= size_t(2 + 2 * i); }, 5000));
        }
        const int zoom = server.ViewOf(0).m_nZoomPercent;
        EXPECT_GT(zoom, 130);
        ASSERT_TRUE(WaitForFrames(10));
        const double zoomedSpacing = MeanSpacing(BarEdges(SceneRow(s)));
        EXPECT_NEAR(zoomedSpacing / restSpacing, zoom / 100.0, 0.15) << "the screen shows the zoom";

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

TEST(PtzView, StopDuringAStopTimeWaitClosesAtOnce)
{
    // A real ten-second wait, so that only the stop can end it in time.
    const orvela::test::RealTime realTime;
    // Stop time 1000: a held key waits ten seconds between start and stop.
    PtzProgramFolder folder(std::map<std::string, std::string>{{"SLOW", kSlowDomeDefinition}});
    LiveViewHarness h;
    sim::VideoServerSim server(OneDome("SLOW"));
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        const int threadsBefore = SettledThreadCount();
        ASSERT_TRUE(OpenLiveView());
        ASSERT_TRUE(WaitUntil([&] { return MenuItemEnabled(IDM_PTZ_LEFT); }, 5000));
        plat::headless::KeyDown(plat::VK_LEFT);
        ASSERT_TRUE(server.WaitFor(sim::VsEvent::Rs485, 1, 5000));
        Pause(300);
        ASSERT_EQ(server.Count(sim::VsEvent::Rs485), 1) << "in the stop-time wait";
        const auto start = std::chrono::steady_clock::now();
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        // The stop time would be 10 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(WaitUntil([&] { return SettledThreadCount() == threadsBefore; }, 5000))
            << "the PTZ thread was left";
        plat::headless::KeyUp(plat::VK_LEFT);
        const std::vector<sim::VsRs485Record> sent = server.Rs485Payloads();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].m_Bytes, std::vector<uint8_t>{0x51});
    }));
}

}  // namespace
}  // namespace orvela::test

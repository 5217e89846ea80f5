// Output items of a Video Server: the server never offers them in the menu (only a DVR reports
// outputs), but a chosen item still sends CMD_SET_OUTPUT with the output's bit alone.
#include <gtest/gtest.h>

#include <vector>

#include "app/DvrLiveView.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/sdl/Backend.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/SequenceCheck.h"

namespace orvela::test {
namespace {

TEST(IoOutputView, VideoServerOutputSendsTheMaskOfTheOutputOnly)
{
    LiveViewHarness h;
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras = {{"NORTH"}};
    cfg.m_nCameraMask = 0x1;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(2));
        // Module 4 "Output 1", module 1 "Output 3", module 8 "Output16".
        for (const plat::UINT id : {40179u, 40086u, 40322u})
            (void)OnUi([&] { OnIoCommand(*s, id); });
        ASSERT_TRUE(WaitUntil([&] { return server.OutputWords().size() >= 3; }, 5000));
        EXPECT_EQ(server.OutputWords(), (std::vector<uint32_t>{0x1, 0x4, 0x8000}));
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

}  // namespace
}  // namespace orvela::test

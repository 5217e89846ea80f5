// PTZ of a DVR through the headless GUI: the "Control" menu follows the mask and the PTZ flag of
// each camera-select reply, and its PTZ items and held keys send their side channel codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Menu.h"
#include "ptz/IoOutputs.h"
#include "ptz/PtzDispatch.h"
#include "sim/dvr/DvrSim.h"
#include "tests/support/LiveViewHarness.h"

namespace orvela::test {
namespace {

using Ids = std::vector<uint32_t>;

const Ids kDvrItems = {40339, 40340, 40341, 40041, 40345};  // quality, "Rotate", "Server Info"
const Ids kRecordItems = {40343, 40344, 40346, 40347};
const Ids kPtzItems = {IDM_PTZ_HOME, IDM_PTZ_AUTO_FOCUS, IDM_PTZ_UP,      IDM_PTZ_DOWN,
                       IDM_PTZ_LEFT, IDM_PTZ_RIGHT,      IDM_PTZ_ZOOM_IN, IDM_PTZ_ZOOM_OUT,
                       IDM_PTZ_NEAR, IDM_PTZ_FAR,        IDM_PTZ_AUTO};

Ids Presets(int count) { return Ids(kPtzPresetIds, kPtzPresetIds + count); }

// Module 1's outputs 1 .. n.
Ids Outputs(int n)
{
    Ids ids;
    for (int k = 1; k <= n; ++k) ids.push_back(IoOutputMenuId(1, k));
    return ids;
}

// Every item whose state the menu refresh decides.
Ids DecidedItems()
{
    Ids all = kDvrItems;
    for (const Ids* group : {&kRecordItems, &kPtzItems})
        all.insert(all.end(), group->begin(), group->end());
    const Ids presets = Presets(kPtzMenuPresets);
    all.insert(all.end(), presets.begin(), presets.end());
    for (int m = 1; m <= kIoMenuModules; ++m)
        for (int n = 1; n <= kIoMenuOutputs; ++n) all.push_back(IoOutputMenuId(m, n));
    return all;
}

// The enabled items of the "Control" popup among those, read in one pass on the GUI thread.
Ids EnabledItems()
{
    Ids enabled;
    (void)OnUi([&] {
        const plat::LRESULT m =
            plat::SendMessage(plat::SHFindMenuBar(g_LiveWindow.m_hWnd), plat::SHCMBM_GETSUBMENU, 0,
                              static_cast<plat::LPARAM>(IDM_LIVE_CONTROL));
        const plat::HMENU popup = plat::HMENU(static_cast<std::uint32_t>(m));
        for (uint32_t id : DecidedItems()) {
            plat::MENUITEMINFO info;
            info.fMask = plat::MIIM_STATE;
            if (plat::GetMenuItemInfo(popup, id, 0, &info) && info.fState == plat::MFS_ENABLED)
                enabled.push_back(id);
        }
    });
    return enabled;
}

Ids Join(std::initializer_list<Ids> groups)
{
    Ids all;
    for (const Ids& g : groups) all.insert(all.end(), g.begin(), g.end());
    Ids ordered;
    for (uint32_t id : DecidedItems())
        for (uint32_t g : all)
            if (g == id) ordered.push_back(id);
    return ordered;
}

struct CameraCase {
    const char* name;
    int channel;
    int32_t ptz;
    uint32_t mask;
    uint32_t presets;
    Ids enabled;
};

// One I/O module of four outputs.
const std::vector<CameraCase> kCameras = {
    // The simulator's own mask: PTZ bits 0 to 7, record start and stop, I/O modules.
    {"full mask", 0, 1, 0xBFF, 16,
     Join({kDvrItems, kRecordItems, kPtzItems, Presets(16), Outputs(4)})},
    // The same mask on a camera without PTZ: no PTZ item, the rest as the mask says.
    {"PTZ flag 0", 2, 0, 0xBFF, 8, Join({kDvrItems, kRecordItems, Outputs(4)})},
    // PTZ bits alone, three presets: no record and no output items.
    {"PTZ bits only", 5, 1, 0x0FF, 3, Join({kDvrItems, kPtzItems, Presets(3)})},
    // Bits 8, 9 and 11 alone: the record and output items, no PTZ item.
    {"record and I/O bits", 9, 1, 0xB00, 16, Join({kDvrItems, kRecordItems, Outputs(4)})},
};

sim::DvrSimConfig Dvr()
{
    sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
    cfg.m_Cameras.clear();
    for (const CameraCase& c : kCameras) {
        sim::DvrSimCamera cam;
        cam.m_nChannel = c.channel;
        cam.m_szName = c.name;
        cam.m_bPtz = c.ptz;
        cam.m_nMenuMask = c.mask;
        cam.m_nPresets = c.presets;
        cfg.m_Cameras.push_back(cam);
    }
    return cfg;
}

std::vector<sim::DvrSimPtzRecord> Moves(const sim::DvrSim& dvr)
{
    std::vector<sim::DvrSimPtzRecord> moves;
    for (const auto& r : dvr.PtzRequests())
        if (r.m_nCode != 0) moves.push_back(r);
    return moves;
}

TEST(DvrPtzView, MenuFollowsEachCamerasMaskAndItemsSendTheirCodes)
{
    LiveViewHarness h;
    sim::DvrSim dvr(Dvr());
    ASSERT_TRUE(h.PointAt(dvr.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        for (size_t i = 0; i < kCameras.size(); ++i) {
            const CameraCase& c = kCameras[i];
            SCOPED_TRACE(c.name);
            if (i > 0) plat::headless::ChooseMenuItem(IDM_LIVE_NEXT_CAM);
            Ids got;
            EXPECT_TRUE(WaitUntil(
                [&] {
                    got = EnabledItems();
                    return got == c.enabled;
                },
                5000))
                << got.size() << " items enabled, " << c.enabled.size() << " expected";
        }

        // Back on the first camera: a poll grants PTZ, then the items and a held key send
        // their codes for channel 0.
        for (size_t i = 1; i < kCameras.size(); ++i)
            plat::headless::ChooseMenuItem(IDM_LIVE_PREV_CAM);
        ASSERT_TRUE(WaitUntil([&] { return EnabledItems() == kCameras[0].enabled; }, 5000));
        ASSERT_TRUE(WaitUntil([&] { return s->m_bAllowPTZ == 1 && s->m_nChannel == 0; }, 5000));
        plat::headless::ChooseMenuItem(IDM_PTZ_ZOOM_IN);
        ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Ptz, 1, 5000));
        plat::headless::ChooseMenuItem(IDM_PTZ_AUTO_FOCUS);  // no code
        plat::headless::ChooseMenuItem(kPtzPresetIds[15]);
        ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Ptz, 2, 5000));
        plat::headless::KeyDown(plat::VK_UP);
        ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Ptz, 4, 5000));
        plat::headless::KeyUp(plat::VK_UP);
        const auto moves = Moves(dvr);
        ASSERT_GE(moves.size(), 4u);
        EXPECT_EQ(moves[0].m_nCode, 5);
        EXPECT_EQ(moves[1].m_nCode, 62);
        for (size_t i = 2; i < moves.size(); ++i) EXPECT_EQ(moves[i].m_nCode, 3) << i;
        for (const auto& m : moves) {
            EXPECT_EQ(m.m_nChannel, 0);
            EXPECT_EQ(m.m_nValue, 3);
        }

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

// A side channel that answers something else than "RDY" is still logged in on, and the PTZ
// thread's polls follow.
// Whatever the side channel's connect gave, a reply other than "RDY" (0) or a handshake that
// broke off after the main connection came up (-1), the login is tried and, once it is taken,
// the PTZ thread polls.
TEST(DvrPtzView, SideChannelNotReadyStillLogsInAndPolls)
{
    struct Case {
        const char* what;
        const char* ready;
        int32_t token;
    } const cases[] = {{"not ready", "NOPE", 0x1234}, {"a negative token", "RDY", -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveViewHarness h;
        sim::DvrSimConfig cfg = Dvr();
        cfg.m_Side.m_szReady = c.ready;
        cfg.m_Side.m_nToken = c.token;
        sim::DvrSim dvr(cfg);
        ASSERT_TRUE(h.PointAt(dvr.Start()));

        ASSERT_TRUE(h.Run([&] {
            ASSERT_TRUE(OpenLiveView());
            EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::SideLogin, 1, 5000));
            EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::PtzPoll, 1, 5000));
            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        }));
    }
}

}  // namespace
}  // namespace orvela::test

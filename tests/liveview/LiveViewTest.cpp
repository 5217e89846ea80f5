// The Live View window end to end on the headless GUI against the Video Server simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/kernel/ConnectionManager.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

const std::vector<std::string> kNames = {"NORTH", "SOUTH", "EAST", "WEST"};

sim::VsSimConfig FourCameras()
{
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    cfg.m_Cameras.clear();
    for (const std::string& name : kNames) cfg.m_Cameras.emplace_back(name);
    cfg.m_nCameraMask = 0xF;
    cfg.m_nFramesPerSecond = 50;  // twice the default: frame waits pass sooner
    return cfg;
}

struct Rect {
    int x, y, w, h;
};

// Counts screen pixels of `where` that differ from the display image stretched onto it by
// pixel centres, as the platform's stretch copy does.
int PictureMismatches(const ScreenAndPicture& c, Rect where)
{
    const RgbPicture& p = c.m_Picture;
    int bad = 0;
    for (int dy = 0; dy < where.h; ++dy) {
        const int sy = static_cast<int>((2LL * dy + 1) * p.m_nHeight / (2LL * where.h));
        for (int dx = 0; dx < where.w; ++dx) {
            const int sx = static_cast<int>((2LL * dx + 1) * p.m_nWidth / (2LL * where.w));
            const size_t at = static_cast<size_t>(where.y + dy) * plat::kScreenWidth +
                              static_cast<size_t>(where.x + dx);
            bad += c.m_Screen[at] != RgbAt(p, sx, sy);
        }
    }
    return bad;
}

// Screen pixels of a rectangle that are not the background black.
int LitPixels(const ScreenAndPicture& c, Rect r)
{
    int lit = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            lit +=
                c.m_Screen[static_cast<size_t>(y) * plat::kScreenWidth + static_cast<size_t>(x)] !=
                0;
    return lit;
}

// Whether the client area above the camera box shows the text's pixels where it covers.
bool ShowsText(const char16_t* text)
{
    const std::vector<std::uint32_t> footprint = TextFootprint(text);
    std::vector<std::uint32_t> screen;
    plat::ComposeScreen(screen);
    int covered = 0;
    for (int y = 0; y < 248; ++y)
        for (int x = 0; x < 240; ++x) {
            const std::uint32_t want =
                footprint[static_cast<size_t>(y) * 240 + static_cast<size_t>(x)];
            if (want == 0xFFFFFFFFu) continue;
            ++covered;
            if (screen[static_cast<size_t>(y + kClientTop) * 240 + static_cast<size_t>(x)] != want)
                return false;
        }
    return covered > 0;
}

RgbPicture CurrentPicture(LiveSession* s)
{
    ScreenAndPicture c;
    return CaptureScreenAndPicture(s, c) ? c.m_Picture : RgbPicture{};
}

int ComboSelection(LiveSession*)
{
    plat::LRESULT sel = plat::CB_ERR;
    (void)OnUi(
        [&] { sel = plat::SendMessage(g_LiveWindow.m_hCameraCombo, plat::CB_GETCURSEL, 0, 0); });
    return static_cast<int>(sel);
}

std::u16string MenuText(plat::HMENU menu, int position, plat::UINT* id)
{
    char16_t text[64] = {};
    plat::MENUITEMINFO info;
    info.fMask = plat::MIIM_TYPE | plat::MIIM_ID;
    info.dwTypeData = text;
    info.cch = 64;
    if (!plat::GetMenuItemInfo(menu, static_cast<plat::UINT>(position), 1, &info)) return {};
    *id = info.wID;
    return text;
}

bool MenuItemEnabled(plat::HMENU menu, plat::UINT id)
{
    plat::MENUITEMINFO info;
    info.fMask = plat::MIIM_STATE;
    bool enabled = false;
    (void)OnUi([&] {
        enabled = plat::GetMenuItemInfo(menu, id, 0, &info) && info.fState == plat::MFS_ENABLED;
    });
    return enabled;
}

plat::HMENU ControlPopupOf(LiveSession*)
{
    plat::HMENU menu;
    (void)OnUi([&] {
        const plat::LRESULT m =
            plat::SendMessage(plat::SHFindMenuBar(g_LiveWindow.m_hWnd), plat::SHCMBM_GETSUBMENU, 0,
                              static_cast<plat::LPARAM>(IDM_LIVE_CONTROL));
        menu = plat::HMENU(static_cast<std::uint32_t>(m));
    });
    return menu;
}

// One live view from "Live" to "Stop": layout, camera box, switching at both ends (menu and
// keys), the menu text swap, a snapshot, full screen, and no thread left behind.
TEST(LiveView, ConnectShowSwitchSnapshotFullScreenStop)
{
    LiveViewHarness h;
    sim::VideoServerSim server(FourCameras());
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        const int threadsBefore = SettledThreadCount();
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(15));

        // Fitted: 176 x 144 in 240 x 268 above a 20-pixel camera box gives 220 x 180 at y 34.
        {
            ScreenAndPicture c;
            ASSERT_TRUE(CaptureScreenAndPicture(s, c));
            ASSERT_EQ(c.m_Picture.m_nWidth, 176);
            ASSERT_EQ(c.m_Picture.m_nHeight, 144);
            const int top = kClientTop + 34;
            EXPECT_EQ(PictureMismatches(c, {10, top, 220, 180}), 0);
            EXPECT_EQ(LitPixels(c, {0, kClientTop, 240, 34}), 0) << "margin above";
            EXPECT_EQ(LitPixels(c, {0, top + 180, 240, 34}), 0) << "margin below";
            EXPECT_EQ(LitPixels(c, {0, top, 10, 180}), 0) << "left margin";
            EXPECT_EQ(LitPixels(c, {230, top, 10, 180}), 0) << "right margin";
            EXPECT_EQ(NearestLabel(c.m_Picture, kNames), 0);
        }
        plat::RECT combo;
        plat::RECT label;
        char16_t name[32] = {};
        ASSERT_TRUE(OnUi([&] {
            plat::GetWindowRect(g_LiveWindow.m_hCameraCombo, &combo);
            plat::GetWindowRect(plat::GetDlgItem(g_LiveWindow.m_hWnd, IDC_CAMERA_LABEL), &label);
            (void)plat::ComboBoxGetText(g_LiveWindow.m_hCameraCombo, 0, name, 32);
        }));
        // The box keeps its size in the bottom right corner; the label takes the rest of its row.
        EXPECT_EQ(combo.right, 240);
        EXPECT_EQ(combo.top, kClientTop + 248);
        EXPECT_EQ(combo.bottom, kClientTop + 268);
        EXPECT_EQ(label, (plat::RECT{0, kClientTop + 248, combo.left, kClientTop + 268}));
        EXPECT_EQ(std::u16string(name), u"NORTH");

        // Switching: "Prev Cam" on the first and "Next Cam" on the last entry stay, but still
        // ask the server; keys 9 and 7 do the same as the menu items.
        struct Step {
            plat::UINT command;  // or a key
            bool key;
            int entry;
        } const steps[] = {
            {IDM_LIVE_PREV_CAM, false, 0}, {IDM_LIVE_NEXT_CAM, false, 1}, {'9', true, 2},
            {IDM_LIVE_NEXT_CAM, false, 3}, {IDM_LIVE_NEXT_CAM, false, 3}, {'7', true, 2},
        };
        for (const Step& step : steps) {
            const size_t selects = server.SelectedMasks().size();
            if (step.key)
                plat::headless::Key(step.command);
            else
                plat::headless::ChooseMenuItem(step.command);
            ASSERT_TRUE(WaitUntil([&] { return server.SelectedMasks().size() > selects; }, 5000));
            EXPECT_EQ(server.SelectedCameraMask(), 1u << step.entry);
            EXPECT_EQ(ComboSelection(s), step.entry);
            EXPECT_EQ(s->m_nSelCamera, step.entry);
            ASSERT_TRUE(WaitForFrames(12));
            EXPECT_EQ(NearestLabel(CurrentPicture(s), kNames), step.entry)
                << "entry " << step.entry;
        }
        EXPECT_EQ(server.DomeRequests().back(), 2u);

        // Held keys become PTZ key bits; releasing clears them.
        plat::headless::KeyDown(plat::VK_UP);
        EXPECT_TRUE(WaitUntil([&] { return s->m_nPtzKeys == 0x010; }, 2000));
        plat::headless::KeyUp(plat::VK_UP);
        EXPECT_TRUE(WaitUntil([&] { return s->m_nPtzKeys == 0; }, 2000));

        // "Server Info" moves to position 6 as "ImageView", then comes back as "ServerInfo". A
        // Video Server greys it, so the command is sent as a DVR's menu would.
        const plat::HMENU popup = ControlPopupOf(s);
        plat::UINT id = 0;
        EXPECT_EQ(MenuText(popup, 7, &id), u"Server Info");
        EXPECT_FALSE(MenuItemEnabled(popup, IDM_LIVE_SERVER_INFO));
        const std::u16string swaps[] = {u"ImageView", u"ServerInfo"};
        for (const std::u16string& text : swaps) {
            ASSERT_TRUE(OnUi([&] {
                (void)plat::SendMessage(g_LiveWindow.m_hWnd, plat::WM_COMMAND, IDM_LIVE_SERVER_INFO,
                                        0);
            }));
            ASSERT_TRUE(WaitUntil([&] { return MenuText(popup, 6, &id) == text; }, 3000));
            EXPECT_EQ(id, IDM_LIVE_SERVER_INFO);
            EXPECT_EQ(MenuText(popup, 7, &id), u"Chage Camera");
        }
        EXPECT_EQ(s->m_nViewMode, 0);

        // "Snapshot": the file decodes to the picture it was taken from; its path is painted
        // on one frame only, and the next frame covers it.
        plat::headless::ChooseMenuItem(IDM_LIVE_SNAPSHOT);
        ASSERT_TRUE(WaitUntil([&] { return Hook().m_bHaveSnapshotPicture != 0; }, 5000));
        ASSERT_TRUE(WaitForFrames(10));
        EXPECT_EQ(Hook().m_nPathPaints, 1);
        EXPECT_GT(Hook().m_nTopMarginLitAfterPath, 0);
        EXPECT_EQ(Hook().m_nTopMarginLitNextFrame, 0);
        std::u16string path;
        ASSERT_TRUE(OnUi([&] { path = plat::TextView(s->m_szSnapshotPath); }));
        EXPECT_EQ(path.rfind(u"\\snapshot\\", 0), 0u);
        std::ifstream file(plat::HostPath(path), std::ios::binary);
        const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
        ASSERT_GT(jpeg.size(), 623u);
        const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.width, 176);
        ASSERT_EQ(decoded.height, 144);
        RgbPicture fromFile{decoded.width, decoded.height, decoded.rgb};
        EXPECT_GT(LumaPsnr(fromFile, Hook().m_SnapshotPicture), 38.0);
        EXPECT_EQ(NearestLabel(fromFile, kNames), 2);

        // A snapshot folder that cannot be made (two levels missing): nothing is saved and
        // "Snapshot Failed" is painted in place of the path, on one frame.
        ASSERT_TRUE(OnUi([&] { (void)plat::CopyText(s->m_szSnapshotDir, u"no\\such"); }));
        plat::headless::ChooseMenuItem(IDM_LIVE_SNAPSHOT);
        ASSERT_TRUE(WaitUntil([&] { return Hook().m_nPathPaints >= 2; }, 5000));
        ASSERT_TRUE(WaitForFrames(3));
        EXPECT_EQ(Hook().m_nPathPaints, 2);
        ASSERT_TRUE(OnUi([&] { path = plat::TextView(s->m_szSnapshotPath); }));
        EXPECT_EQ(path, u"Snapshot Failed");
        EXPECT_FALSE(std::filesystem::exists(plat::HostPath(u"\\no")));

        // "Full Screen": stretched over 240 x 248 above the camera box.
        plat::headless::ChooseMenuItem(IDM_LIVE_FULL_SCREEN);
        ASSERT_TRUE(WaitUntil([&] { return s->m_bFitToWindow == 0; }, 3000));
        ASSERT_TRUE(WaitForFrames(3));
        {
            ScreenAndPicture c;
            ASSERT_TRUE(CaptureScreenAndPicture(s, c));
            EXPECT_EQ(PictureMismatches(c, {0, kClientTop, 240, 248}), 0);
        }

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        // The simulator's own connection threads go soon after ours closed.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 5000))
            << ThreadCount() << " threads, " << threadsBefore << " before";
        EXPECT_EQ(plat::headless::MessageBoxText(), u"");
    }));
}

// What the menu items hand to the DVR command mailbox (a Video Server has no worker to run them,
// so each stays in m_Command as posted), and the PTZ bits the held keys set.
TEST(LiveView, MailboxCommandsAndPtzKeys)
{
    LiveViewHarness h;
    sim::VideoServerSim server(FourCameras());
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_NE(s, nullptr);
        struct Command {
            plat::UINT item;
            std::int32_t code;
            std::vector<std::uint32_t> body;
        } const commands[] = {
            {IDM_LIVE_HIGH_QUALITY, 22, {75, 1}}, {IDM_LIVE_MID_QUALITY, 22, {50, 2}},
            {IDM_LIVE_LOW_QUALITY, 22, {30, 2}},  {IDM_LIVE_ROTATE, 27, {1}},
            {IDM_LIVE_ROTATE, 27, {0}},           {IDM_LIVE_RECORD_START, 29, {}},
            {IDM_LIVE_RECORD_STOP, 31, {}},       {IDM_LIVE_RECORD_START_ALL, 28, {}},
            {IDM_LIVE_RECORD_STOP_ALL, 30, {}},   {IDM_LIVE_SERVER_INFO, 32, {}},
        };
        for (const Command& c : commands) {
            SCOPED_TRACE(c.item);
            ASSERT_TRUE(OnUi([s] { s->m_Command = DvrCommand{}; }));
            // Sent to the window: on a Video Server these items are greyed in the menu.
            ASSERT_TRUE(OnUi([&] {
                (void)plat::SendMessage(g_LiveWindow.m_hWnd, plat::WM_COMMAND, c.item, 0);
            }));
            DvrCommand posted;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    (void)OnUi([&] { posted = s->m_Command; });
                    return posted.nCode != 0;
                },
                5000));
            EXPECT_EQ(posted.nCode, c.code);
            EXPECT_EQ(posted.nLength, static_cast<std::int32_t>(4 * c.body.size()));
            for (size_t i = 0; i < c.body.size(); ++i) {
                const std::uint8_t* w = posted.body.data() + 4 * i;
                EXPECT_EQ(std::uint32_t(w[0] | w[1] << 8 | w[2] << 16 | std::uint32_t(w[3]) << 24),
                          c.body[i])
                    << "word " << i;
            }
        }
        // Back to the picture.
        ASSERT_TRUE(OnUi([&] {
            (void)plat::SendMessage(g_LiveWindow.m_hWnd, plat::WM_COMMAND, IDM_LIVE_SERVER_INFO, 0);
        }));

        struct KeyBits {
            plat::UINT key;
            std::uint32_t bits;
        } const keys[] = {
            {'1', 0x001},
            {'3', 0x002},
            {'4', 0x004},
            {'6', 0x008},
            {plat::VK_UP, 0x010},
            {plat::VK_DOWN, 0x020},
            {plat::VK_RETURN, 0x040},
            {plat::VK_LEFT, 0x080},
            {plat::VK_RIGHT, 0x100},
        };
        for (const KeyBits& k : keys) {
            SCOPED_TRACE(k.key);
            plat::headless::KeyDown(k.key);
            EXPECT_TRUE(WaitUntil([&] { return s->m_nPtzKeys == k.bits; }, 2000)) << s->m_nPtzKeys;
            plat::headless::KeyUp(k.key);
            EXPECT_TRUE(WaitUntil([&] { return s->m_nPtzKeys == 0; }, 2000));
        }
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

// The first paint with a session fills the window's white background with the frame colour
// once; with no camera to show, that black is all the view shows above the camera box.
TEST(LiveView, FirstPaintFillsTheBackgroundOnce)
{
    LiveViewHarness h;
    sim::VsSimConfig cfg = FourCameras();
    cfg.m_nCameraMask = 0;
    sim::VideoServerSim server(cfg);
    ASSERT_TRUE(h.PointAt(server.Start()));
    g_bFirstPaint = 1;
    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        EXPECT_TRUE(WaitUntil(
            [] {
                bool cleared = false;
                (void)OnUi([&] { cleared = g_bFirstPaint == 0; });
                return cleared;
            },
            5000))
            << "no first paint";
        std::vector<std::uint32_t> screen;
        ASSERT_TRUE(OnUi([&] { plat::ComposeScreen(screen); }));
        int white = 0;
        int black = 0;
        for (int y = kClientTop; y < kClientTop + 248; ++y)
            for (int x = 0; x < 240; ++x) {
                const std::uint32_t p =
                    screen[static_cast<size_t>(y) * plat::kScreenWidth + static_cast<size_t>(x)];
                white += p == 0xFFFFFFu;
                black += p == 0;
            }
        EXPECT_EQ(white, 0);
        EXPECT_EQ(black, 240 * 248);
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

// A network that never comes up is asked for twice, each time for six passes of two queries,
// before the user is told.
TEST(LiveView, NetworkIsTriedTwiceBeforeItIsUnavailable)
{
    LiveViewHarness h;
    sim::VideoServerSim server(FourCameras());
    ASSERT_TRUE(h.PointAt(server.Start()));
    plat::SetConnectionTestMode({false, plat::ConnectionStatus::Waiting, 0});
    ASSERT_TRUE(h.Run([&] {
        plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
        plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
        // Two attempts of six 2-second passes, at the time scale of the run.
        const auto attempts =
            std::chrono::duration_cast<std::chrono::milliseconds>(ScaledLength(2 * 6 * 2000));
        ASSERT_TRUE(WaitUntil([] { return !plat::headless::MessageBoxText().empty(); },
                              static_cast<int>(attempts.count()) + 20000));
        EXPECT_EQ(plat::headless::MessageBoxText(), u"Network Unavailable");
        plat::headless::Key(plat::VK_RETURN);
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
    const plat::ConnectionTestCounts counted = plat::ConnectionTestCounted();
    plat::ClearConnectionTestMode();
    EXPECT_EQ(counted.m_nRequests, 2u);
    EXPECT_EQ(counted.m_nQueries, 24u);
    EXPECT_EQ(server.Count(sim::VsEvent::Connection), 0);
}

// "Stop" pressed twice while the window thread is still busy: the second press belonged to the
// Live View window, so it is dropped with it and never reaches the main window's "Exit".
TEST(LiveView, StopPressedTwiceLeavesTheMainWindowOpen)
{
    LiveViewHarness h;
    sim::VideoServerSim server(FourCameras());
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        ASSERT_TRUE(server.WaitFor(sim::VsEvent::Frame, 2, 5000));
        plat::headless::Call([] { Pause(300); });  // the window thread is busy
        plat::headless::PressSoftKey(0);
        plat::headless::PressSoftKey(0);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        ASSERT_TRUE(WaitUntil([] { return plat::headless::PendingInput() == 0; }, 5000));
        ASSERT_TRUE(OnUi([] {}));  // whatever was queued has been handled
        EXPECT_EQ(plat::headless::TopWindow(), h.MainWindow());
        EXPECT_TRUE(plat::IsWindow(h.MainWindow()));
    }));
}

// The camera box lists only the permitted cameras; its entries map to camera numbers through
// the mask, for the selection request, the dome request and the selected camera alike.
TEST(LiveView, CameraBoxFollowsThePermissionMask)
{
    const std::vector<std::string> names = {"NORTH", "SOUTH", "EAST", "WEST", "GATE", "YARD"};
    struct Step {
        plat::UINT command;
        std::uint32_t mask;  // asked of the server
        int camera;
    };
    struct Case {
        std::uint32_t permitted;
        int entries;
        std::vector<Step> steps;
    } const cases[] = {
        // Cameras 0, 2 and 5: the third entry is camera 5; the ends hold.
        {0x25,
         3,
         {{IDM_LIVE_NEXT_CAM, 0x04, 2},
          {IDM_LIVE_NEXT_CAM, 0x20, 5},
          {IDM_LIVE_NEXT_CAM, 0x20, 5},
          {IDM_LIVE_PREV_CAM, 0x04, 2}}},
        // No camera: an empty box, and switching asks the server nothing.
        {0, 0, {{IDM_LIVE_NEXT_CAM, 0, 0}, {IDM_LIVE_PREV_CAM, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permitted);
        LiveViewHarness h;
        sim::VsSimConfig cfg = FourCameras();
        cfg.m_Cameras.clear();
        for (const std::string& name : names) cfg.m_Cameras.emplace_back(name);
        cfg.m_nCameraMask = c.permitted;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        ASSERT_TRUE(h.PointAt(server.Start()));

        ASSERT_TRUE(h.Run([&] {
            ASSERT_TRUE(OpenLiveView());
            LiveSession* s = CurrentSession();
            plat::LRESULT count = -1;
            ASSERT_TRUE(OnUi([&] {
                count = plat::SendMessage(g_LiveWindow.m_hCameraCombo, plat::CB_GETCOUNT, 0, 0);
            }));
            EXPECT_EQ(count, c.entries);
            if (c.entries) {
                ASSERT_TRUE(InstallFrameHook(s));
            }
            for (const Step& step : c.steps) {
                const size_t selects = server.SelectedMasks().size();
                const size_t domes = server.DomeRequests().size();
                plat::headless::ChooseMenuItem(step.command);
                if (!c.entries) {
                    // The command has run once a later call on the window thread has.
                    ASSERT_TRUE(OnUi([] {}));
                    EXPECT_EQ(server.SelectedMasks().size(), selects);
                    continue;
                }
                // Failures go on to "Stop", so the next case starts from the main window.
                EXPECT_TRUE(
                    WaitUntil([&] { return server.SelectedMasks().size() > selects; }, 5000));
                EXPECT_EQ(server.SelectedCameraMask(), step.mask);
                EXPECT_EQ(s->m_nSelCamera, step.camera);
                EXPECT_TRUE(WaitUntil([&] { return server.DomeRequests().size() > domes; }, 5000));
                EXPECT_EQ(server.DomeRequests().back(), static_cast<std::uint32_t>(step.camera));
                EXPECT_TRUE(WaitForFrames(12, 3000));
                EXPECT_EQ(NearestLabel(CurrentPicture(s), names), step.camera);
            }
            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
        }));
    }
}

TEST(LiveView, CameraWithoutVideoShowsVideoLost)
{
    LiveViewHarness h;
    sim::VsSimConfig cfg = FourCameras();
    cfg.m_Cameras[0].m_bHasVideo = false;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        // The camera's empty frames come twice a second.
        ASSERT_TRUE(server.WaitFor(sim::VsEvent::Frame, 2, 5000));
        EXPECT_TRUE(WaitUntil([] { return ShowsText(u"Video Lost"); }, 5000));
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

TEST(LiveView, UnsupportedPictureSizeStopsTheVideoAndSaysSo)
{
    LiveViewHarness h;
    sim::VsSimConfig cfg = FourCameras();
    cfg.m_Faults.m_nSizeCode = 23;
    sim::VideoServerSim server(cfg);
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        // The first selection shows camera 0; the window then selects no camera at all.
        ASSERT_TRUE(WaitUntil([&] { return server.SelectedMasks().size() >= 2; }, 5000));
        EXPECT_EQ(server.SelectedCameraMask(), 0u);
        EXPECT_TRUE(WaitUntil([] { return ShowsText(u"Error!! Please Setup Resolution"); }, 5000));
        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

TEST(LiveView, CutConnectionShowsDisconnectOnceAndCloses)
{
    LiveViewHarness h;
    sim::VideoServerSim server(FourCameras());
    const orvela::test::SequenceCheck sequenceCheck(server);
    ASSERT_TRUE(h.PointAt(server.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(server.WaitFor(sim::VsEvent::Frame, 5, 5000));
        // Both stream threads see the cut and both post their notice.
        server.CloseConnections(sim::VsRole::Any);
        ASSERT_TRUE(
            WaitUntil([] { return plat::headless::MessageBoxText() == u"Disconnect"; }, 5000));
        // While the box is up the session stays; both readers have posted once they ended.
        ASSERT_TRUE(WaitUntil(
            [s] {
                return s->m_VsChannels.m_hStaThread.Wait(0) &&
                       s->m_VsChannels.m_hDataThread.Wait(0);
            },
            5000));
        plat::headless::Key(plat::VK_RETURN);
        ASSERT_TRUE(WaitUntil([] { return plat::headless::MessageBoxText().empty(); }, 5000));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return plat::headless::TopWindow() == h.MainWindow() ||
                       !plat::headless::MessageBoxText().empty();
            },
            15000));
        EXPECT_EQ(plat::headless::MessageBoxText(), u"") << "a second box";
        EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
    }));
}

// Each failure to connect tells the user why and returns to the main window; a server that
// never finishes the connect does so within the session's bound.
TEST(LiveView, ConnectFailuresShowTheirMessageAndClose)
{
    struct Case {
        const char* name;
        std::u16string user;
        std::u16string password;
        sim::VsFaults faults;
        bool closedPort;
        bool noNetwork;
        std::u16string message;
        std::u16string host = u"127.0.0.1";
    };
    constexpr std::uint32_t kBoundMs = 1500;
    setenv("ORVELA_CONNECT_TIMEOUT_MS", std::to_string(kBoundMs).c_str(), 1);
    sim::VsFaults silent;
    silent.m_Pacing = sim::VsPacing::SilentAfterIdentify;
    sim::VsFaults tooManyClients;
    tooManyClients.m_nLoginResult = 0xF0000002;
    sim::VsFaults refusalSync;
    refusalSync.m_nTooManyUsersFrom = 1;
    sim::VsFaults refusedOther;
    refusedOther.m_nLoginResult = 0xF0000003;
    const Case cases[] = {
        {"closed port", u"admin", u"secret", {}, true, false, u"Connect Failed"},
        {"wrong password",
         u"admin",
         u"wrong",
         {},
         false,
         false,
         u"Name Or Password Error, Re-Connect Again"},
        {"third refusal code", u"admin", u"secret", refusedOther, false, false,
         u"Name Or Password Error, Re-Connect Again"},
        {"too many clients", u"admin", u"secret", tooManyClients, false, false, u"Too Many Users"},
        {"refusal sync", u"admin", u"secret", refusalSync, false, false, u"Too Many Users"},
        {"no network", u"admin", u"secret", {}, false, true, u"Network Unavailable"},
        {"silent server", u"admin", u"secret", silent, false, false, u"Connect Failed"},
        // The reserved .invalid domain never resolves.
        {"unknown host",
         u"admin",
         u"secret",
         {},
         false,
         false,
         u"Connect Failed",
         u"no-such-server.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveViewHarness h;
        sim::VsSimConfig cfg = FourCameras();
        cfg.m_Faults = c.faults;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        int port = server.Start();
        ASSERT_GT(port, 0);
        if (c.closedPort) server.Stop();
        if (c.noNetwork) plat::SetConnectionTestMode({true, plat::ConnectionStatus::Connected, 0});
        h.WriteLiveSettings(port, c.user, c.password, u"snapshot", c.host);

        ASSERT_TRUE(h.Run([&] {
            plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
            plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
            const std::uint32_t start = plat::GetTickCount();
            ASSERT_TRUE(WaitUntil([] { return !plat::headless::MessageBoxText().empty(); }, 20000));
            EXPECT_LT(plat::GetTickCount() - start, kBoundMs + 3000) << "later than the bound";
            EXPECT_EQ(plat::headless::MessageBoxText(), c.message);
            plat::headless::Key(plat::VK_RETURN);
            EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
        }));
        if (c.noNetwork) {
            EXPECT_EQ(server.Count(sim::VsEvent::Connection), 0) << "no socket opened";
        }
        plat::ClearConnectionTestMode();
    }
    unsetenv("ORVELA_CONNECT_TIMEOUT_MS");
}

}  // namespace
}  // namespace orvela::test

// The playback window end to end on the headless GUI against the recording-server simulator:
// the list, paging by menu and keys, the camera menu, play and stop, and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/PlaybackWindow.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/ConnectionManager.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "sim/playback/PlaybackSim.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

// The simulator is given this one, while the settings files below carry the same text as a UTF-16
// literal; a change to one needs the other, or the login no longer matches.
constexpr const char* kPassword = "pb-secret";

TEST(PlaybackRowText, PrintsTimeAndDay)
{
    // start is a number made of the day of the month and hhmmss: 17093015 is day 17 at 09:30:15.
    // On day 1 there is no leading zero, so 1093015 has seven digits. The printed date comes from
    // day.
    struct Case {
        uint32_t start, day;
        const char16_t* text;
    };
    const Case cases[] = {
        {17093015, 20070117, u"09:30:15 2007/01/17"},
        {1093015, 20070101, u"09:30:15 2007/01/01"},  // a single-digit day: the last six digits
        {31235959, 19991231, u"23:59:59 1999/12/31"},
    };
    for (const Case& c : cases) {
        char16_t text[kRowTextRoom];
        RecordRowText(c.start, c.day, text);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

// Each test drives the window from a script given to m_Harness.Run and looks at it through the
// static helpers, which hop to the UI thread by OnUi with a time limit. The getters ignore whether
// the hop succeeded: if it did not run, they return their starting value, such as nullptr, false
// or -2, which a WaitUntil simply polls again. An ASSERT inside a script or a helper leaves only
// that function, not the whole test.
class PlaybackWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the port is known only once the simulator has started, and the
        // settings file that names it must be there before a script opens the window.
        m_Sim = std::make_unique<sim::PlaybackSim>(sim::RpbDemoConfig(kPassword));
        m_nPort = m_Sim->Start();
        ASSERT_GT(m_nPort, 0);
        const std::string port = std::to_string(m_nPort);
        ASSERT_TRUE(WriteSettingsFile(1, u"127.0.0.1", std::u16string(port.begin(), port.end()),
                                      u"admin", u"pb-secret", u"snapshot"));
    }

    // "Rpb" (or "Rpb with time"), then the server choice; true once the first page and the
    // camera names are in.
    static bool Open(plat::UINT type = IDM_TYPE_RPB, plat::UINT server = IDM_RPB_TESMO_DVR)
    {
        plat::headless::ChooseMenuItem(type);
        plat::headless::ChooseMenuItem(server);
        return WaitUntil([] { return View() != nullptr && Loaded(); }, 20000);
    }
    static PlaybackView* View()
    {
        PlaybackView* v = nullptr;
        (void)OnUi([&] { v = g_pPlaybackView; }, 2000);
        return v;
    }
    static bool Loaded()
    {
        // Tested again in the same trip to the UI thread, since the window may have closed after
        // an earlier View().
        bool loaded = false;
        (void)OnUi([&] { loaded = g_pPlaybackView && g_pPlaybackView->NamesLoaded(); }, 2000);
        return loaded;
    }
    static std::vector<std::u16string> Rows()
    {
        std::vector<std::u16string> rows;
        (void)OnUi([&] {
            // The whole list is read in one trip, so no page change can come between the rows.
            const plat::HWND list = g_pPlaybackView->ListBox();
            const int n = static_cast<int>(plat::SendMessage(list, plat::LB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                char16_t text[64] = {};
                (void)plat::ListBoxGetText(list, i, text, 64);
                rows.emplace_back(text);
            }
        });
        return rows;
    }
    static int Selection()
    {
        // Differs from the -1 that LB_GETCURSEL returns when no row is selected.
        int sel = -2;
        (void)OnUi([&] {
            sel = static_cast<int>(
                plat::SendMessage(g_pPlaybackView->ListBox(), plat::LB_GETCURSEL, 0, 0));
        });
        return sel;
    }
    static void Select(int row)
    {
        (void)OnUi([&] {
            (void)plat::SendMessage(g_pPlaybackView->ListBox(), plat::LB_SETCURSEL,
                                    static_cast<plat::WPARAM>(row), 0);
        });
    }
    // One query of the dialog manager for a key (a press makes two).
    static void KeyQuery(plat::UINT vk)
    {
        // The window acts on the key inside this query, paging included: the tests read the rows
        // straight after it without waiting. The call can therefore take longer than a getter's,
        // and its limit is larger.
        ASSERT_TRUE(OnUi(
            [vk] {
                (void)plat::SendMessage(g_pPlaybackView->Window(), plat::WM_GETDLGCODE, vk, 0);
            },
            30000));
    }
    static void Command(plat::UINT id)
    {
        // Sent straight to the window, so the command has been handled when this returns and no
        // menu has to be open.
        ASSERT_TRUE(OnUi(
            [id] { (void)plat::SendMessage(g_pPlaybackView->Window(), plat::WM_COMMAND, id, 0); },
            30000));
    }
    static plat::HMENU ControlMenu()
    {
        plat::HMENU menu;
        (void)OnUi([&] {
            const plat::LRESULT m = plat::SendMessage(
                plat::SHFindMenuBar(g_pPlaybackView->Window()), plat::SHCMBM_GETSUBMENU, 0,
                static_cast<plat::LPARAM>(IDM_RPB_CONTROL));
            // Tests fetch this handle once and keep using it while Play and Stop change the items
            // inside the menu.
            menu = plat::HMENU(static_cast<uint32_t>(m));
        });
        return menu;
    }
    // The text of the item with this id in the menu, or "-" when there is none.
    static std::u16string ItemText(plat::HMENU menu, plat::UINT id)
    {
        char16_t text[96] = {};
        plat::MENUITEMINFO info;
        info.fMask = plat::MIIM_TYPE;
        info.dwTypeData = text;
        info.cch = 96;
        if (!plat::GetMenuItemInfo(menu, id, 0, &info)) return u"-";
        return text;
    }
    static bool ListVisible()
    {
        bool shown = false;
        (void)OnUi([&] {
            shown =
                g_pPlaybackView->ListVisible() && plat::IsWindowVisible(g_pPlaybackView->ListBox());
        });
        return shown;
    }
    static uint32_t Frames()
    {
        uint32_t n = 0;
        (void)OnUi([&] { n = g_pPlaybackView->Context().FrameCounter(); });
        return n;
    }
    // The display image under RpbMutex: no frame is decoded meanwhile.
    static std::vector<uint8_t> Picture(int* width = nullptr, int* height = nullptr)
    {
        PlaybackView* v = View();
        // Held until the return value has been built, so the copy is of one whole picture.
        plat::MutexLock lock(v->Context().m_hRpbMutex);
        plat::BITMAP bm{};
        if (plat::GetObject(v->Presentation().DisplayImage(), &bm) == 0 || !bm.bmBits) return {};
        if (width) *width = bm.bmWidth;
        if (height) *height = bm.bmHeight;
        const auto* p = static_cast<const uint8_t*>(bm.bmBits);
        return {p, p + size_t(bm.bmWidthBytes) * size_t(bm.bmHeight)};
    }
    void Close()
    {
        // Exit ends with a "Disconnect" message box, which Return dismisses; only then does the
        // main window come to the top again. The window's global pointer must be null by that
        // time. It works while a recording is playing as well.
        plat::headless::ChooseMenuItem(IDM_RPB_EXIT);
        EXPECT_TRUE(
            WaitUntil([] { return plat::headless::MessageBoxText() == u"Disconnect"; }, 15000));
        plat::headless::Key(plat::VK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return plat::headless::TopWindow() == m_Harness.MainWindow(); },
                              15000));
        EXPECT_EQ(View(), nullptr);
    }

    LiveViewHarness m_Harness;
    std::unique_ptr<sim::PlaybackSim> m_Sim;
    int m_nPort = 0;
};

// The simulator's newest full page, newest first: five recordings a day, from 08:30:15 to 16:30:15
// two hours apart, for the 17th and 16th. The 15th makes up the five rows of the page before.
const std::vector<std::u16string> kNewestTen = {
    u"16:30:15 2007/01/17", u"14:30:15 2007/01/17", u"12:30:15 2007/01/17", u"10:30:15 2007/01/17",
    u"08:30:15 2007/01/17", u"16:30:15 2007/01/16", u"14:30:15 2007/01/16", u"12:30:15 2007/01/16",
    u"10:30:15 2007/01/16", u"08:30:15 2007/01/16"};

TEST_F(PlaybackWindowTest, ListsPagesByKeysAndNamesTheCameras)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        ASSERT_TRUE(Open());
        EXPECT_EQ(Rows(), kNewestTen);
        EXPECT_EQ(m_Sim->Events().m_nLogins, 1);

        // Names from the server; an empty name loses its item.
        const plat::HMENU control = ControlMenu();
        // Camera ids count from 1 above the base: camera 1 is base + 1 and camera 16 is base + 16.
        EXPECT_EQ(ItemText(control, IDM_RPB_CAMERA_BASE + 1), u"Entrance");
        EXPECT_EQ(ItemText(control, IDM_RPB_CAMERA_BASE + 2), u"Lobby");
        EXPECT_EQ(ItemText(control, IDM_RPB_CAMERA_BASE + 3), u"-");
        EXPECT_EQ(ItemText(control, IDM_RPB_CAMERA_BASE + 6), u"-");
        EXPECT_EQ(ItemText(control, IDM_RPB_CAMERA_BASE + 16), u"Back Door");

        // One Left query only selects row 0; the second of the press pages back once.
        Select(4);
        KeyQuery(plat::VK_LEFT);
        EXPECT_EQ(Rows(), kNewestTen);
        EXPECT_EQ(Selection(), 0);
        KeyQuery(plat::VK_LEFT);
        const std::vector<std::u16string> day15 = {u"16:30:15 2007/01/15", u"14:30:15 2007/01/15",
                                                   u"12:30:15 2007/01/15", u"10:30:15 2007/01/15",
                                                   u"08:30:15 2007/01/15"};
        EXPECT_EQ(Rows(), day15);
        EXPECT_EQ(Selection(), 0);
        // Two Right queries page forward once: the ten after the oldest shown.
        KeyQuery(plat::VK_RIGHT);
        EXPECT_EQ(Rows(), day15);
        KeyQuery(plat::VK_RIGHT);
        const std::vector<std::u16string> next = Rows();
        EXPECT_EQ(next, kNewestTen);
        EXPECT_EQ(Selection(), 0);

        // Up on row 0 goes to the last row, Down on the last to row 0; each on its press's
        // second query.
        KeyQuery(plat::VK_UP);
        EXPECT_EQ(Selection(), 0);
        KeyQuery(plat::VK_UP);
        EXPECT_EQ(Selection(), 9);
        // Away from the ends a press moves by one row: 9 to 8 here and back to 9 below, before the
        // next Down wraps to 0.
        KeyQuery(plat::VK_UP);
        KeyQuery(plat::VK_UP);
        EXPECT_EQ(Selection(), 8);
        KeyQuery(plat::VK_DOWN);
        KeyQuery(plat::VK_DOWN);
        EXPECT_EQ(Selection(), 9);
        KeyQuery(plat::VK_DOWN);
        KeyQuery(plat::VK_DOWN);
        EXPECT_EQ(Selection(), 0);
        Select(-1);
        KeyQuery(plat::VK_DOWN);
        KeyQuery(plat::VK_DOWN);
        EXPECT_EQ(Selection(), 0);

        // The menu pages as the keys do.
        plat::headless::ChooseMenuItem(IDM_RPB_PREV);
        // Five rows are enough to know the page of the 15th from the ten shown before; the menu
        // choice is polled for, unlike the key queries.
        EXPECT_TRUE(WaitUntil([] { return Rows().size() == 5; }, 15000));
        Close();
    }));
}

TEST_F(PlaybackWindowTest, PlayWithoutARowSendsNothing)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        ASSERT_TRUE(Open());
        Select(-1);
        Command(IDM_RPB_PLAY);
        // Nothing happening cannot be waited for, so a wrong request gets this long to reach the
        // simulator before its events are read.
        Pause(300);
        EXPECT_TRUE(m_Sim->Events().m_OpenedFiles.empty());
        EXPECT_TRUE(m_Sim->Events().m_Batches.empty());
        EXPECT_TRUE(ListVisible());
        EXPECT_EQ(Rows(), kNewestTen);
        // The item turns into "Stop" all the same, and back.
        const plat::HMENU control = ControlMenu();
        EXPECT_EQ(ItemText(control, IDM_RPB_STOP), u"Stop");
        Command(IDM_RPB_STOP);
        EXPECT_EQ(ItemText(control, IDM_RPB_PLAY), u"Play");
        // Play and Stop are one item that changes its id with its text, so after Stop a lookup by
        // the old id finds nothing.
        EXPECT_EQ(ItemText(control, IDM_RPB_STOP), u"-");
        Close();
    }));
}

TEST_F(PlaybackWindowTest, PlaysStopsAndEndsByItself)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        ASSERT_TRUE(Open());
        const plat::HMENU control = ControlMenu();

        // Row 2: 720 x 288, shown with doubled rows.
        Select(2);
        plat::headless::ChooseMenuItem(IDM_RPB_PLAY);
        ASSERT_TRUE(WaitUntil([] { return Frames() >= 3; }, 15000));
        EXPECT_FALSE(ListVisible());
        EXPECT_EQ(ItemText(control, IDM_RPB_STOP), u"Stop");
        int width = 0, height = 0;
        const std::vector<uint8_t> first = Picture(&width, &height);
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 576);
        ASSERT_FALSE(first.empty());
        // Rows can be stepped over by width * 3 because 720 * 3 = 2160 is a multiple of 4, so the
        // bitmap has no padding at the row ends.
        const size_t stride = size_t(width) * 3;
        int doubled = 0;
        // Pairs row 0 with 1, 2 with 3 and so on; of the 576 rows all 288 pairs must match.
        for (int y = 0; y < height; y += 2)
            doubled += std::memcmp(&first[size_t(y) * stride], &first[size_t(y + 1) * stride],
                                   stride) == 0;
        EXPECT_EQ(doubled, height / 2);
        const uint32_t at = Frames();
        ASSERT_TRUE(WaitUntil([&] { return Frames() >= at + 3; }, 15000));
        EXPECT_NE(Picture(), first) << "the picture changes as frames arrive";
        // The screen shows the picture, not the window background.
        std::vector<uint32_t> screen;
        plat::ComposeScreen(screen);
        int painted = 0;
        // Samples one column, x = 120, over 240 rows; more than 20 pixels must differ from the
        // white background.
        for (int y = 40; y < 280; ++y)
            painted += screen[size_t(y) * plat::kScreenWidth + 120] != 0xFFFFFF;
        EXPECT_GT(painted, 20);

        // Stop brings the list back and the item reads "Play".
        plat::headless::ChooseMenuItem(IDM_RPB_STOP);
        EXPECT_TRUE(WaitUntil([] { return ListVisible(); }, 5000));
        EXPECT_EQ(ItemText(control, IDM_RPB_PLAY), u"Play");
        // Lets a frame that was already on its way be counted before the number is taken; after
        // that the count must stand still.
        Pause(200);
        const uint32_t stopped = Frames();
        Pause(300);
        EXPECT_EQ(Frames(), stopped) << "no frame after Stop";

        // Row 3: 360 wide, cut to 352.
        Select(3);
        plat::headless::ChooseMenuItem(IDM_RPB_PLAY);
        ASSERT_TRUE(WaitUntil([] { return Frames() >= 2; }, 15000));
        (void)Picture(&width, &height);
        EXPECT_EQ(width, 352);
        EXPECT_EQ(height, 288);
        // Row 0 (176 x 144, 50 frames): it ends by itself and the list comes back.
        Select(0);
        // Row 3 is still playing, so it is stopped before row 0 can be played. Row 0 was selected
        // while the list was hidden and has to stay selected through the Stop.
        plat::headless::ChooseMenuItem(IDM_RPB_STOP);
        plat::headless::ChooseMenuItem(IDM_RPB_PLAY);
        ASSERT_TRUE(WaitUntil([] { return Frames() >= 50; }, 20000));
        EXPECT_TRUE(WaitUntil([] { return ListVisible(); }, 10000));
        EXPECT_TRUE(WaitUntil([&] { return ItemText(control, IDM_RPB_PLAY) == u"Play"; }, 5000));
        EXPECT_EQ(Rows(), kNewestTen);
        Close();
    }));
}

TEST_F(PlaybackWindowTest, ChangesCameraAndClosesWhilePlaying)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        // Taken in the script, with the simulator running, so that only threads the window adds
        // are over the count.
        const int before = ThreadCount();  // this script's thread, the simulator's listener
        ASSERT_TRUE(Open(IDM_TYPE_RPB, IDM_RPB_TESMO_VIDEO_SERVER));
        EXPECT_EQ(Rows(), kNewestTen);
        plat::headless::ChooseMenuItem(IDM_RPB_CAMERA_BASE + 2);
        // Its day list has a 0 after the first day, which ends the list there.
        EXPECT_TRUE(WaitUntil([] { return Rows().size() == 1; }, 15000));
        EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"09:30:00 2007/01/16"}));
        Select(0);
        plat::headless::ChooseMenuItem(IDM_RPB_PLAY);
        ASSERT_TRUE(WaitUntil([] { return Frames() >= 2; }, 15000));
        // Closing while it plays stops the worker, which says so, and leaves no thread.
        Close();
        // Threads may take a moment to end after the window has gone, so the count is polled;
        // fewer than before is fine too.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 10000))
            << ThreadCount() << " threads, " << before << " before";
    }));
}

TEST_F(PlaybackWindowTest, WithTimeStartsAtTheChosenTime)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        plat::headless::ChooseMenuItem(IDM_TYPE_RPB_WITH_TIME);
        plat::headless::Call([] {
            const plat::HWND dlg = plat::headless::TopWindow();
            // Minutes and seconds stay 0, so both controls get 2007/01/16 11:00:00.
            plat::SystemTime date{};
            date.wYear = 2007;
            date.wMonth = 1;
            date.wDay = 16;
            date.wHour = 11;
            (void)plat::SendMessage(plat::GetDlgItem(dlg, IDC_DATE), plat::DTM_SETSYSTEMTIME,
                                    plat::GDT_VALID, reinterpret_cast<plat::LPARAM>(&date));
            (void)plat::SendMessage(plat::GetDlgItem(dlg, IDC_TIME), plat::DTM_SETSYSTEMTIME,
                                    plat::GDT_VALID, reinterpret_cast<plat::LPARAM>(&date));
        });
        plat::headless::ChooseMenuItem(IDM_RPB_TESMO_DVR);
        ASSERT_TRUE(WaitUntil([] { return View() != nullptr && Loaded(); }, 20000));
        const std::vector<std::u16string> rows = Rows();
        // From 11:00 on the 16th, its 08:30 and 10:30 recordings drop out: 3 are left of that day
        // and 5 of the 17th, 8 in all. Comparing sets leaves the order of the rows unchecked.
        EXPECT_EQ(std::set<std::u16string>(rows.begin(), rows.end()),
                  (std::set<std::u16string>{u"12:30:15 2007/01/16", u"14:30:15 2007/01/16",
                                            u"16:30:15 2007/01/16", u"08:30:15 2007/01/17",
                                            u"10:30:15 2007/01/17", u"12:30:15 2007/01/17",
                                            u"14:30:15 2007/01/17", u"16:30:15 2007/01/17"}));
        Close();
    }));
}

const std::vector<std::u16string> kDay15 = {u"16:30:15 2007/01/15", u"14:30:15 2007/01/15",
                                           u"12:30:15 2007/01/15", u"10:30:15 2007/01/15",
                                           u"08:30:15 2007/01/15"};

// Keys and commands given while the camera names are still on their way are carried out
// once they are in, in their order.
TEST_F(PlaybackWindowTest, PressesBeforeTheCameraNamesAreKept)
{
    sim::RpbSimFaults slow;
    slow.m_Step = sim::RpbSimStep::CameraInfo;
    slow.m_nOccurrence = 0;
    slow.m_Misbehave = sim::RpbSimMisbehave::Delay;
    slow.m_nPaceMs = 100;
    m_Sim->SetFaults(slow);
    ASSERT_TRUE(m_Harness.Run([&] {
        plat::headless::ChooseMenuItem(IDM_TYPE_RPB);
        plat::headless::ChooseMenuItem(IDM_RPB_TESMO_DVR);
        ASSERT_TRUE(WaitUntil([] { return View() != nullptr; }, 20000));
        // One Left press pages back, one Down press then selects the row below row 0; Prev
        // pages back once more, past the oldest: the rows stay.
        KeyQuery(plat::VK_LEFT);
        KeyQuery(plat::VK_LEFT);
        KeyQuery(plat::VK_DOWN);
        KeyQuery(plat::VK_DOWN);
        Command(IDM_RPB_PREV);
        EXPECT_FALSE(Loaded()) << "the presses came before the names";
        ASSERT_TRUE(WaitUntil([] { return Loaded(); }, 30000));
        EXPECT_TRUE(WaitUntil([] { return Rows() == kDay15; }, 15000));
        EXPECT_EQ(Selection(), 1);
        EXPECT_EQ(m_Sim->Events().m_DayRequests.size(), 3u) << "every day listed once";
        m_Sim->SetFaults({});
        Close();
    }));
}

// The arrow keys' toggles outlive the window: a press's first query in one window and its
// second in the next page back once.
TEST_F(PlaybackWindowTest, ArrowKeyTogglesAreKeptFromOneWindowToTheNext)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        ASSERT_TRUE(Open());
        KeyQuery(plat::VK_LEFT);
        EXPECT_EQ(Rows(), kNewestTen);
        Close();
        ASSERT_TRUE(Open());
        EXPECT_EQ(Rows(), kNewestTen);
        KeyQuery(plat::VK_LEFT);
        EXPECT_EQ(Rows(), kDay15);
        Close();
    }));
}

// The list keeps the template's place but fits the 240-pixel screen, with its right margin
// as wide as its left one.
TEST_F(PlaybackWindowTest, RecordListFitsOnTheScreen)
{
    ASSERT_TRUE(m_Harness.Run([&] {
        ASSERT_TRUE(Open());
        plat::RECT dialog{}, list{};
        (void)OnUi([&] {
            (void)plat::GetWindowRect(g_pPlaybackView->Window(), &dialog);
            (void)plat::GetWindowRect(g_pPlaybackView->ListBox(), &list);
        });
        EXPECT_EQ(dialog.right - dialog.left, plat::kScreenWidth);
        plat::RECT units{7, 7, 7 + 101, 7 + 86};
        (void)plat::MapDialogRect({}, &units);
        EXPECT_EQ(list.left - dialog.left, units.left);
        EXPECT_EQ(list.top - dialog.top, units.top);
        EXPECT_EQ(list.bottom - list.top, units.bottom - units.top);
        EXPECT_EQ(dialog.right - list.right, units.left);
        EXPECT_LE(list.right, plat::kScreenWidth);
        Close();
    }));
}

// Without a network the window says so and closes before it connects; a server that is not
// there closes it without a message. The settings are saved once a start was tried.
TEST_F(PlaybackWindowTest, FailedStartsClose)
{
    const std::string file = plat::HostPath(SettingsFilePath(1));
    // remove returns true only when there was a file, so this also confirms that SetUp wrote one.
    // With it gone, the file's absence at the end of the first part proves that no settings were
    // saved.
    ASSERT_TRUE(std::filesystem::remove(file));
    plat::SetConnectionTestMode({true, plat::ConnectionStatus::Connected, 0});
    ASSERT_TRUE(m_Harness.Run([&] {
        plat::headless::ChooseMenuItem(IDM_TYPE_RPB);
        plat::headless::TypeText(u"127.0.0.1");
        plat::headless::ChooseMenuItem(IDM_RPB_TESMO_DVR);
        ASSERT_TRUE(WaitUntil(
            [] { return plat::headless::MessageBoxText() == u"Network Unavailable"; }, 10000));
        plat::headless::Key(plat::VK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return plat::headless::TopWindow() == m_Harness.MainWindow(); },
                              10000));
        EXPECT_FALSE(std::filesystem::exists(file));
    }));
    // The mode outlives the script and would make the second part fail for want of a network.
    plat::ClearConnectionTestMode();
    // Nothing listens on m_nPort from here on, though the number is kept for the settings.
    m_Sim->Stop();
    const std::string port = std::to_string(m_nPort);
    ASSERT_TRUE(WriteSettingsFile(1, u"127.0.0.1", std::u16string(port.begin(), port.end()),
                                  u"admin", u"pb-secret", u""));
    ASSERT_TRUE(std::filesystem::remove(file));
    // Clears what the first part left in memory, then gives only a host and a port.
    ConnectSettings = tConnectSettings{};
    plat::CopyText(ConnectSettings.szHost, u"127.0.0.1");
    plat::CopyText(ConnectSettings.szPort, std::u16string(port.begin(), port.end()));
    ASSERT_TRUE(m_Harness.Run([&] {
        plat::headless::ChooseMenuItem(IDM_TYPE_RPB);
        plat::headless::ChooseMenuItem(IDM_RPB_TESMO_DVR);
        // The file was removed above, so finding it means this start wrote it.
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(file); }, 15000))
            << "saved although the start failed";
        EXPECT_TRUE(WaitUntil([&] { return plat::headless::TopWindow() == m_Harness.MainWindow(); },
                              15000));
        EXPECT_EQ(plat::headless::MessageBoxText(), u"");
        EXPECT_EQ(View(), nullptr);
    }));
}

}  // namespace
}  // namespace orvela::test

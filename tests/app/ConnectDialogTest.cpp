/*
 * Checks the connect dialog for live view and playback through scripted input. A test first queues
 * text, keys, menu items and callbacks; Choose then picks the command in the main window, the
 * queue is worked off in order, and the checks follow once Choose has returned. A Then callback
 * gets the window on top at its turn, which is how a test looks into a dialog that is gone by the
 * time of the checks. What outlives the dialog is read from the shell's global values, the
 * settings files and the credential store.
 */
#include <gtest/gtest.h>

#include <string>

#include "ShellFixture.h"
#include "app/ConnectSettings.h"
#include "app/SettingsFile.h"
#include "platform/credentials/Credentials.h"
#include "platform/gfx/Gfx.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"

namespace orvela {
namespace {

using plat::headless::ChooseMenuItem;
using plat::headless::Key;
using plat::headless::PressSoftKey;
using plat::headless::TypeText;
using test::ItemText;
using test::WindowText;

constexpr char16_t kEscape[] = {27, 0};

// room bounds the search for the terminator, so a completely filled field is not read past its
// end.
std::u16string Field(const char16_t* field, std::size_t room)
{
    return std::u16string(field, plat::TextLength(field, room));
}

// A failed ASSERT leaves this helper only; the calling test is marked as failed but runs on.
void SetPicker(plat::HWND hDlg, int id, const plat::SystemTime& st)
{
    ASSERT_NE(plat::SendMessage(plat::GetDlgItem(hDlg, id), plat::DTM_SETSYSTEMTIME,
                                static_cast<plat::WPARAM>(plat::GDT_VALID),
                                reinterpret_cast<plat::LPARAM>(&st)),
              0);
}

// The result of the message is ignored, so a picker that does not answer yields the struct as
// constructed, and the comparison with the expected date shows it.
plat::SystemTime GetPicker(plat::HWND hDlg, int id)
{
    plat::SystemTime st;
    (void)plat::SendMessage(plat::GetDlgItem(hDlg, id), plat::DTM_GETSYSTEMTIME, 0,
                            reinterpret_cast<plat::LPARAM>(&st));
    return st;
}

// 7 December 2006 14:05:09.
plat::SystemTime Example()
{
    plat::SystemTime st;
    st.wYear = 2006;
    st.wMonth = 12;
    st.wDay = 7;
    st.wHour = 14;
    st.wMinute = 5;
    st.wSecond = 9;
    return st;
}

using ConnectDialogTest = test::ShellFixture;

TEST_F(ConnectDialogTest, EachModeShowsItsCaptionAndGroup)
{
    struct Case {
        plat::UINT command;
        const char16_t* caption;
        bool snapshot, pickers;
    };
    const Case cases[] = {
        {IDM_TYPE_LIVE, u"Live Connect", true, false},
        {IDM_TYPE_RPB, u"Rpb Connect", false, false},
        {IDM_TYPE_RPB_WITH_TIME, u"Rpb Connect", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::ToUtf8(c.caption) + (c.pickers ? " with time" : ""));
        // Starts empty so that a callback that never ran fails the caption check, even in the mode
        // where all the flags are expected to be false.
        std::u16string caption;
        bool snapshot[3] = {};
        bool pickers[4] = {};
        Then([&](plat::HWND dlg) {
            caption = WindowText(dlg);
            int i = 0;
            for (int id : {IDC_SNAPSHOT_LABEL, IDC_PATH_LABEL, IDC_SNAPSHOT_DIR}) {
                // Visibility has to be sampled here, while the dialog is open; the locals captured
                // by reference are still alive because Choose has not returned yet.
                snapshot[i++] = plat::IsWindowVisible(plat::GetDlgItem(dlg, id));
            }
            i = 0;
            for (int id : {IDC_DATE_LABEL, IDC_TIME_LABEL, IDC_DATE, IDC_TIME}) {
                pickers[i++] = plat::IsWindowVisible(plat::GetDlgItem(dlg, id));
            }
        });
        PressSoftKey(0);  // "Cancel" or "Exit"
        Choose(c.command);
        EXPECT_EQ(caption, c.caption);
        for (bool shown : snapshot) EXPECT_EQ(shown, c.snapshot);
        for (bool shown : pickers) EXPECT_EQ(shown, c.pickers);
        EXPECT_EQ(g_bConnectCancelled, 1);
    }
}

// Two ways out of the dialog without a connection. Cancelling sets the cancel flag, while
// connecting without a host leaves it at 0, so the flag alone does not tell whether a view was
// opened. The typed host stays in the settings even after a cancel.
TEST_F(ConnectDialogTest, LiveWithoutConfirmedHostReturnsToTheMainWindow)
{
    struct Case {
        const char* name;
        std::u16string host;
        plat::UINT command;
        int cancelled;
    };
    const Case cases[] = {
        {"cancel with a host", u"cam.local", IDM_CONNECT_CANCEL, 1},
        {"connect with an empty host", u"", IDM_CONNECT_CONNECT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would start with the cancel flag and the host that the
        // first one left behind.
        test::ResetShellState();
        TypeText(c.host);
        ChooseMenuItem(c.command);
        // Runs in the Live View's loop if one wrongly opened.
        std::u16string topAfter;
        Then([&](plat::HWND top) { topAfter = WindowText(top); });
        Choose(IDM_TYPE_LIVE);
        EXPECT_EQ(topAfter, u"Welcome Orvela");
        EXPECT_EQ(g_bConnectCancelled, c.cancelled);
        EXPECT_EQ(Field(ConnectSettings.szHost, kConnectTextRoom), c.host);
    }
}

TEST_F(ConnectDialogTest, ConfirmedHostOpensTheViewAndTheNextDialogIsPrefilled)
{
    TypeText(u"dvr.local");
    // Down moves the focus to the next box, here in the order host, port, user name, password.
    Key(plat::VK_DOWN);
    TypeText(u"8000");
    Key(plat::VK_DOWN);
    TypeText(u"admin");
    Key(plat::VK_DOWN);
    TypeText(u"pw");
    ChooseMenuItem(IDM_RPB_TESMO_VIDEO_SERVER);
    // No such server: the playback window saves its settings and closes by itself.
    Choose(IDM_TYPE_RPB);
    EXPECT_EQ(g_bConnectCancelled, 0);

    // The file keeps no password; the box gets it from the credential store.
    tConnectSettings saved;
    // Index 1 selects the playback file and 0 the live one. The ASSERT matters because the next
    // check reads the struct that this call fills.
    ASSERT_EQ(ReadSettingsFile(1, saved), kSettingsRecordCount);
    EXPECT_EQ(Field(saved.szPassword, kConnectTextRoom), u"");
    EXPECT_EQ(ReadSettingsFile(0, saved), -1);  // the live file is not touched

    // Wipes the settings in memory, so the second dialog can get its texts only from the file and
    // the credential store.
    test::ResetShellState();
    std::u16string boxes[4];
    Then([&](plat::HWND dlg) {
        int i = 0;
        for (int id : {IDC_HOST, IDC_PORT, IDC_USER, IDC_PASSWORD}) boxes[i++] = ItemText(dlg, id);
    });
    // Queued after the callback; the other way round the dialog would be closed before its boxes
    // were read.
    PressSoftKey(0);
    Choose(IDM_TYPE_RPB);
    EXPECT_EQ(boxes[0], u"dvr.local");
    EXPECT_EQ(boxes[1], u"8000");
    EXPECT_EQ(boxes[2], u"admin");
    EXPECT_EQ(boxes[3], u"pw");
    EXPECT_EQ(Field(ConnectSettings.szPassword, kConnectTextRoom), u"pw");
}

TEST_F(ConnectDialogTest, EmptyUserNameIsSavedEmpty)
{
    TypeText(u"dvr.local");
    ChooseMenuItem(IDM_RPB_TESMO_DVR);
    // Comes after the menu command in the queue, so it reaches the playback window that the
    // command opens and not the dialog.
    PressSoftKey(0);  // "Exit" of the playback window
    Choose(IDM_TYPE_RPB);
    const std::vector<std::uint8_t> file = test::ReadBytes(plat::HostPath(SettingsFilePath(1)));
    // After the host record (4 + 2 x 9 bytes) the counts of port, user name and password: 0.
    ASSERT_GE(file.size(), 34u);
    // "dvr.local" has 9 characters of two bytes, so the host record ends at 4 + 18 = 22. Three
    // counts of four bytes follow, up to 34, and the ASSERT on the size keeps this range inside
    // the file.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 22, file.begin() + 34),
              std::vector<std::uint8_t>(12, 0));
    tConnectSettings saved;
    // Old text in the field shows that reading an empty record clears it and does not merely skip
    // it.
    plat::CopyText(saved.szUser, u"stale");
    ASSERT_EQ(ReadSettingsFile(1, saved), kSettingsRecordCount);
    EXPECT_EQ(Field(saved.szUser, kConnectTextRoom), u"");
    EXPECT_EQ(Field(saved.szHost, kConnectTextRoom), u"dvr.local");
}

TEST_F(ConnectDialogTest, OlderFileWithClearPasswordPrefillsThePasswordBox)
{
    test::WriteBytes(plat::HostPath(kLiveSettingsPath), test::HexFixture("OldClearPassword.hex"));
    // Differs from the password in the file, so the check can tell the sources apart: the clear
    // text in the file wins over the stored credential.
    ASSERT_TRUE(plat::StoreCredential(kLiveSettingsPath, u"stored"));
    std::u16string password;
    Then([&](plat::HWND dlg) { password = ItemText(dlg, IDC_PASSWORD); });
    PressSoftKey(0);
    Choose(IDM_TYPE_LIVE);
    EXPECT_EQ(password, u"oldpw");
    EXPECT_EQ(Field(ConnectSettings.szPassword, kConnectTextRoom), u"oldpw");
    EXPECT_EQ(Field(ConnectSettings.szHost, kConnectTextRoom), u"10.1.1.1");
}

TEST_F(ConnectDialogTest, RpbExitGivesTheMainWindowFocusAndARepaint)
{
    // Paint over the welcome text so that only a repaint brings it back.
    plat::HDC hdc = plat::GetDC(m_hMain);
    plat::RECT rc;
    plat::GetClientRect(m_hMain, &rc);
    plat::FillRect(hdc, &rc, plat::GetStockObject(plat::BLACK_BRUSH));
    plat::ReleaseDC(m_hMain, hdc);
    // Searches one row of the screen for pure white. The black fill removed it, so white there
    // after the dialog has closed means the window was painted again.
    const auto whiteOnCentreRow = [] {
        for (int x = 0; x < plat::kScreenWidth; ++x) {
            if (plat::headless::ScreenPixel(x, 160) == plat::RGB(255, 255, 255)) return true;
        }
        return false;
    };
    // Guards the test itself: if white were left at this point, the last check would pass without
    // any repaint.
    ASSERT_FALSE(whiteOnCentreRow());

    std::u16string topAfter;
    TypeText(u"dvr.local");
    PressSoftKey(0);  // "Exit"
    Then([&](plat::HWND top) { topAfter = WindowText(top); });
    Choose(IDM_TYPE_RPB);
    EXPECT_EQ(topAfter, u"Welcome Orvela");
    EXPECT_EQ(g_bConnectCancelled, 1);
    // Leaving the dialog does not reset the mode; it still tells that playback was chosen.
    EXPECT_EQ(g_bPlaybackMode, 1);
    EXPECT_EQ(g_bWithTime, 0);
    EXPECT_EQ(plat::GetFocus(), m_hMain);
    EXPECT_TRUE(whiteOnCentreRow());
}

TEST_F(ConnectDialogTest, EmptiedSnapshotBoxGivesTheDefaultFolderWhileTheBoxStaysEmpty)
{
    std::u16string typed, box;
    // Queued before the text, since typing goes to the focused box and the snapshot box does not
    // have the focus at first.
    Then([](plat::HWND dlg) { plat::SetFocus(plat::GetDlgItem(dlg, IDC_SNAPSHOT_DIR)); });
    TypeText(u"pics");
    // Reads the setting with the dialog still open, which shows that it follows the typing and
    // does not wait for the dialog to close.
    Then([&](plat::HWND) { typed = Field(ConnectSettings.szSnapshotDir, kSnapshotDirRoom); });
    ChooseMenuItem(IDM_CONNECT_CLEAR);
    Then([&](plat::HWND dlg) { box = ItemText(dlg, IDC_SNAPSHOT_DIR); });
    PressSoftKey(0);
    Choose(IDM_TYPE_LIVE);
    EXPECT_EQ(typed, u"pics");
    // The box and the setting part here: the box remains empty for the user, while the setting
    // falls back to a usable folder name.
    EXPECT_EQ(box, u"");
    EXPECT_EQ(Field(ConnectSettings.szSnapshotDir, kSnapshotDirRoom), u"snapshot");
}

TEST_F(ConnectDialogTest, EscapeRemovesTheLastCharacterOfTheFocusedBoxOnly)
{
    // Both boxes are filled, so an Escape that reached the wrong one would be noticed. "8000"
    // becomes "800", and the setting changes with the box.
    std::u16string host, port;
    TypeText(u"abc");
    Key(plat::VK_DOWN);
    TypeText(u"8000");
    TypeText(kEscape);
    Then([&](plat::HWND dlg) {
        host = ItemText(dlg, IDC_HOST);
        port = ItemText(dlg, IDC_PORT);
    });
    PressSoftKey(0);
    Choose(IDM_TYPE_LIVE);
    EXPECT_EQ(host, u"abc");
    EXPECT_EQ(port, u"800");
    EXPECT_EQ(Field(ConnectSettings.szHost, kConnectTextRoom), u"abc");
    EXPECT_EQ(Field(ConnectSettings.szPort, kConnectTextRoom), u"800");
}

// A text longer than any field loses only its last character, not everything past 80 units.
TEST_F(ConnectDialogTest, EscapeOnALongTextKeepsTheRestOfIt)
{
    // 90 units exceed both the 80 named above and the room of the setting. After Escape the box
    // holds 89, of which the setting keeps the first 39.
    const std::u16string longText(90, u'x');
    std::u16string host;
    TypeText(longText);
    TypeText(kEscape);
    Then([&](plat::HWND dlg) { host = ItemText(dlg, IDC_HOST); });
    PressSoftKey(0);
    Choose(IDM_TYPE_LIVE);
    EXPECT_EQ(host, std::u16string(89, u'x'));
    EXPECT_EQ(Field(ConnectSettings.szHost, kConnectTextRoom), std::u16string(39, u'x'));
}

TEST_F(ConnectDialogTest, ClearOnADatePickerChangesNothing)
{
    plat::SystemTime after;
    std::u16string host, caption;
    TypeText(u"h");
    Then([](plat::HWND dlg) {
        // A fixed date in the past, so that a clear which reset the picker to the current day
        // would show. The focus then makes the picker the target of the clear command.
        SetPicker(dlg, IDC_DATE, Example());
        plat::SetFocus(plat::GetDlgItem(dlg, IDC_DATE));
    });
    ChooseMenuItem(IDM_RPB_CLEAR);
    Then([&](plat::HWND dlg) {
        after = GetPicker(dlg, IDC_DATE);
        host = ItemText(dlg, IDC_HOST);
        caption = WindowText(dlg);
    });
    PressSoftKey(0);
    Choose(IDM_TYPE_RPB_WITH_TIME);
    EXPECT_EQ(after.wYear, 2006);
    EXPECT_EQ(after.wMonth, 12);
    EXPECT_EQ(after.wDay, 7);
    EXPECT_EQ(host, u"h");
    EXPECT_EQ(caption, u"Rpb Connect");
}

TEST_F(ConnectDialogTest, RpbWithTimeEncodesThePickersAndTheServerKind)
{
    struct Case {
        plat::UINT command;
        std::int32_t serverType;
    };
    for (const Case& c : {Case{IDM_RPB_TESMO_DVR, kServerTypeDvr},
                          Case{IDM_RPB_TESMO_VIDEO_SERVER, kServerTypeVideoServer}}) {
        SCOPED_TRACE(c.command);
        test::ResetShellState();
        // Overwrites the DVR value set by the reset, so the DVR case passes only if the menu
        // command really stores the kind.
        g_nServerType = 7;
        Then([](plat::HWND dlg) {
            SetPicker(dlg, IDC_DATE, Example());
            SetPicker(dlg, IDC_TIME, Example());
        });
        ChooseMenuItem(c.command);
        Choose(IDM_TYPE_RPB_WITH_TIME);
        // The date is year * 10000 + month * 100 + day: 20060000 + 1200 + 7.
        EXPECT_EQ(g_nSelectedDate, 20061207);
        // The day of the month stands before the clock time: 7 * 1000000 + 14 * 10000 + 5 * 100 +
        // 9 = 7140509.
        EXPECT_EQ(g_nSelectedTime, 7140509);
        EXPECT_EQ(g_nServerType, c.serverType);
        EXPECT_EQ(g_bConnectCancelled, 0);
        EXPECT_EQ(g_bWithTime, 1);
    }
}

}  // namespace
}  // namespace orvela

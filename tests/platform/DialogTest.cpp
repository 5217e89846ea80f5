/*
 * Runs modal dialogs through the headless GUI and checks their results, focus, keyboard input,
 * controls and size. DialogBoxIndirectParam blocks until its dialog ends, so a test queues its
 * keys and calls beforehand, and the dialog's own loop works through them in order. Dialog
 * procedures are lambdas that write what they see into locals of the test, which are compared once
 * the dialog has returned. Some procedures finish the whole check in WM_INITDIALOG and end the
 * dialog there.
 */
#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "platform/kernel/Thread.h"

namespace {

using namespace plat;
using uitest::UiTest;

constexpr UINT WM_TEST_OPEN_INNER = WM_USER + 10;
constexpr UINT WM_TEST_BOX_DONE = WM_USER + 11;

class DialogTest : public UiTest {};

// The item order matters: focus starts on the first box, 1000, and the Down key moves on to the
// password box, 1003.
DialogTemplate SmallDialog(const char16_t* caption)
{
    DialogTemplate t;
    t.caption = caption;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 100;
    t.cy = 80;
    t.items = {
        {1000, WC_EDIT, u"", 26, 2, 67, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
        {1003, WC_EDIT, u"", 26, 16, 67, 12, WS_BORDER | WS_TABSTOP | ES_PASSWORD},
        {1015, DATETIMEPICK_CLASS, u"", 26, 30, 66, 11, WS_TABSTOP},
        {1017, DATETIMEPICK_CLASS, u"", 26, 44, 66, 11, WS_TABSTOP | DTS_TIMEFORMAT},
        {IDC_STATIC, WC_STATIC, u"IP Addr", 2, 4, 25, 8, 0},
    };
    return t;
}

// The end result travels outwards: the inner dialog ends with 1234, and the outer one adds 1 and
// ends with 1235.
TEST_F(DialogTest, NestedModalDialogReturnsItsEndResult)
{
    const HWND main = Track(uitest::MakeWindow(nullptr));
    INT_PTR inner = 0;
    bool ownerDisabledInside = false;
    const DLGPROC innerProc = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            // The main window owns the outer dialog, not this one, so this shows that it stays
            // disabled while a second dialog is nested inside the first.
            ownerDisabledInside = !IsWindowEnabled(main);
            // Posted rather than handled here, so that EndDialog runs from the dialog's message
            // loop after initialisation has finished.
            PostMessage(h, WM_COMMAND, 77, 0);
            return 1;
        }
        if (m == WM_COMMAND && LOWORD(w) == 77) {
            EndDialog(h, 1234);
            return 1;
        }
        return 0;
    };
    const DLGPROC outerProc = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            PostMessage(h, WM_TEST_OPEN_INNER, 0, 0);
            return 1;
        }
        if (m == WM_TEST_OPEN_INNER) {
            // This call runs a second loop inside the outer dialog's procedure and returns only
            // when the inner dialog has ended, so inner is set before the next line uses it.
            inner = DialogBoxIndirectParam(nullptr, SmallDialog(u"Inner"), h, innerProc, 0);
            EndDialog(h, inner + 1);
            return 1;
        }
        return 0;
    };
    const INT_PTR outer =
        DialogBoxIndirectParam(nullptr, SmallDialog(u"Outer"), main, outerProc, 0);
    EXPECT_EQ(inner, 1234);
    EXPECT_EQ(outer, 1235);
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(IsWindowEnabled(main));
}

// The procedure leaves WM_CLOSE to the default handling and never calls EndDialog. The call must
// still return, with 0 as its result.
TEST_F(DialogTest, DestroyingTheDialogEndsItsLoop)
{
    const INT_PTR r = DialogBoxIndirectParam(
        nullptr, SmallDialog(u"Gone"), nullptr,
        [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
            if (m == WM_INITDIALOG) PostMessage(h, WM_CLOSE, 0, 0);
            return 0;
        },
        0);
    EXPECT_EQ(r, 0);
}

// A dead owner gives -1, which differs from the 0 of a destroyed dialog, and the procedure must
// not even see WM_INITDIALOG.
TEST_F(DialogTest, OwnerGoneGetsNoDialog)
{
    const HWND owner = uitest::MakeWindow(nullptr);
    ASSERT_TRUE(DestroyWindow(owner));
    bool initialised = false;
    const INT_PTR r = DialogBoxIndirectParam(
        nullptr, SmallDialog(u"Late"), owner,
        [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
            initialised = initialised || m == WM_INITDIALOG;
            return 0;
        },
        0);
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(initialised);
}

// The worker blocks in MessageBox while the dialog's loop keeps running. The queued call waits for
// the box and presses Enter; the worker then wakes up and posts WM_TEST_BOX_DONE, which ends the
// dialog with 9.
TEST_F(DialogTest, MessageBoxOnWorkerShowsOverModalDialogAndReturnsAfterOk)
{
    Thread worker;
    // Written on the worker and read on the test's thread. The start value -1 cannot be taken for
    // IDOK.
    std::atomic<int> boxResult{-1};
    std::u16string shownText;
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            // The handle is captured by value because it is a parameter of this one call, which
            // returns while the worker is still running.
            EXPECT_TRUE(worker.Start([&, h] {
                boxResult = MessageBox(nullptr, u"Disconnect", nullptr, MB_OK);
                PostMessage(h, WM_TEST_BOX_DONE, 0, 0);
                return 0u;
            }));
            return 1;
        }
        if (m == WM_TEST_BOX_DONE) {
            EndDialog(h, 9);
            return 1;
        }
        return 0;
    };
    // Runs in the dialog's loop: wait for the worker's box, look at it, then press OK.
    headless::Call([&] {
        // RunUntil waits at most 2000 ms, so a box that never appears fails the test here.
        EXPECT_TRUE(headless::RunUntil([] { return !headless::MessageBoxText().empty(); }, 2000));
        shownText = headless::MessageBoxText();
        headless::Key(VK_RETURN);
    });
    const INT_PTR r = DialogBoxIndirectParam(nullptr, SmallDialog(u"Live View"), nullptr, proc, 0);
    // The worker uses locals of this test by reference, so it has to finish before they go out of
    // scope.
    worker.Join();
    EXPECT_EQ(r, 9);
    EXPECT_EQ(boxResult.load(), IDOK);
    EXPECT_EQ(shownText, u"Disconnect");
}

// Follows typed text through the boxes: changes to box 1000 arrive as EN_CHANGE, the password is
// read at the end, and Escape arrives as a character at the dialog itself.
TEST_F(DialogTest, EditBoxesReportChangesAndTypingAndEscapeReachTheDialog)
{
    std::vector<std::u16string> hostChanges;
    std::vector<WPARAM> dialogChars;
    std::u16string password;
    HWND passwordBox;
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            passwordBox = GetDlgItem(h, 1003);
            SetDlgItemText(h, 1000, u"10.0.0.");  // setting the text reports a change too
            return 1;
        }
        // For a control's notification the high word of w holds the code and the low word the
        // control's id.
        if (m == WM_COMMAND && HIWORD(w) == EN_CHANGE && LOWORD(w) == 1000) {
            char16_t buf[40];
            GetDlgItemText(h, 1000, buf, 40);
            hostChanges.emplace_back(buf);
            return 1;
        }
        // Characters typed into the edit boxes do not arrive here; the expected list holds just
        // 27, the Escape key.
        if (m == WM_CHAR) {
            dialogChars.push_back(w);
            return 1;
        }
        if (m == WM_COMMAND && LOWORD(w) == 40010) {
            char16_t buf[40];
            GetDlgItemText(h, 1003, buf, 40);
            password = buf;
            EndDialog(h, 0);
            return 1;
        }
        return 0;
    };
    headless::TypeText(u"5");  // focus starts on the first box
    headless::Key(VK_BACK);
    headless::TypeText(u"7");
    headless::Key(VK_DOWN);  // next box: the password
    headless::TypeText(u"pw");
    headless::Key(VK_ESCAPE);  // Escape belongs to the dialog
    // Queued after the keys, so the command that reads the password and ends the dialog comes when
    // typing is done. The dialog's handle is not known out here, so it is found as the parent of
    // the saved box.
    headless::Call([&] { PostMessage(GetParent(passwordBox), WM_COMMAND, 40010, 0); });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, SmallDialog(u"Live Connect"), nullptr, proc, 0), 0);
    // One entry per change: the text set at the start, the typed 5, the Backspace that removes it,
    // and the typed 7.
    const std::vector<std::u16string> expected = {u"10.0.0.", u"10.0.0.5", u"10.0.0.", u"10.0.0.7"};
    EXPECT_EQ(hostChanges, expected);
    EXPECT_EQ(password, u"pw");
    EXPECT_EQ(dialogChars, std::vector<WPARAM>{27});
}

TEST_F(DialogTest, DatePickersGiveTheirTimeAndIgnoreSetText)
{
    SystemTime date;
    SystemTime time;
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m != WM_INITDIALOG) return 0;
        SystemTime set;
        set.wYear = 2006;
        set.wMonth = 12;
        set.wDay = 7;
        set.wHour = 14;
        set.wMinute = 5;
        set.wSecond = 9;
        EXPECT_EQ(SendMessage(GetDlgItem(h, 1015), DTM_SETSYSTEMTIME, GDT_VALID,
                              reinterpret_cast<LPARAM>(&set)),
                  1);
        EXPECT_EQ(SendMessage(GetDlgItem(h, 1017), DTM_SETSYSTEMTIME, GDT_VALID,
                              reinterpret_cast<LPARAM>(&set)),
                  1);
        // Month 13 must be refused with 0 and leave the picker as it was; the date read back later
        // is still 7 December 2006.
        SystemTime bad = set;
        bad.wMonth = 13;
        EXPECT_EQ(SendMessage(GetDlgItem(h, 1015), DTM_SETSYSTEMTIME, GDT_VALID,
                              reinterpret_cast<LPARAM>(&bad)),
                  0);
        // The keys queued below go to the focused control, so the time picker has to have the
        // focus. Returning 0 from WM_INITDIALOG keeps the focus set here instead of the default
        // one.
        SetFocus(GetDlgItem(h, 1017));
        SetWindowText(GetFocus(), u"");  // "Clear" on a picker changes nothing
        PostMessage(h, WM_USER, 0, 0);
        return 0;
    };
    // Right moves from the hours to the minutes and Up raises them from 5 to 6, while hour and
    // second stay at 14 and 9.
    headless::Key(VK_RIGHT);  // time picker: to the minutes
    headless::Key(VK_UP);     // 14:06:09
    headless::Call([&] {
        HWND dlg = GetParent(GetFocus());
        EXPECT_EQ(SendMessage(GetDlgItem(dlg, 1015), DTM_GETSYSTEMTIME, 0,
                              reinterpret_cast<LPARAM>(&date)),
                  GDT_VALID);
        EXPECT_EQ(SendMessage(GetDlgItem(dlg, 1017), DTM_GETSYSTEMTIME, 0,
                              reinterpret_cast<LPARAM>(&time)),
                  GDT_VALID);
        EndDialog(dlg, 0);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, SmallDialog(u"Rpb Connect"), nullptr, proc, 0), 0);
    // Packs the fields into one decimal number: (2006 * 100 + 12) * 100 + 7 = 20061207. The next
    // check does the same with the day from the date picker and the time from the time picker, so
    // 7, 14, 06, 09 become 7140609.
    EXPECT_EQ((date.wYear * 100 + date.wMonth) * 100 + date.wDay, 20061207);
    EXPECT_EQ(((date.wDay * 100 + time.wHour) * 100 + time.wMinute) * 100 + time.wSecond, 7140609);
}

// A window that keeps the focus itself hears arrows and Enter as dialog-code queries, on key
// down and again on key up, before the key messages themselves.
TEST_F(DialogTest, FocusedDialogGetsTwoQueriesPerArrowPress)
{
    // Message and key are kept together in order of arrival, so the comparison covers the sequence
    // as well as the count.
    std::vector<std::pair<UINT, WPARAM>> seen;
    DialogTemplate t;
    t.caption = u"Rpb View";
    t.cx = 115;
    t.cy = 100;
    t.items = {{1010, WC_LISTBOX, u"", 7, 7, 101, 86, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP}};
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            // The focus goes to the dialog instead of its list box, and returning 0 keeps it
            // there; otherwise the list would get the keys.
            SetFocus(h);
            return 0;
        }
        if (m == WM_GETDLGCODE || m == WM_KEYDOWN || m == WM_KEYUP) seen.emplace_back(m, w);
        // Ends on the release of 9, so the complete Right press and both messages for 9 are
        // recorded first. The digit causes no dialog-code query.
        if (m == WM_KEYUP && w == '9') EndDialog(h, 0);
        return 0;
    };
    headless::Key(VK_RIGHT);
    headless::Key('9');
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, t, nullptr, proc, 0), 0);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_GETDLGCODE, VK_RIGHT}, {WM_KEYDOWN, VK_RIGHT}, {WM_GETDLGCODE, VK_RIGHT},
        {WM_KEYUP, VK_RIGHT},      {WM_KEYDOWN, '9'},      {WM_KEYUP, '9'}};
    EXPECT_EQ(seen, expected);
}

TEST_F(DialogTest, ListAndComboKeepRowsAndSelection)
{
    DialogTemplate t;
    t.cx = 110;
    t.cy = 98;
    t.items = {{1010, WC_LISTBOX, u"", 7, 7, 101, 50, LBS_NOTIFY | WS_TABSTOP},
               {1005, WC_COMBOBOX, u"", 39, 69, 57, 30, CBS_DROPDOWN | WS_DISABLED}};
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m != WM_INITDIALOG) return 0;
        const HWND list = GetDlgItem(h, 1010);
        const HWND combo = GetDlgItem(h, 1005);
        EXPECT_EQ(
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"09:30:15 2007/01/17")),
            0);
        EXPECT_EQ(
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"10:00:00 2007/01/17")),
            1);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
        EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), 1);
        // Room for six units means five characters and the terminating NUL, so "09:30:15
        // 2007/01/17" is cut to "09:30".
        char16_t small[6];
        EXPECT_EQ(ListBoxGetText(list, 0, small, 6), 5);  // cut to the room given
        EXPECT_EQ(std::u16string(small), u"09:30");
        EXPECT_EQ(ListBoxGetText(list, 2, small, 6), -1);
        // Row 5 does not exist, so the list reports an error and keeps both rows. A valid delete
        // returns the number of rows left, here 1.
        EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 5, 0), LB_ERR);
        EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 1);
        EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);  // the selected row moved up

        EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Cam 1"));
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Cam 5"));
        // The combo is disabled by its template, yet messages still fill it and select a row; its
        // window text then follows the selection.
        EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
        char16_t text[16];
        GetWindowText(combo, text, 16);
        EXPECT_EQ(std::u16string(text), u"Cam 5");
        RECT rc;
        GetWindowRect(combo, &rc);
        EXPECT_EQ(rc.bottom - rc.top, 20);  // the closed height, whatever the template says
        EXPECT_FALSE(IsWindowEnabled(combo));
        EndDialog(h, 0);
        return 1;
    };
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, t, nullptr, proc, 0), 0);
}

TEST_F(DialogTest, FullScreenDialogCoversTheAreaBetweenTheBars)
{
    RECT client{};
    RECT window{};
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m != WM_INITDIALOG) return 0;
        // The request comes from inside WM_INITDIALOG, and the rectangles are read after it
        // because it replaces the small size given in the template.
        SHINITDLGINFO info;
        info.hDlg = h;
        info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
        EXPECT_TRUE(SHInitDialog(&info));
        GetClientRect(h, &client);
        GetWindowRect(h, &window);
        EndDialog(h, 0);
        return 1;
    };
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, SmallDialog(u"Live View"), nullptr, proc, 0), 0);
    // Both rectangles are 240 by 268, as 294 - 26 = 268. The client area therefore fills the whole
    // window, with no room lost to the caption or frame in the template's style.
    EXPECT_EQ(client, (RECT{0, 0, 240, 268}));
    EXPECT_EQ(window, (RECT{0, 26, 240, 294}));
}

}  // namespace

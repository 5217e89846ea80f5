// Builds one screen with every control kind, a popup menu and a message box, and saves each
// stage as a PNG beside the test binary's working folder for a person to look at.
#include <cstdio>
#include <filesystem>

#include "UiTestSupport.h"

namespace {

using namespace plat;
using uitest::UiTest;

class VisualTest : public UiTest {};

// Meant to run from a queued headless::Call, while the dialog, menu or box is still on screen. A
// failed save fails the test but lets the script run on.
std::string Shot(const char* name)
{
    const std::string path = (std::filesystem::current_path() / name).string();
    EXPECT_TRUE(headless::SaveScreenshot(path));
    std::printf("screenshot: %s\n", path.c_str());
    return path;
}

// How many pixels of the work area differ from white: a screen with content has plenty.
int InkIn(RECT r)
{
    // The screen is stored row by row, kScreenWidth pixels each. The right and bottom edges of the
    // rectangle are exclusive, and it must lie within the screen because nothing is clipped here.
    std::vector<std::uint32_t> px;
    ComposeScreen(px);
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (px[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] !=
                0xFFFFFF)
                ++ink;
    return ink;
}

TEST_F(VisualTest, EveryControlPopupMenuAndMessageBox)
{
    // Registered before the dialog opens, because WM_INITDIALOG asks for the bar by its id, 904.
    // The left key sends command 40007 directly, while the right one opens the "Control" popup.
    MenuBarTemplate bar;
    bar.id = 904;
    bar.menu = {{u"Control",
                 0,
                 MF_POPUP,
                 {{u"Connect", 40010, MF_STRING, {}},
                  {u"Clear", 40349, MF_STRING, {}},
                  {u"", 0, MF_SEPARATOR, {}},
                  {u"Server",
                   0,
                   MF_POPUP,
                   {{u"Tesmo DVR", 40371, MF_STRING, {}},
                    {u"Tesmo Video Server", 40406, MF_GRAYED, {}}}}}}};
    bar.left =
        SoftKeyTemplate{I_IMAGENONE, 40007, TBSTATE_ENABLED, TBSTYLE_BUTTON, u"Cancel", kNoPopup};
    bar.right =
        SoftKeyTemplate{I_IMAGENONE, 40004, TBSTATE_ENABLED, TBSTYLE_DROPDOWN, u"Control", 0};
    RegisterMenuBarResource(bar);

    DialogTemplate t;
    t.caption = u"Live Connect";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 107;
    t.cy = 130;
    const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    // Each item gives id, class, text, x, y, width, height and style. Rows are 13 units apart: the
    // first edit box is at y 2, the next at 15. Labels can share IDC_STATIC because no code looks
    // them up. The host box is the first tab stop, so it takes the focus and the typed address.
    t.items = {
        {IDC_STATIC, WC_STATIC, u"IP Addr", 2, 4, 25, 8, 0},
        {1000, WC_EDIT, u"", 37, 2, 67, 12, edit},
        {IDC_STATIC, WC_STATIC, u"Port", 2, 17, 25, 8, 0},
        {1001, WC_EDIT, u"", 37, 15, 67, 12, edit},
        {IDC_STATIC, WC_STATIC, u"Password", 2, 30, 34, 8, 0},
        {1003, WC_EDIT, u"", 37, 28, 67, 12, edit | ES_PASSWORD},
        {IDC_STATIC, WC_STATIC, u"Date", 2, 43, 25, 8, 0},
        {1015, DATETIMEPICK_CLASS, u"", 37, 41, 67, 12, WS_TABSTOP | DTS_RIGHTALIGN},
        {IDC_STATIC, WC_STATIC, u"Time", 2, 56, 25, 8, 0},
        {1017, DATETIMEPICK_CLASS, u"", 37, 54, 67, 12, WS_TABSTOP | DTS_TIMEFORMAT},
        {IDC_STATIC, WC_STATIC, u"Camera", 2, 69, 34, 8, 0},
        {1005, WC_COMBOBOX, u"", 37, 67, 67, 40, CBS_DROPDOWN | WS_TABSTOP},
        {1010, WC_LISTBOX, u"", 2, 80, 102, 44, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP},
    };

    bool sawMenu = false;
    bool sawBox = false;
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            SHMENUBARINFO mbi;
            mbi.hwndParent = h;
            mbi.nToolBarId = 904;
            EXPECT_TRUE(SHCreateMenuBar(&mbi));
            SHINITDLGINFO sh;
            sh.hDlg = h;
            sh.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
            EXPECT_TRUE(SHInitDialog(&sh));
            SetDlgItemText(h, 1001, u"4321");
            SetDlgItemText(h, 1003, u"secret");
            // One moment serves both pickers, the first showing its date and the second its time.
            // Passing the address of a local works because SendMessage returns only after the
            // control has handled it.
            SystemTime st;
            st.wYear = 2006;
            st.wMonth = 12;
            st.wDay = 7;
            st.wHour = 14;
            st.wMinute = 5;
            st.wSecond = 9;
            SendMessage(GetDlgItem(h, 1015), DTM_SETSYSTEMTIME, GDT_VALID,
                        reinterpret_cast<LPARAM>(&st));
            SendMessage(GetDlgItem(h, 1017), DTM_SETSYSTEMTIME, GDT_VALID,
                        reinterpret_cast<LPARAM>(&st));
            const HWND combo = GetDlgItem(h, 1005);
            for (const char16_t* cam : {u"Entrance", u"Car park", u"Loading bay"})
                SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cam));
            // Selections count from 0, so 1 picks "Car park" here and the 10:02:44 row in the list
            // below.
            SendMessage(combo, CB_SETCURSEL, 1, 0);
            const HWND list = GetDlgItem(h, 1010);
            for (const char16_t* row :
                 {u"09:30:15 2007/01/17", u"10:02:44 2007/01/17", u"11:15:00 2007/01/17",
                  u"12:00:31 2007/01/17", u"13:45:12 2007/01/17"})
                SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
            SendMessage(list, LB_SETCURSEL, 1, 0);
            return 1;  // focus to the host box
        }
        // The Cancel soft key arrives as a command with its id in the low word. The 0 given to
        // EndDialog becomes the result of DialogBoxIndirectParam.
        if (m == WM_COMMAND && LOWORD(w) == 40007) {
            EndDialog(h, 0);
            return 1;
        }
        return 0;
    };

    // The whole script is queued before the dialog opens, since DialogBoxIndirectParam blocks in
    // its own loop until the dialog ends. That loop plays the keys and calls in the order queued
    // here.
    headless::TypeText(u"192.168.1.20");
    headless::Call([] {
        Shot("visual-dialog.png");
        // The area below the 26-pixel title bar is 240 x 268 = 64320 pixels, so 3000 asks for a
        // little under 5 percent that is not white.
        EXPECT_GT(InkIn(RECT{0, 26, 240, 294}), 3000);
    });
    headless::PressSoftKey(1);
    headless::Key(VK_DOWN);  // from "Connect" to "Clear"
    headless::Key(VK_DOWN);  // over the line to "Server"
    headless::Key(VK_RIGHT);
    headless::Key(VK_DOWN);
    headless::Call([&] {
        sawMenu = headless::IsMenuOpen();
        Shot("visual-menu.png");
    });
    // One Escape for the submenu and one for the menu; the next call checks that both are closed.
    headless::Key(VK_ESCAPE);
    headless::Key(VK_ESCAPE);
    // MessageBox blocks in turn, so the inner check and the Return that answers the box are queued
    // before it is called. The Cancel press is queued only after the box has closed, so that it
    // reaches the dialog.
    headless::Call([&] {
        EXPECT_FALSE(headless::IsMenuOpen());
        headless::Call([&] {
            sawBox = headless::MessageBoxText() == u"Network Unavailable";
            Shot("visual-message-box.png");
        });
        headless::Key(VK_RETURN);
        // The focus is on a control of the dialog, so its parent is the dialog, which becomes the
        // owner of the box.
        EXPECT_EQ(MessageBox(GetParent(GetFocus()), u"Network Unavailable", nullptr, MB_OK), IDOK);
        headless::PressSoftKey(0);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, t, nullptr, proc, 0), 0);
    // The flags also prove that the queued calls ran; a call that was never played could not fail
    // by itself.
    EXPECT_TRUE(sawMenu);
    EXPECT_TRUE(sawBox);
}

}  // namespace

/*
 * Drives the platform's menu calls through a menu bar built from a template and owned by a
 * headless test window. The fixture registers the template, creates the bar, fetches the popup
 * behind the right soft key and records the id of each WM_COMMAND the window receives. Some tests
 * edit that popup through its handle and read it back with the helpers. Others press keys or tap,
 * then run the message loop until idle before they compare the recorded commands.
 */
#include <string>
#include <vector>

#include "UiTestSupport.h"

namespace {

using namespace plat;
using uitest::UiTest;

// The menu helpers the program builds on these operations.
int CountMenuItems(HMENU menu)
{
    // Positions are probed upward from 0 until a lookup fails, so n ends as the count. The limit
    // of 256 ends the scan even if no lookup fails.
    int n = 0;
    MENUITEMINFO info;
    info.fMask = MIIM_ID;
    while (n < 256 && GetMenuItemInfo(menu, static_cast<UINT>(n), 1, &info)) ++n;
    return n;
}

UINT GetMenuItemIdAt(HMENU menu, int position) { return GetMenuItemID(menu, position); }

// Removes an entry and inserts another at the same position. The result is nonzero only when the
// insert succeeds, so 0 can mean either that nothing was found or that the entry was removed
// without a successor. A caller that must tell these apart has to count the items.
BOOL ReplaceMenuItem(HMENU menu, UINT item, UINT flags, UINT newId, const char16_t* newText)
{
    // Once the old item is removed its id can no longer mark the place, so a command id is turned
    // into a position first. The scan covers this menu's own rows and does not enter nested
    // popups. An unknown id leaves pos equal to count, one past the last row.
    if (!(flags & MF_BYPOSITION)) {
        const int count = CountMenuItems(menu);
        int pos = 0;
        while (pos < count && GetMenuItemIdAt(menu, pos) != item) ++pos;
        item = static_cast<UINT>(pos);
        flags |= MF_BYPOSITION;
    }
    // With four rows and item 2, the removal moves old row 3 down to 2, and the insert at 2 pushes
    // it back to 3.
    if (!RemoveMenu(menu, item, flags)) return 0;
    if (newText && *newText) return InsertMenu(menu, item, flags, newId, newText);
    return 0;
}

std::u16string TextAt(HMENU menu, int pos)
{
    // The buffer has room for 31 characters and the terminator, and cch passes that size on.
    char16_t buf[32];
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE;
    info.dwTypeData = buf;
    info.cch = 32;
    return GetMenuItemInfo(menu, static_cast<UINT>(pos), 1, &info) ? std::u16string(buf)
                                                                   : u"<none>";
}

MenuBarTemplate PlaybackBar()
{
    MenuBarTemplate bar;
    bar.id = 108;
    std::vector<MenuItemTemplate> cameras;
    // The ids run from 40386 for n = 1 to 40388 for n = 3.
    for (UINT n = 1; n <= 3; ++n)
        cameras.push_back({n == 1   ? u"Camera 1"
                           : n == 2 ? u"Camera 2"
                                    : u"Camera 3",
                           40385 + n,
                           MF_STRING,
                           {}});
    bar.menu = {{u"Control",
                 0,
                 MF_POPUP,
                 {{u"Next 10 Items", 40382, MF_STRING, {}},
                  {u"Prev 10 Items", 40383, MF_STRING, {}},
                  {u"Play", 40384, MF_STRING, {}},
                  {u"Change Camera", 0, MF_POPUP, cameras}}}};
    // With kNoPopup the left key has no menu to open, so pressing it sends its own id, 40376, as a
    // command.
    bar.left =
        SoftKeyTemplate{I_IMAGENONE, 40376, TBSTATE_ENABLED, TBSTYLE_BUTTON, u"Exit", kNoPopup};
    bar.right =
        SoftKeyTemplate{I_IMAGENONE, 40379, TBSTATE_ENABLED, TBSTYLE_DROPDOWN, u"Control", 0};
    return bar;
}

class MenuTest : public UiTest {
protected:
    // The template must be registered before SHCreateMenuBar asks for it by id 108, and the window
    // must exist first because it is the bar's parent.
    void SetUp() override
    {
        UiTest::SetUp();
        RegisterMenuBarResource(PlaybackBar());
        m_hWnd = Track(uitest::MakeWindow([this](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
            // The low word of wParam holds the command id.
            if (m == WM_COMMAND) m_Commands.push_back(LOWORD(w));
            return 0;
        }));
        SHMENUBARINFO mbi;
        mbi.hwndParent = m_hWnd;
        mbi.nToolBarId = 108;
        ASSERT_TRUE(SHCreateMenuBar(&mbi));
        ASSERT_EQ(SHFindMenuBar(m_hWnd), mbi.hwndMB);
        m_Control =
            HMENU(static_cast<std::uint32_t>(SendMessage(mbi.hwndMB, SHCMBM_GETSUBMENU, 0, 40379)));
        ASSERT_TRUE(m_Control);
        EXPECT_EQ(SendMessage(mbi.hwndMB, SHCMBM_GETSUBMENU, 0, 40376),
                  0);  // the left key opens none
    }

    HWND m_hWnd;
    HMENU m_Control;
    std::vector<UINT> m_Commands;
};

TEST_F(MenuTest, CountIdAtAndReplaceSwapPlayAndStop)
{
    EXPECT_EQ(CountMenuItems(m_Control), 4);
    EXPECT_EQ(GetMenuItemIdAt(m_Control, 2), 40384u);
    EXPECT_EQ(GetMenuItemIdAt(m_Control, 3), 0xFFFFFFFFu);  // a popup has no command id
    // One past the end gives the same value as a popup, so this value alone does not show whether
    // a row exists.
    EXPECT_EQ(GetMenuItemIdAt(m_Control, 4), 0xFFFFFFFFu);

    // By command: the item's position is found, then it is replaced in place.
    EXPECT_TRUE(ReplaceMenuItem(m_Control, 40384, MF_STRING, 40411, u"Stop"));
    EXPECT_EQ(CountMenuItems(m_Control), 4);
    EXPECT_EQ(GetMenuItemIdAt(m_Control, 2), 40411u);
    EXPECT_EQ(TextAt(m_Control, 2), u"Stop");
    // By position.
    EXPECT_TRUE(ReplaceMenuItem(m_Control, 2, MF_BYPOSITION | MF_STRING, 40384, u"Play"));
    EXPECT_EQ(GetMenuItemIdAt(m_Control, 2), 40384u);
    EXPECT_EQ(TextAt(m_Control, 2), u"Play");
    // A command that is not there: the scan stops at the count and the removal fails.
    EXPECT_FALSE(ReplaceMenuItem(m_Control, 49999, MF_STRING, 40411, u"Stop"));
    EXPECT_EQ(CountMenuItems(m_Control), 4);
    // An empty new text removes and reports 0.
    EXPECT_FALSE(ReplaceMenuItem(m_Control, 40383, MF_STRING, 0, u""));
    EXPECT_EQ(CountMenuItems(m_Control), 3);
    // Removing row 1 moves "Play" up from row 2.
    EXPECT_EQ(TextAt(m_Control, 1), u"Play");
}

// Calls by command are made on the outer popup while the camera items sit in the nested one, which
// shows that the lookup descends into popups.
TEST_F(MenuTest, ItemsFoundByCommandInsidePopupsAndRenamed)
{
    const HMENU cameras = GetSubMenu(m_Control, 3);
    ASSERT_TRUE(cameras);
    // Renaming a camera item and removing one whose name is empty.
    std::u16string name = u"Gate";
    MENUITEMINFO info;
    info.fMask = MIIM_TYPE;
    info.dwTypeData = name.data();
    EXPECT_TRUE(SetMenuItemInfo(m_Control, 40386, 0, &info));
    EXPECT_EQ(TextAt(cameras, 0), u"Gate");
    EXPECT_TRUE(RemoveMenu(m_Control, 40387, MF_BYCOMMAND));
    EXPECT_EQ(CountMenuItems(cameras), 2);
    EXPECT_FALSE(RemoveMenu(m_Control, 40387, MF_BYCOMMAND));
    // For a missing item the result is -1, which differs from any earlier state it could report.
    EXPECT_EQ(EnableMenuItem(m_Control, 40387, MF_GRAYED), -1);
    // Insert by command goes before that item, wherever it sits.
    EXPECT_TRUE(InsertMenu(m_Control, 40388, MF_BYCOMMAND | MF_STRING, 40387, u"Camera 2"));
    // The nested popup held 40386 and 40388, so inserting before 40388 lands at position 1.
    EXPECT_EQ(GetMenuItemIdAt(cameras, 1), 40387u);
}

TEST_F(MenuTest, GreyedItemsCannotBeChosen)
{
    // EnableMenuItem returns the state before the call, so the first greying reports enabled and
    // the second reports greyed.
    EXPECT_EQ(EnableMenuItem(m_Control, 40382, MF_BYCOMMAND | MF_GRAYED),
              static_cast<int>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(m_Control, 40382, MF_BYCOMMAND | MF_GRAYED),
              static_cast<int>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(m_Control, 3, MF_BYPOSITION | MF_GRAYED),
              static_cast<int>(MF_ENABLED));
    MENUITEMINFO info;
    info.fMask = MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfo(m_Control, 40382, 0, &info));
    EXPECT_EQ(info.fState, MFS_GRAYED);

    headless::ChooseMenuItem(40382);  // greyed
    headless::ChooseMenuItem(40386);  // under a greyed popup
    headless::ChooseMenuItem(40383);
    headless::PressSoftKey(0);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    EXPECT_EQ(m_Commands, (std::vector<UINT>{40383, 40376}));

    // With the keys: the popup opens on its first item, which is grey, so Enter does nothing.
    m_Commands.clear();
    headless::PressSoftKey(1);
    headless::Key(VK_RETURN);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    // The popup must still be open here, because the next keys move on from its first row.
    EXPECT_TRUE(headless::IsMenuOpen());
    EXPECT_TRUE(m_Commands.empty());
    headless::Key(VK_DOWN);
    headless::Key(VK_RETURN);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    EXPECT_FALSE(headless::IsMenuOpen());
    EXPECT_EQ(m_Commands, (std::vector<UINT>{40383}));

    // A tap on a greyed row of the open popup does nothing either; a tap outside closes it.
    m_Commands.clear();
    EnableMenuItem(m_Control, 40382, MF_ENABLED);
    headless::PressSoftKey(1);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    RECT popup;
    ASSERT_TRUE(GetWindowRect(headless::TopWindow(), &popup));
    // Rows are 16 pixels high below a 2 pixel edge, so the middle of row 3 is at 2 + 48 + 8 = 58
    // and that of row 0 at 10.
    headless::Tap(popup.left + 10, popup.top + 2 + 16 * 3 + 8);  // "Change Camera", greyed
    headless::Tap(popup.left + 10, popup.top + 2 + 8);           // "Next 10 Items"
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    EXPECT_EQ(m_Commands, (std::vector<UINT>{40382}));
    EXPECT_FALSE(headless::IsMenuOpen());
}

}  // namespace

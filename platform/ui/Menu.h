#pragma once

// Menus, popups and the soft-key menu bar.
//
// Menus may be changed from any thread. Operations that name an item MF_BYCOMMAND look for the
// id in the menu and then in its popups, depth first; MF_BYPOSITION counts from 0 in that menu.
// A greyed (or disabled) item is drawn grey and cannot be chosen, neither with keys, taps nor
// plat::headless::ChooseMenuItem.
//
// A soft-key bar belongs to one window (its parent) and is shown at the bottom of the screen
// while that window is the active one: the left button sends its command, the right button
// opens popup 1 of the bar's menu above the bar. Choosing an item posts WM_COMMAND (wParam the
// item id, lParam 0) to the bar's parent. Up/down move in an open popup, right or Enter opens a
// sub-popup, left or Escape closes one level.
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

namespace plat {

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_TYPE = 0x0010;  // fType and the text in dwTypeData / cch

inline constexpr UINT MFT_STRING = 0x0000;
inline constexpr UINT MFT_SEPARATOR = 0x0800;
inline constexpr UINT MFS_ENABLED = 0x0000;
inline constexpr UINT MFS_GRAYED = 0x0003;

struct MENUITEMINFO {
    UINT cbSize = sizeof(MENUITEMINFO);
    UINT fMask = 0;
    UINT fType = MFT_STRING;
    UINT fState = MFS_ENABLED;
    UINT wID = 0;
    HMENU hSubMenu;
    char16_t* dwTypeData = nullptr;  // in: buffer of cch units; out: text copied, cch its length
    UINT cch = 0;
};

// Menus as data: an item with a non-empty popup list is a popup.
struct MenuItemTemplate {
    const char16_t* text = u"";
    UINT id = 0;
    UINT flags = MF_STRING;
    std::vector<MenuItemTemplate> popup;
};

[[nodiscard]] HMENU CreateMenu();
[[nodiscard]] HMENU CreatePopupMenu();
[[nodiscard]] HMENU LoadMenuIndirect(const std::vector<MenuItemTemplate>& items);
// Frees the menu and its popups.
BOOL DestroyMenu(HMENU hMenu);

// idOrPopup is the item's id, or with MF_POPUP the popup's handle (MenuToId).
BOOL AppendMenu(HMENU hMenu, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
// Inserts before the item named by position (MF_BYPOSITION; the count appends) or command.
BOOL InsertMenu(HMENU hMenu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
// Takes the item out; a popup it opened survives. 0 when there is no such item.
BOOL RemoveMenu(HMENU hMenu, UINT item, UINT flags);
// As RemoveMenu, and a popup the item opened is destroyed.
BOOL DeleteMenu(HMENU hMenu, UINT item, UINT flags);
// flags: MF_BYCOMMAND / MF_BYPOSITION with MF_ENABLED / MF_GRAYED / MF_DISABLED. Returns the
// previous state (MF_ENABLED, MF_GRAYED, ...), -1 when there is no such item.
int EnableMenuItem(HMENU hMenu, UINT item, UINT flags);
// 0 when there is no such item (for example a position past the last one).
BOOL GetMenuItemInfo(HMENU hMenu, UINT item, BOOL byPosition, MENUITEMINFO* info);
// Changes what fMask names (MIIM_TYPE sets the text from dwTypeData).
BOOL SetMenuItemInfo(HMENU hMenu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
// The id of the item at the position; 0xFFFFFFFF for a popup or a bad position.
[[nodiscard]] UINT GetMenuItemID(HMENU hMenu, int position);
[[nodiscard]] HMENU GetSubMenu(HMENU hMenu, int position);

constexpr UINT_PTR MenuToId(HMENU h) { return static_cast<UINT_PTR>(h.id); }

// --- Soft-key bars
// ---------------------------------------------------------------------------------
inline constexpr int I_IMAGENONE = -2;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
inline constexpr BYTE TBSTYLE_AUTOSIZE = 0x10;
inline constexpr int kNoPopup = -1;

struct SoftKeyTemplate {
    int image = I_IMAGENONE;
    UINT idCommand = 0;
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    std::u16string label;
    int popupIndex = kNoPopup;  // index of the popup in the bar's menu the button opens
};

// A bar resource: its id, the menu whose popups the buttons open, and the two buttons.
struct MenuBarTemplate {
    UINT id = 0;
    std::vector<MenuItemTemplate> menu;
    SoftKeyTemplate left;
    SoftKeyTemplate right;
};

// Makes the bar known by its id to SHCreateMenuBar (a later one with the same id replaces it).
void RegisterMenuBarResource(const MenuBarTemplate& bar);

struct SHMENUBARINFO {
    DWORD cbSize = sizeof(SHMENUBARINFO);
    HWND hwndParent;
    DWORD dwFlags = 0;
    UINT nToolBarId = 0;
    HINSTANCE hInstRes;
    int nBmpId = 0;
    int cBmpImages = 0;
    HWND hwndMB;  // out: the bar
};

// Creates the registered bar for hwndParent with its own copy of the menu, replacing a bar the
// window had. 0 when the id is not registered or the parent is not a window.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
[[nodiscard]] HWND SHFindMenuBar(HWND hWnd);

// Sent to a bar: lParam the command id of a button; gives the HMENU (as its id) of the popup
// that button opens, 0 when it opens none.
inline constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401;
// Gives the bar's whole menu.
inline constexpr UINT SHCMBM_GETMENU = WM_USER + 402;

inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;

struct SHINITDLGINFO {
    DWORD dwMask = SHIDIM_FLAGS;
    HWND hDlg;
    DWORD dwFlags = 0;
};

// With SHIDIF_SIZEDLGFULLSCREEN the dialog is moved to (0, 26) and sized 240 x 268: the
// screen between the title bar and the soft-key bar.
BOOL SHInitDialog(const SHINITDLGINFO* info);

}  // namespace plat

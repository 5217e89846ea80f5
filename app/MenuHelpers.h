#pragma once

// Soft-key bars for dialogs and the menu item operations the views use to swap an item
// (for example "Play" and "Stop").
#include "platform/ui/Menu.h"

namespace orvela {

// Creates soft-key bar `menuBarId` for the dialog, sizes the dialog to the full screen between
// the title bar and the bar, and shows the bar. 1 on success, 0 when the bar cannot be made.
[[nodiscard]] int CreateDialogMenuBar(plat::HWND hDlg, plat::UINT menuBarId);

// Positions 0, 1, 2, ... that answer an item query, at most 256.
[[nodiscard]] int CountMenuItems(plat::HMENU hMenu);
// The command id of the item at the position (0 when there is none).
[[nodiscard]] plat::UINT GetMenuItemIdAt(plat::HMENU hMenu, int position);

// Replaces an item named by command id, or by position with MF_BYPOSITION in flags: the item
// is removed (0 when that fails), then, with a non-empty text, a new item with newId and the
// text is inserted at the same position with the flags and its result returned. An empty text
// only removes and gives 0.
[[nodiscard]] plat::BOOL ReplaceMenuItem(plat::HMENU hMenu, plat::UINT item, plat::UINT flags,
                                         plat::UINT newId, const char16_t* newText);

}  // namespace orvela

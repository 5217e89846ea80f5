/*
 * Builds a dialog's soft-key bar and swaps menu items by position. The lookups query positions
 * from 0 until one fails, so they see only the items of the menu they are given, not those of its
 * submenus.
 */
#include "app/MenuHelpers.h"

#include "app/AppState.h"

namespace orvela {

namespace {
constexpr int kMaxMenuPositions = 256;
}

int CreateDialogMenuBar(plat::HWND hDlg, plat::UINT menuBarId)
{
    plat::SHMENUBARINFO mbi;
    mbi.hwndParent = hDlg;
    mbi.nToolBarId = menuBarId;
    mbi.hInstRes = g_hInstance;
    if (!plat::SHCreateMenuBar(&mbi)) return 0;

    plat::SHINITDLGINFO shidi;
    shidi.dwMask = plat::SHIDIM_FLAGS;
    shidi.hDlg = hDlg;
    shidi.dwFlags = plat::SHIDIF_SIZEDLGFULLSCREEN;
    plat::SHInitDialog(&shidi);
    plat::ShowWindow(mbi.hwndMB, plat::SW_SHOW);
    return 1;
}

int CountMenuItems(plat::HMENU hMenu)
{
    int count = 0;
    for (; count < kMaxMenuPositions; ++count) {
        plat::MENUITEMINFO info;
        info.fMask = plat::MIIM_ID;
        if (!plat::GetMenuItemInfo(hMenu, static_cast<plat::UINT>(count), 1, &info)) break;
    }
    return count;
}

plat::UINT GetMenuItemIdAt(plat::HMENU hMenu, int position)
{
    plat::MENUITEMINFO info;
    info.fMask = plat::MIIM_ID;
    // Checked before the cast below, which would turn a negative position into a huge unsigned
    // one.
    if (position < 0) return 0;
    if (!plat::GetMenuItemInfo(hMenu, static_cast<plat::UINT>(position), 1, &info)) return 0;
    return info.wID;
}

plat::BOOL ReplaceMenuItem(plat::HMENU hMenu, plat::UINT item, plat::UINT flags, plat::UINT newId,
                           const char16_t* newText)
{
    // The id becomes a position first, because once the item is removed its id no longer marks the
    // place. With ids 10, 20, 30 and item 20 the position is 1: the removal leaves 10, 30 and the
    // insertion at 1 puts the new item between them.
    if ((flags & plat::MF_BYPOSITION) == 0) {
        const int count = CountMenuItems(hMenu);
        int position = 0;
        while (position < count && GetMenuItemIdAt(hMenu, position) != item) ++position;
        // No match leaves the position at the count, where the removal fails.
        item = static_cast<plat::UINT>(position);
        flags |= plat::MF_BYPOSITION;
    }
    if (!plat::RemoveMenu(hMenu, item, plat::MF_BYPOSITION)) return 0;
    if (newText == nullptr || newText[0] == u'\0') return 0;
    return plat::InsertMenu(hMenu, item, flags, newId, newText);
}

}  // namespace orvela

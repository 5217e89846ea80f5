// Menu records: items, popups, states and texts.
#include "platform/ui/Menu.h"

#include <algorithm>

#include "platform/ui/MenuInternal.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

// Menus live as records in the shared Ui() state under numeric ids, and a popup item refers to its
// menu by id in sub, so an id whose menu is gone simply finds null. The functions ending in Locked
// expect the caller to hold Ui().lock; the public ones take it themselves, and since std::mutex is
// not recursive, no helper may call back into them. Calls that name an item resolve it to an
// ItemRef of menu and index, then read or change the record. Changes to existing menus end in
// MenusChangedLocked so that open popups are redrawn.
Menu* FindMenuLocked(std::uint32_t id)
{
    auto it = Ui().menus.find(id);
    return it == Ui().menus.end() ? nullptr : &it->second;
}

// By position only this menu is looked at; by command the search goes into each popup as it is
// met, so out.menu may be a different menu from menuId. If item 0 opens a popup holding id 100 and
// item 1 has id 100 itself, the one in the popup wins. Separators and popup items never match by
// id. The depth limit ends the search when menus contain each other in a loop. On failure out is
// left as it was.
bool FindItemLocked(std::uint32_t menuId, UINT item, bool byPosition, ItemRef& out, int depth)
{
    Menu* m = FindMenuLocked(menuId);
    if (!m || depth > 16) return false;
    if (byPosition) {
        if (item >= m->items.size()) return false;
        out = ItemRef{menuId, item};
        return true;
    }
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        if (!it.sub && !(it.flags & MF_SEPARATOR) && it.id == item) {
            out = ItemRef{menuId, i};
            return true;
        }
        if (it.sub && FindItemLocked(it.sub, item, false, out, depth + 1)) return true;
    }
    return false;
}

// The pointer is good only while the lock is held and the menu's items are not inserted or erased.
MenuItem* ItemAtLocked(const ItemRef& ref)
{
    Menu* m = FindMenuLocked(ref.menu);
    return m && ref.index < m->items.size() ? &m->items[ref.index] : nullptr;
}

// Popup windows are redrawn whichever menu they show, so callers need not work out who displays
// the changed one.
void MenusChangedLocked()
{
    for (auto& [id, w] : Ui().windows)
        if (w->kind == WindowKind::Popup) InvalidateLocked(*w, true);
    TouchScreenLocked();
}

namespace {

std::uint32_t NewMenuLocked()
{
    const std::uint32_t id = NewObjectIdLocked();
    Ui().menus.emplace(id, Menu{});
    return id;
}

void DestroyMenuLocked(std::uint32_t id, int depth)
{
    Menu* m = FindMenuLocked(id);
    if (!m || depth > 16) return;
    // The popup ids are copied out first because erasing the menu ends the life of its items.
    // Erasing before descending also means that a loop back to this menu finds nothing and stops.
    std::vector<std::uint32_t> subs;
    for (const MenuItem& it : m->items)
        if (it.sub) subs.push_back(it.sub);
    Ui().menus.erase(id);
    for (std::uint32_t s : subs) DestroyMenuLocked(s, depth + 1);
}

std::uint32_t LoadLocked(const std::vector<MenuItemTemplate>& items, int depth)
{
    const std::uint32_t id = NewMenuLocked();
    for (const MenuItemTemplate& t : items) {
        MenuItem item;
        item.text = t.text ? t.text : u"";
        item.id = t.id;
        item.flags = t.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
        // Popups nested deeper than the limit are left out, and their item becomes a plain one
        // with its own id.
        if (!t.popup.empty() && depth < 16) item.sub = LoadLocked(t.popup, depth + 1);
        // The menu is looked up by id again because the recursive call has added menus to the same
        // container.
        FindMenuLocked(id)->items.push_back(std::move(item));
    }
    return id;
}

// Only the grey, disabled and separator bits are stored; a popup is recognised later by a nonzero
// sub, not by a flag. For example 0x0411 (by position, popup, greyed) is kept as 0x0001. Fails
// when MF_POPUP names a menu that does not exist.
bool MakeItemLocked(UINT flags, UINT_PTR idOrPopup, const char16_t* text, MenuItem& out)
{
    out = MenuItem{};
    out.text = text ? text : u"";
    out.flags = flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR);
    if (flags & MF_POPUP) {
        if (!FindMenuLocked(static_cast<std::uint32_t>(idOrPopup))) return false;
        out.sub = static_cast<std::uint32_t>(idOrPopup);
    } else {
        out.id = static_cast<UINT>(idOrPopup);
    }
    return true;
}

}  // namespace

}  // namespace plat::detail

namespace plat {

using namespace detail;

HMENU CreateMenu()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    return HMENU(NewMenuLocked());
}

HMENU CreatePopupMenu() { return CreateMenu(); }

HMENU LoadMenuIndirect(const std::vector<MenuItemTemplate>& items)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    return HMENU(LoadLocked(items, 0));
}

BOOL DestroyMenu(HMENU hMenu)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    if (!FindMenuLocked(hMenu.id)) return 0;
    DestroyMenuLocked(hMenu.id, 0);
    MenusChangedLocked();
    return 1;
}

BOOL AppendMenu(HMENU hMenu, UINT flags, UINT_PTR idOrPopup, const char16_t* text)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Menu* m = FindMenuLocked(hMenu.id);
    MenuItem item;
    if (!m || !MakeItemLocked(flags, idOrPopup, text, item)) return 0;
    m->items.push_back(std::move(item));
    MenusChangedLocked();
    return 1;
}

BOOL InsertMenu(HMENU hMenu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    MenuItem item;
    if (!FindMenuLocked(hMenu.id) || !MakeItemLocked(flags, idOrPopup, text, item)) return 0;
    ItemRef ref;
    if (flags & MF_BYPOSITION) {
        Menu* m = FindMenuLocked(hMenu.id);
        // A position past the end is cut to the item count, so position 9 in a menu of 3 items
        // inserts at 3, which appends.
        ref = ItemRef{hMenu.id, std::min<std::size_t>(position, m->items.size())};
    } else if (!FindItemLocked(hMenu.id, position, false, ref, 0)) {
        // The platform appends when the command is not found.
        ref = ItemRef{hMenu.id, FindMenuLocked(hMenu.id)->items.size()};
    }
    // A command may have been found inside a popup, and the new item then goes into that popup,
    // next to the item it was named by.
    Menu* target = FindMenuLocked(ref.menu);
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(ref.index),
                         std::move(item));
    MenusChangedLocked();
    return 1;
}

namespace {

BOOL RemoveItem(HMENU hMenu, UINT item, UINT flags, bool destroySub)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    ItemRef ref;
    if (!FindItemLocked(hMenu.id, item, (flags & MF_BYPOSITION) != 0, ref, 0)) return 0;
    Menu* m = FindMenuLocked(ref.menu);
    // The popup id has to be read before the erase removes the item that holds it.
    const std::uint32_t sub = m->items[ref.index].sub;
    m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(ref.index));
    if (destroySub && sub) DestroyMenuLocked(sub, 0);
    MenusChangedLocked();
    return 1;
}

}  // namespace

BOOL RemoveMenu(HMENU hMenu, UINT item, UINT flags)
{
    return RemoveItem(hMenu, item, flags, false);
}

BOOL DeleteMenu(HMENU hMenu, UINT item, UINT flags) { return RemoveItem(hMenu, item, flags, true); }

int EnableMenuItem(HMENU hMenu, UINT item, UINT flags)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    ItemRef ref;
    if (!FindItemLocked(hMenu.id, item, (flags & MF_BYPOSITION) != 0, ref, 0)) return -1;
    MenuItem* it = ItemAtLocked(ref);
    const int previous = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
    // Both state bits are replaced together, so MF_ENABLED (0) clears them and other bits stay. A
    // greyed separator, 0x0801, set to MF_DISABLED becomes 0x0802, and 1 is returned.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (previous != static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED))) MenusChangedLocked();
    return previous;
}

BOOL GetMenuItemInfo(HMENU hMenu, UINT item, BOOL byPosition, MENUITEMINFO* info)
{
    if (!info) return 0;
    std::lock_guard<std::mutex> guard(Ui().lock);
    ItemRef ref;
    if (!FindItemLocked(hMenu.id, item, byPosition != 0, ref, 0)) return 0;
    const MenuItem* it = ItemAtLocked(ref);
    // A popup item has no command id to report, so its menu id is given instead.
    if (info->fMask & MIIM_ID) info->wID = it->sub ? it->sub : it->id;
    if (info->fMask & MIIM_STATE)
        info->fState = (it->flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : MFS_ENABLED;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = HMENU(it->sub);
    if (info->fMask & MIIM_TYPE) {
        info->fType = (it->flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
        if (info->dwTypeData && info->cch > 0) {
            // On entry cch is the room in the buffer including the terminating zero, on return the
            // full text length. "Close" with cch 4 copies "Clo" and a zero and gives back 5; a
            // null buffer just asks for the length.
            const std::size_t n = std::min<std::size_t>(it->text.size(), info->cch - 1);
            std::copy_n(it->text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        info->cch = static_cast<UINT>(it->text.size());
    }
    return 1;
}

BOOL SetMenuItemInfo(HMENU hMenu, UINT item, BOOL byPosition, const MENUITEMINFO* info)
{
    if (!info) return 0;
    std::lock_guard<std::mutex> guard(Ui().lock);
    ItemRef ref;
    if (!FindItemLocked(hMenu.id, item, byPosition != 0, ref, 0)) return 0;
    MenuItem* it = ItemAtLocked(ref);
    if (info->fMask & MIIM_ID) it->id = info->wID;
    // Either bit of MFS_GRAYED counts as grey, and the item is stored with MF_GRAYED alone.
    if (info->fMask & MIIM_STATE)
        it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) |
                    ((info->fState & MFS_GRAYED) ? MF_GRAYED : 0);
    if (info->fMask & MIIM_SUBMENU) {
        if (info->hSubMenu && !FindMenuLocked(info->hSubMenu.id)) return 0;
        it->sub = info->hSubMenu.id;
    }
    if (info->fMask & MIIM_TYPE) {
        it->flags =
            (it->flags & ~MF_SEPARATOR) | ((info->fType & MFT_SEPARATOR) ? MF_SEPARATOR : 0);
        it->text = info->dwTypeData ? info->dwTypeData : u"";
    }
    MenusChangedLocked();
    return 1;
}

UINT GetMenuItemID(HMENU hMenu, int position)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Menu* m = FindMenuLocked(hMenu.id);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size())
        return 0xFFFFFFFFu;
    const MenuItem& it = m->items[static_cast<std::size_t>(position)];
    return it.sub ? 0xFFFFFFFFu : it.id;
}

HMENU GetSubMenu(HMENU hMenu, int position)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Menu* m = FindMenuLocked(hMenu.id);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->items.size()) return nullptr;
    // A plain item has sub 0, so the handle returned for it has id 0.
    return HMENU(m->items[static_cast<std::size_t>(position)].sub);
}

}  // namespace plat

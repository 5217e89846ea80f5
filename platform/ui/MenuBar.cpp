// Soft-key bars, full-screen dialogs and the popup menus the bars open.
#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/TextRenderer.h"
#include "platform/ui/MenuInternal.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// Soft-key presses, keys and taps are turned here into WM_COMMAND messages for the window that
// owns the bar. PressSoftKeyNow either posts a button's command or opens its popup; PopupProc then
// moves the selection or activates a row, which opens a further popup or ends in Choose. Windows
// and menus are shared through Ui(), and its lock is held only in short blocks: what is needed is
// copied out and the lock released before windows are created or destroyed or messages posted,
// because window procedures and menu calls take the same lock. A bar owns the menu loaded for it
// and frees it on WM_DESTROY.
constexpr int kItemHeight = 16;
constexpr int kPopupPad = 2;
// The top edge of the soft-key bar, below which no popup may reach.
constexpr int kBottom = kScreenHeight - kSoftKeyBarHeight;

bool Selectable(const MenuItem& it)
{
    return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

LRESULT PopupProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// Posts the command to the bar's window after the popups are gone.
void Choose(std::uint32_t barId, UINT id)
{
    HWND target;
    {
        LockedWindow bar(barId);
        if (!bar) return;
        target = HWND(bar->owner);
    }
    CloseAllPopupsNow();
    PostMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

// Closes the popups opened from this one, deepest first, and leaves this one open. With A opening
// B and B opening C, a call for A closes C, then B. The ids are gathered first because
// DestroyWindow must run without the lock and would disturb a walk over the windows.
void ClosePopupsAbove(std::uint32_t popupId)
{
    std::vector<std::uint32_t> doomed;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        for (auto& [id, w] : Ui().windows)
            if (w->kind == WindowKind::Popup && w->popupParent == popupId) doomed.push_back(id);
    }
    for (std::uint32_t id : doomed) {
        ClosePopupsAbove(id);
        DestroyWindow(HWND(id));
    }
}

HWND OpenPopup(std::uint32_t menuId, std::uint32_t barId, std::uint32_t parentPopup, int anchorY)
{
    int width = 90;
    int rows = 0;
    std::uint32_t owner = 0;
    RECT parentRect{kScreenWidth, 0, kScreenWidth, 0};
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Menu* m = FindMenuLocked(menuId);
        Window* bar = FindWindowLocked(barId);
        if (!m || !bar || m->items.empty()) return nullptr;
        owner = bar->owner;
        rows = static_cast<int>(m->items.size());
        for (const MenuItem& it : m->items) width = std::max(width, TextWidth(it.text) + 30);
        if (Window* p = FindWindowLocked(parentPopup)) parentRect = p->rect;
    }
    width = std::min(width, kScreenWidth);
    const int height = std::min(rows * kItemHeight + 2 * kPopupPad, kBottom - kTitleBarHeight);
    int x = parentPopup ? parentRect.left - width + 4 : kScreenWidth - width;
    int y = parentPopup ? anchorY : kBottom - height;
    x = std::clamp(x, 0, kScreenWidth - width);
    y = std::clamp(y, kTitleBarHeight, kBottom - height);
    HWND h = CreateWindowInternal(WindowKind::Popup, 0, u"", u"", WS_POPUP | WS_VISIBLE, x, y,
                                  width, height, HWND(owner), nullptr, nullptr, PopupProc);
    if (!h) return nullptr;
    LockedWindow w(h.id);
    w->popupMenu = menuId;
    w->popupBar = barId;
    w->popupParent = parentPopup;
    w->popupSel = -1;
    Menu* m = FindMenuLocked(menuId);
    for (std::size_t i = 0; i < m->items.size(); ++i)
        if (!(m->items[i].flags & MF_SEPARATOR)) {
            w->popupSel = static_cast<int>(i);
            break;
        }
    InvalidateLocked(*w, true);
    return h;
}

// Opens the popup of the selected item or chooses it.
void Activate(HWND h, int row)
{
    std::uint32_t sub = 0;
    std::uint32_t barId = 0;
    UINT id = 0;
    bool enabled = false;
    int anchorY = 0;
    {
        LockedWindow w(h.id);
        Menu* m = w ? FindMenuLocked(w->popupMenu) : nullptr;
        if (!m || row < 0 || static_cast<std::size_t>(row) >= m->items.size()) return;
        const MenuItem& it = m->items[static_cast<std::size_t>(row)];
        w->popupSel = row;
        InvalidateLocked(*w, true);
        sub = it.sub;
        id = it.id;
        enabled = Selectable(it);
        barId = w->popupBar;
        anchorY = w->rect.top + kPopupPad + row * kItemHeight;
    }
    if (!enabled) return;
    ClosePopupsAbove(h.id);
    if (sub)
        OpenPopup(sub, barId, h.id, anchorY);
    else
        Choose(barId, id);
}

void MoveSelection(HWND h, int step)
{
    LockedWindow w(h.id);
    Menu* m = w ? FindMenuLocked(w->popupMenu) : nullptr;
    if (!m || m->items.empty()) return;
    const int n = static_cast<int>(m->items.size());
    int sel = w->popupSel;
    for (int tries = 0; tries < n; ++tries) {
        sel = ((sel < 0 ? (step > 0 ? -1 : 0) : sel) + step + n) % n;
        if (!(m->items[static_cast<std::size_t>(sel)].flags & MF_SEPARATOR)) break;
    }
    w->popupSel = sel;
    InvalidateLocked(*w, true);
}

void PaintPopup(HWND h)
{
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    {
        LockedWindow w(h.id);
        Canvas c;
        Menu* m = w ? FindMenuLocked(w->popupMenu) : nullptr;
        if (m && CanvasForDcLocked(ps.hdc.id, c)) {
            const int width = w->Width();
            c.Fill(RECT{0, 0, width, w->Height()}, ToPixel(GetSysColor(COLOR_MENU)));
            c.Frame(RECT{0, 0, width, w->Height()}, 0x404040);
            const FontMetrics fm = TextMetrics();
            for (std::size_t i = 0; i < m->items.size(); ++i) {
                const MenuItem& it = m->items[i];
                const int top = kPopupPad + static_cast<int>(i) * kItemHeight;
                if (it.flags & MF_SEPARATOR) {
                    c.Fill(RECT{4, top + kItemHeight / 2, width - 4, top + kItemHeight / 2 + 1},
                           0xA0A0A0);
                    continue;
                }
                const bool selected = static_cast<int>(i) == w->popupSel;
                std::uint32_t fg = ToPixel(GetSysColor(COLOR_MENUTEXT));
                if (!Selectable(it)) fg = ToPixel(GetSysColor(COLOR_GRAYTEXT));
                if (selected) {
                    c.Fill(RECT{2, top, width - 2, top + kItemHeight},
                           ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
                    if (Selectable(it))
                        fg = ToPixel(GetSysColor(COLOR_HIGHLIGHTTEXT));
                    else
                        fg = 0xB8C8E0;
                }
                const int ty = top + (kItemHeight - fm.lineHeight) / 2;
                DrawTextLine(c, 8, ty, it.text, fg);
                if (it.sub) DrawTextLine(c, width - 12, ty, u"\u25B8", fg);
            }
        }
    }
    EndPaint(h, &ps);
}

LRESULT PopupProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: PaintPopup(h); return 0;
    case WM_KEYDOWN: {
        int sel = -1;
        std::uint32_t parent = 0;
        {
            LockedWindow w(h.id);
            if (!w) return 0;
            sel = w->popupSel;
            parent = w->popupParent;
        }
        switch (wParam) {
        case VK_UP: MoveSelection(h, -1); break;
        case VK_DOWN: MoveSelection(h, 1); break;
        case VK_RIGHT:
        case VK_RETURN: Activate(h, sel); break;
        case VK_LEFT:
            if (parent) DestroyWindow(h);
            break;
        case VK_ESCAPE:
            if (parent)
                DestroyWindow(h);
            else
                CloseAllPopupsNow();
            break;
        default: break;
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        Activate(h, (y - kPopupPad) / kItemHeight);
        return 0;
    }
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

LRESULT BarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case SHCMBM_GETSUBMENU: {
        LockedWindow w(h.id);
        if (!w) return 0;
        for (const BarButton& b : w->buttons) {
            if (b.idCommand != static_cast<UINT>(lParam) || b.popupIndex < 0) continue;
            Menu* m = FindMenuLocked(w->barMenu);
            if (!m || static_cast<std::size_t>(b.popupIndex) >= m->items.size()) return 0;
            return static_cast<LRESULT>(m->items[static_cast<std::size_t>(b.popupIndex)].sub);
        }
        return 0;
    }
    case SHCMBM_GETMENU: {
        LockedWindow w(h.id);
        return w ? static_cast<LRESULT>(w->barMenu) : 0;
    }
    case WM_DESTROY: {
        std::uint32_t menu = 0;
        {
            LockedWindow w(h.id);
            if (w) menu = w->barMenu;
        }
        if (menu) DestroyMenu(HMENU(menu));
        return 0;
    }
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

// Whether the id is a command under the menu with every popup on the way enabled.
bool ReachableLocked(std::uint32_t menuId, UINT id, int depth)
{
    Menu* m = FindMenuLocked(menuId);
    if (!m || depth > 16) return false;
    for (const MenuItem& it : m->items) {
        // A greyed popup item hides everything below it. An id that occurs twice is still
        // reachable if one of the two can be chosen.
        if (!Selectable(it)) continue;
        if (!it.sub && it.id == id) return true;
        if (it.sub && ReachableLocked(it.sub, id, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool AnyPopupOpenLocked()
{
    for (auto& [id, w] : Ui().windows)
        if (w->kind == WindowKind::Popup) return true;
    return false;
}

// Must be called without the lock, since it takes it to gather the ids and DestroyWindow runs
// after it is released.
void CloseAllPopupsNow()
{
    std::vector<std::uint32_t> doomed;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        for (auto& [id, w] : Ui().windows)
            if (w->kind == WindowKind::Popup) doomed.push_back(id);
    }
    for (std::uint32_t id : doomed) DestroyWindow(HWND(id));
}

// Index 0 is the left key and 1 the right; others are ignored. The locked block only decides what
// to do: post set means send a command, barId alone means open a popup, and neither means close
// whatever menu is open.
void PressSoftKeyNow(int index)
{
    if (index != 0 && index != 1) return;
    std::uint32_t barId = 0;
    std::uint32_t menu = 0;
    HWND post;
    UINT command = 0;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* top = TopmostLocked();
        if (!top) return;
        if (top->kind == WindowKind::MessageBox) {
            // In a message box the left key answers IDOK. The right key leaves post empty and so
            // sends the box nothing.
            if (index == 0) post = HWND(top->id);
            command = IDOK;
        } else if (top->kind != WindowKind::Popup) {
            Window* bar = FindWindowLocked(top->menuBar);
            if (!bar) return;
            const BarButton& b = bar->buttons[index];
            if (!b.enabled) return;
            if (b.popupIndex >= 0) {
                Menu* m = FindMenuLocked(bar->barMenu);
                if (m && static_cast<std::size_t>(b.popupIndex) < m->items.size())
                    menu = m->items[static_cast<std::size_t>(b.popupIndex)].sub;
                // Set even when the button's popup cannot be found, so that the press then does
                // nothing instead of being taken as a request to close menus.
                barId = bar->id;
            } else {
                post = HWND(top->id);
                command = b.idCommand;
            }
        }
    }
    if (!barId && !post) {
        CloseAllPopupsNow();  // a soft key closes an open menu
        return;
    }
    if (post) {
        PostMessage(post, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
        return;
    }
    if (menu) OpenPopup(menu, barId, 0, 0);
}

// Chooses a command as a user could: it must sit on an enabled button or in a popup that an
// enabled button opens, with each item on the way enabled. No popup needs to be open; if one is on
// top, the bar is found through it. A message box on top blocks the choice.
void ChooseMenuItemNow(UINT id)
{
    std::uint32_t barId = 0;
    bool reachable = false;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* top = TopmostLocked();
        if (!top || top->kind == WindowKind::MessageBox) return;
        Window* bar = nullptr;
        if (top->kind == WindowKind::Popup)
            bar = FindWindowLocked(top->popupBar);
        else
            bar = FindWindowLocked(top->menuBar);
        if (!bar) return;
        barId = bar->id;
        for (const BarButton& b : bar->buttons) {
            if (!b.enabled) continue;
            // A button that opens a popup is not matched by its own id, since pressing it sends no
            // command.
            if (b.popupIndex < 0 && b.idCommand == id) reachable = true;
            if (b.popupIndex >= 0) {
                Menu* m = FindMenuLocked(bar->barMenu);
                if (m && static_cast<std::size_t>(b.popupIndex) < m->items.size() &&
                    ReachableLocked(m->items[static_cast<std::size_t>(b.popupIndex)].sub, id, 0))
                    reachable = true;
            }
        }
    }
    // Choose takes the lock itself, so it is called after the block above has released it.
    if (reachable) Choose(barId, id);
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

void RegisterMenuBarResource(const MenuBarTemplate& bar)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    // A copy is kept. Bars already on screen are not affected, as they loaded their own menu when
    // created.
    Ui().barResources[bar.id] = bar;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info)
{
    if (!info) return 0;
    MenuBarTemplate t;
    std::uint32_t previous = 0;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        auto it = Ui().barResources.find(info->nToolBarId);
        Window* parent = FindWindowLocked(info->hwndParent.id);
        if (it == Ui().barResources.end() || !parent) return 0;
        t = it->second;
        previous = parent->menuBar;
    }
    if (previous) DestroyWindow(HWND(previous));
    const HMENU menu = LoadMenuIndirect(t.menu);
    HWND bar = CreateWindowInternal(WindowKind::MenuBar, 0, u"", u"", 0, 0, kBottom, kScreenWidth,
                                    kSoftKeyBarHeight, info->hwndParent, nullptr, nullptr, BarProc);
    if (!bar) {
        DestroyMenu(menu);
        return 0;
    }
    LockedWindow w(bar.id);
    Window* parent = FindWindowLocked(info->hwndParent.id);
    if (!w || !parent) return 0;
    w->barMenu = menu.id;
    const SoftKeyTemplate* keys[2] = {&t.left, &t.right};
    for (int i = 0; i < 2; ++i) {
        w->buttons[i].idCommand = keys[i]->idCommand;
        w->buttons[i].label = keys[i]->label;
        w->buttons[i].enabled = (keys[i]->state & TBSTATE_ENABLED) != 0;
        w->buttons[i].popupIndex = keys[i]->popupIndex;
    }
    parent->menuBar = bar.id;
    TouchScreenLocked();
    info->hwndMB = bar;
    return 1;
}

HWND SHFindMenuBar(HWND hWnd)
{
    LockedWindow w(hWnd.id);
    if (!w || !FindWindowLocked(w->menuBar)) return nullptr;
    return HWND(w->menuBar);
}

BOOL SHInitDialog(const SHINITDLGINFO* info)
{
    if (!info || !IsWindow(info->hDlg)) return 0;
    // dwFlags counts only when dwMask has SHIDIM_FLAGS. The other size and button flags are
    // accepted and change nothing, and the call still returns 1.
    if ((info->dwMask & SHIDIM_FLAGS) && (info->dwFlags & SHIDIF_SIZEDLGFULLSCREEN))
        return MoveWindow(info->hDlg, kWorkArea.left, kWorkArea.top,
                          kWorkArea.right - kWorkArea.left, kWorkArea.bottom - kWorkArea.top, 1);
    return 1;
}

}  // namespace plat

// Modal dialogs from templates, their nested loop and their keyboard navigation.
#include "platform/ui/Dialog.h"

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// Builds a popup window and its child controls from template data, then runs a nested message loop
// until the dialog is marked ended or its window is gone. Messages to the dialog go first to the
// procedure stored in its window record and then to default handling. Key messages pass through a
// filter that moves the focus between tab stops or leaves the key to the focused window. EndDialog
// and the loop share the ended flag and result in that record, read and written under the UI lock.
constexpr int kBaseUnitX = 9;
constexpr int kBaseUnitY = 16;

// Integer division drops the fraction: 5 units give 45 / 4 = 11 pixels.
int DluToPixelsX(int dlu) { return dlu * kBaseUnitX / 4; }
int DluToPixelsY(int dlu) { return dlu * kBaseUnitY / 8; }

LRESULT DialogWndProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The procedure is copied under the lock and called after its release, so it can use window
    // functions itself, and the copy outlives a dialog destroyed during the call. It is empty
    // while the controls are being created.
    DLGPROC proc;
    {
        LockedWindow w(h.id);
        if (w) proc = w->dlgProc;
    }
    if (proc) {
        const INT_PTR r = proc(h, msg, wParam, lParam);
        if (r) return r;
    }
    switch (msg) {
    case WM_CLOSE: DestroyWindow(h); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

// Controls the focus can move to, in template order.
std::vector<std::uint32_t> TabStopsLocked(const Window& dlg)
{
    std::vector<std::uint32_t> stops;
    for (std::uint32_t id : dlg.children) {
        Window* c = FindWindowLocked(id);
        if (c && c->visible && c->enabled && (c->style & WS_TABSTOP)) stops.push_back(id);
    }
    return stops;
}

void MoveFocus(HWND dlg, HWND from, int step)
{
    HWND next;
    {
        LockedWindow d(dlg.id);
        if (!d) return;
        const auto stops = TabStopsLocked(*d);
        if (stops.empty()) return;
        auto it = std::find(stops.begin(), stops.end(), from.id);
        const int n = static_cast<int>(stops.size());
        // A window that is not a tab stop starts just outside the list: with three stops, a step
        // of 1 gives index 0 and a step of -1 gives index 2.
        int index = it == stops.end() ? (step > 0 ? -1 : 0) : static_cast<int>(it - stops.begin());
        // The remainder of a negative number is negative in C++, so n is added before the second
        // remainder: (0 - 1) % 3 = -1, then 2.
        index = ((index + step) % n + n) % n;
        next = HWND(stops[static_cast<std::size_t>(index)]);
    }
    SetFocus(next);
    // An edit box moved into has its whole text selected, so typing replaces it.
    if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(next, EM_SETSEL, 0, -1);
}

bool IsNavigationKey(UINT vk)
{
    return vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_RETURN ||
           vk == VK_TAB;
}

}  // namespace

// Returns true when the key is used up here, false when it should still reach its window.
bool DialogPreTranslate(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return false;
    const UINT vk = static_cast<UINT>(msg.wParam);
    if (!IsNavigationKey(vk)) return false;
    HWND dlg;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* top = TopLevelOfLocked(msg.hwnd.id);
        if (!top || top->kind != WindowKind::Dialog) return false;
        dlg = HWND(top->id);
    }
    // Tab is taken without asking the control, and its key-up is swallowed too.
    if (vk == VK_TAB) {
        if (msg.message == WM_KEYDOWN) MoveFocus(dlg, msg.hwnd, 1);
        return true;
    }
    const LRESULT code = SendMessage(msg.hwnd, WM_GETDLGCODE, vk, reinterpret_cast<LPARAM>(&msg));
    if (msg.hwnd == dlg) return false;
    // DLGC_WANTARROWS does not cover Enter. An edit box claims Left and Right this way, while Up
    // and Down still move the focus.
    const bool arrow = vk != VK_RETURN;
    if ((code & DLGC_WANTALLKEYS) || (arrow && (code & DLGC_WANTARROWS))) return false;
    if (msg.message == WM_KEYDOWN && (vk == VK_UP || vk == VK_DOWN))
        MoveFocus(dlg, msg.hwnd, vk == VK_UP ? -1 : 1);
    return true;
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

INT_PTR DialogBoxIndirectParam(HINSTANCE, const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                               LPARAM initParam)
{
    InstallBuiltinClasses();
    if (owner) {
        // An owner already gone (the program is closing) gets no dialog, and the dialog's
        // initialisation does not run.
        LockedWindow o(owner.id);
        if (!o || o->destroying) return -1;
    }
    // A template 120 units wide comes to 270 pixels and is cut to the screen width, which makes x
    // 0.
    const int width = std::min(DluToPixelsX(dialog.cx), kScreenWidth);
    const int height = std::min(DluToPixelsY(dialog.cy), kWorkArea.bottom - kWorkArea.top);
    const int x = (kScreenWidth - width) / 2;
    const int y = kWorkArea.top + (kWorkArea.bottom - kWorkArea.top - height) / 2;
    const DWORD style = (dialog.style & ~WS_CHILD) | WS_POPUP | WS_VISIBLE;
    HWND dlg = CreateWindowInternal(WindowKind::Dialog, 0, u"#32770", dialog.caption, style, x, y,
                                    width, height, owner, nullptr, nullptr, DialogWndProc);
    if (!dlg) return -1;
    {
        LockedWindow w(dlg.id);
        w->background = GetSysColorBrush(COLOR_WINDOW);
        w->surface.Resize(w->Width(), w->Height(), ToPixel(GetSysColor(COLOR_WINDOW)));
    }
    for (const DialogItemTemplate& item : dialog.items) {
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // Edges are converted rather than sizes, so items that touch in the template still touch
        // in pixels. An item at x 3 with width 1 spans pixels 6 to 9, although one unit alone
        // gives 2.
        r = RECT{DluToPixelsX(r.left), DluToPixelsY(r.top), DluToPixelsX(r.right),
                 DluToPixelsY(r.bottom)};
        std::u16string cls = item.className ? item.className : WC_STATIC;
        int h = r.bottom - r.top;
        if (cls == WC_COMBOBOX) h = kComboHeight;
        HWND c = CreateWindowInternal(WindowKind::Normal, 0, cls.c_str(), item.text,
                                      WS_CHILD | WS_VISIBLE | item.style, r.left, r.top,
                                      r.right - r.left, h, dlg,
                                      HMENU(static_cast<std::uint32_t>(item.id)), nullptr, nullptr);
        // One failed control abandons the whole dialog, before its procedure has seen a message.
        if (!c) {
            DestroyWindow(dlg);
            return -1;
        }
    }
    HWND first;
    {
        LockedWindow w(dlg.id);
        if (!w) return -1;
        // Stored only once all controls exist, so notifications sent during their creation do not
        // reach the procedure before WM_INITDIALOG.
        w->dlgProc = std::move(proc);
        const auto stops = TabStopsLocked(*w);
        if (!stops.empty()) first = HWND(stops.front());
    }
    // An owner that was already disabled is left alone, and so stays disabled afterwards.
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner) EnableWindow(owner, 0);
    if (CallWindowProcNow(dlg, WM_INITDIALOG, first.id, initParam)) SetFocus(first ? first : dlg);
    // The procedure may have placed the focus itself, or destroyed the dialog. The dialog takes
    // the focus only if it still exists and the focus lies outside it.
    bool focusInside = false;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        focusInside = IsDescendantLocked(dlg.id, CurrentQueue()->focus.load());
    }
    if (!focusInside && IsWindow(dlg)) SetFocus(dlg);

    // The handle is looked up again at each check, because a handler may destroy the window while
    // the loop runs.
    const bool inTime = RunModalLoop([dlg] {
        LockedWindow w(dlg.id);
        return !w || w->dialogEnded;
    });
    INT_PTR result = 0;
    {
        LockedWindow w(dlg.id);
        if (w && w->dialogEnded) result = w->dialogResult;
    }
    // A false return from the loop overrides even a result already stored by EndDialog.
    if (!inTime) result = -1;
    if (disabledOwner) EnableWindow(owner, 1);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (owner && IsWindow(owner)) SetFocus(owner);
    return result;
}

// Only records the result and wakes the queue so that the loop checks its condition again; the
// window stays until DialogBoxIndirectParam destroys it. A second call before that replaces the
// result.
BOOL EndDialog(HWND hDlg, INT_PTR result)
{
    {
        LockedWindow w(hDlg.id);
        if (!w || w->kind != WindowKind::Dialog) return 0;
        w->dialogEnded = true;
        w->dialogResult = result;
        w->queue->Wake();
    }
    return 1;
}

// Searches direct children only and returns the first match, so for labels sharing IDC_STATIC it
// finds the earliest.
HWND GetDlgItem(HWND hDlg, int id)
{
    LockedWindow d(hDlg.id);
    if (!d) return nullptr;
    for (std::uint32_t c : d->children) {
        Window* w = FindWindowLocked(c);
        if (w && w->ctrlId == id) return HWND(c);
    }
    return nullptr;
}

BOOL SetDlgItemText(HWND hDlg, int id, const char16_t* text)
{
    return SetWindowText(GetDlgItem(hDlg, id), text);
}

UINT GetDlgItemText(HWND hDlg, int id, char16_t* buffer, int maxCount)
{
    const int n = GetWindowText(GetDlgItem(hDlg, id), buffer, maxCount);
    // Without the clamp, a negative count would turn into a huge unsigned one.
    return static_cast<UINT>(std::max(n, 0));
}

// Converts in place, with the same units for every dialog: {0, 0, 100, 20} becomes {0, 0, 225,
// 40}.
BOOL MapDialogRect(HWND, RECT* rect)
{
    if (!rect) return 0;
    *rect = RECT{DluToPixelsX(rect->left), DluToPixelsY(rect->top), DluToPixelsX(rect->right),
                 DluToPixelsY(rect->bottom)};
    return 1;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init ? 1 : 0; }

}  // namespace plat

// Drop-down combo boxes. Closed, left and right step through the entries; Enter or a tap
// drops the list, where up and down move and Enter, Escape or a tap close it again.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"

namespace plat::detail {

namespace {

// Runs a drop-down combo as two windows sharing one ComboState: the control, served by
// ComboBoxProc, and a popup served by ListProc while the list is dropped. The popup finds its
// combo through dropCombo, forwards its keys there and puts a tapped row straight into the combo's
// state. Steps, taps and CB_SETCURSEL change the selection through Select, which refreshes the
// window text, repaints an open list and tells the parent if asked. Deleting or clearing rows sets
// the selection directly and then calls SyncText.
constexpr int kButtonWidth = 16;

struct ComboState : ControlData {
    std::vector<std::u16string> rows;
    // Index into rows, or -1 for no selection. Painting and SyncText index rows with it without a
    // bounds check, so code that removes rows must correct it first.
    int sel = -1;
    std::uint32_t list = 0;  // the dropped list, when open
};

int RowHeight() { return TextMetrics().lineHeight + 2; }

// Makes the window text mirror the selected row, or empties it when nothing is selected.
void SyncText(HWND h, const ComboState& s)
{
    LockedWindow w(h.id);
    if (!w) return;
    w->text = s.sel >= 0 ? s.rows[static_cast<std::size_t>(s.sel)] : u"";
    InvalidateLocked(*w, true);
}

void Select(HWND h, ComboState& s, int index, bool notify)
{
    // Choosing the current row again does nothing, so a step past either end sends no
    // notification.
    if (index == s.sel) return;
    s.sel = index;
    // The text is updated before the parent hears of the change, so a handler that reads it sees
    // the new entry.
    SyncText(h, s);
    if (s.list) InvalidateRect(HWND(s.list), nullptr, 1);
    if (notify) NotifyParent(h, CBN_SELCHANGE);
}

LRESULT ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

void CloseList(ComboState& s)
{
    const HWND list(s.list);
    // Cleared before the destroy, so the WM_DESTROY that ListProc receives, or a nested CloseList,
    // finds nothing left to close.
    s.list = 0;
    if (list) DestroyWindow(list);
}

void OpenList(HWND h, ComboState& s)
{
    if (s.list && IsWindow(HWND(s.list))) return;
    RECT r;
    GetWindowRect(h, &r);
    // An empty combo still drops a list one row high; beyond eight rows the list scrolls with the
    // selection.
    const int rows = std::clamp(static_cast<int>(s.rows.size()), 1, 8);
    const int height = rows * RowHeight() + 2;
    int y = r.bottom;
    // Flips the list above the combo when it would cross the bottom of the work area. With a
    // bottom of 768, a combo from 700 to 720 and a list 130 high, 850 is too low, so y becomes
    // 570.
    if (y + height > kWorkArea.bottom) y = r.top - height;
    HWND owner;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* top = TopLevelOfLocked(h.id);
        if (top) owner = HWND(top->id);
    }
    HWND list = CreateWindowInternal(WindowKind::Popup, 0, u"", u"", WS_POPUP | WS_VISIBLE, r.left,
                                     std::max<int>(y, kWorkArea.top), r.right - r.left, height,
                                     owner, nullptr, nullptr, ListProc);
    if (!list) return;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        // ListProc can reach the combo's state only through this link, hence its null checks for
        // messages that come without one.
        if (Window* w = FindWindowLocked(list.id)) w->dropCombo = h.id;
    }
    s.list = list.id;
}

HWND ComboOf(HWND list)
{
    LockedWindow w(list.id);
    return w ? HWND(w->dropCombo) : nullptr;
}

LRESULT ListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const HWND combo = ComboOf(h);
    ComboState* s = combo ? ControlState<ComboState>(combo) : nullptr;
    switch (msg) {
    case WM_PAINT: {
        // Read before PaintWith, which holds the non-recursive UI lock while the lambda runs;
        // LookOf takes that lock itself.
        const ControlLook look = LookOf(h);
        PaintWith(h, [&](const Canvas& c) {
            c.Fill(RECT{0, 0, look.width, look.height}, 0xFFFFFF);
            c.Frame(RECT{0, 0, look.width, look.height}, 0x404040);
            if (!s) return;
            const int rh = RowHeight();
            // Undoes the height sum in OpenList: 8 rows of 16 plus 2 for the frame give 130, and
            // 128 / 16 is 8 again.
            const int visible = (look.height - 2) / rh;
            // Scrolls just far enough to show the selection as the last row. With 12 rows, 8
            // visible and row 9 selected, top is 2 and rows 2 to 9 show; with no selection it
            // clamps to 0.
            const int top = std::clamp(s->sel - visible + 1, 0,
                                       std::max(0, static_cast<int>(s->rows.size()) - visible));
            for (int i = top; i < static_cast<int>(s->rows.size()) && i < top + visible; ++i) {
                const int y = 1 + (i - top) * rh;
                std::uint32_t fg = 0;
                if (i == s->sel) {
                    c.Fill(RECT{1, y, look.width - 1, y + rh},
                           ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
                    fg = 0xFFFFFF;
                }
                DrawTextLine(c, 4, y + 1, s->rows[static_cast<std::size_t>(i)], fg);
            }
        });
        return 0;
    }
    case WM_KEYDOWN:
        // The combo handles the keys for both windows, so stepping and closing are written once.
        if (combo) SendMessage(combo, WM_KEYDOWN, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        if (s) {
            const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
            const int visible = (LookOf(h).height - 2) / RowHeight();
            // Must match the top computed in WM_PAINT, or a tap would pick a different row from
            // the one drawn under it.
            const int top = std::clamp(s->sel - visible + 1, 0,
                                       std::max(0, static_cast<int>(s->rows.size()) - visible));
            const int row = top + (y - 1) / RowHeight();
            if (row >= 0 && row < static_cast<int>(s->rows.size())) Select(combo, *s, row, true);
            // Destroys the window whose message is being handled, so it comes last.
            CloseList(*s);
        }
        return 0;
    case WM_DESTROY:
        // Covers a popup destroyed by some route other than CloseList, which has already zeroed
        // the id.
        if (s && s->list == h.id) s->list = 0;
        return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

void Paint(HWND h, const ComboState& s)
{
    ControlLook look = LookOf(h);
    PaintWith(h, [&](const Canvas& c) {
        DrawFieldBox(c, look);
        const FontMetrics fm = TextMetrics();
        const int y = (look.height - fm.lineHeight) / 2;
        Canvas inner = c;
        // Stops long entries at the button's left edge. At width 100 the text ends at 83, and the
        // button fills 83 to 99, leaving one pixel for the frame.
        inner.clip = RECT{2, 1, look.width - kButtonWidth - 1, look.height - 1};
        if (s.sel >= 0)
            DrawTextLine(inner, 4, y, s.rows[static_cast<std::size_t>(s.sel)], TextColour(look));
        const RECT button{look.width - kButtonWidth - 1, 1, look.width - 1, look.height - 1};
        c.Fill(button, look.enabled ? 0xDDE6F2 : 0xE0E0E0);
        c.Fill(RECT{button.left, 1, button.left + 1, look.height - 1}, 0xA0A0A0);
        DrawTextLine(c, button.left + 4, y, u"\u25BE", TextColour(look));
    });
}

}  // namespace

LRESULT ComboBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ComboState* s = ControlState<ComboState>(h);
    if (!s) return DefWindowProc(h, msg, wParam, lParam);
    // Drops the id of a popup that no longer exists, so the tests of s->list below can take
    // nonzero as open.
    if (s->list && !IsWindow(HWND(s->list))) s->list = 0;
    const int count = static_cast<int>(s->rows.size());
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_PAINT: Paint(h, *s); return 0;
    case CB_ADDSTRING: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        s->rows.push_back(text ? text : u"");
        // The count was taken before the push, so it equals the new row's index.
        return count;
    }
    case CB_DELETESTRING:
        if (index < 0 || index >= count) return CB_ERR;
        s->rows.erase(s->rows.begin() + index);
        // Keeps the same entry selected when an earlier row goes: with 4 selected, deleting 2
        // moves the selection to 3. Deleting the selected row leaves none.
        if (s->sel == index)
            s->sel = -1;
        else if (s->sel > index)
            --s->sel;
        SyncText(h, *s);
        return count - 1;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return s->sel < 0 ? CB_ERR : s->sel;
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count) return CB_ERR;
        return static_cast<LRESULT>(s->rows[static_cast<std::size_t>(index)].size());
    case CB_RESETCONTENT:
        s->rows.clear();
        s->sel = -1;
        SyncText(h, *s);
        return 0;
    case CB_SETCURSEL:
        if (index < 0 || index >= count) {
            // An index out of range, such as -1, clears the selection as well as returning CB_ERR.
            // Neither path notifies the parent.
            Select(h, *s, -1, false);
            return CB_ERR;
        }
        Select(h, *s, index, false);
        return index;
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenList(h, *s);
        else
            CloseList(*s);
        return 1;
    case CB_GETDROPPEDSTATE: return s->list ? 1 : 0;
    case kMsgGetItemText: return CopyRowText(s->rows, index, lParam);
    case WM_SETTEXT: return 1;  // the text is the selected entry
    case WM_GETDLGCODE:
        // An open list claims every key; a closed one claims left, right and Enter, but not up and
        // down.
        if (s->list) return DLGC_WANTALLKEYS;
        if (wParam == VK_LEFT || wParam == VK_RIGHT) return DLGC_WANTARROWS;
        if (wParam == VK_RETURN) return DLGC_WANTALLKEYS;
        return 0;
    case WM_KEYDOWN:
        if (s->list) {
            // With nothing selected, either direction lands on row 0. The count test matters
            // because max(0, ...) would otherwise select row 0 of an empty list.
            if (wParam == VK_UP && count) Select(h, *s, std::max(0, s->sel - 1), true);
            if (wParam == VK_DOWN && count) Select(h, *s, std::min(count - 1, s->sel + 1), true);
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) CloseList(*s);
        } else {
            if (wParam == VK_LEFT && count) Select(h, *s, std::max(0, s->sel - 1), true);
            if (wParam == VK_RIGHT && count) Select(h, *s, std::min(count - 1, s->sel + 1), true);
            if (wParam == VK_RETURN) OpenList(h, *s);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        if (s->list)
            CloseList(*s);
        else
            OpenList(h, *s);
        return 0;
    case WM_KILLFOCUS:
        CloseList(*s);
        InvalidateRect(h, nullptr, 1);
        return 0;
    // The popup is owned by the top-level window, not by the combo, so the combo has to take it
    // down itself.
    case WM_DESTROY: CloseList(*s); return 0;
    case WM_SETFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, 1); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

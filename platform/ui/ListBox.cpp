// List boxes: rows in the order added, one selection, up and down move it.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"

namespace plat::detail {

namespace {

// Holds a list box's rows, selection and scroll position, and answers the messages that change,
// read or draw them. ListBoxProc looks up this state for each message; keys, taps and LB_SETCURSEL
// go through Select, which scrolls, repaints and, for user changes, tells the parent. Rows are
// edited directly in ListBoxProc, which has to keep the selection on the same row as indexes
// shift. ListBoxGetText and ComboBoxGetText fetch row text by sending a request to the control.
struct ListState : ControlData {
    std::vector<std::u16string> rows;
    // Index into rows, or -1 when nothing is selected.
    int sel = -1;
    // Index of the first row drawn.
    int top = 0;
};

// The two extra pixels leave one above and one below the text, which Paint draws at y + 1.
int RowHeight() { return TextMetrics().lineHeight + 2; }

// Scrolls no further than needed. With height 100 and 16-pixel rows, 6 are visible; selecting row
// 9 from top 0 gives top 4, showing rows 4 to 9.
void KeepSelectionVisible(ListState& s, int height)
{
    const int visible = std::max(1, (height - 2) / RowHeight());
    if (s.sel >= 0 && s.sel < s.top) s.top = s.sel;
    if (s.sel >= s.top + visible) s.top = s.sel - visible + 1;
    // After deletions this pulls top back so that no blank rows show at the end. The inner max
    // keeps the upper bound from falling below 0, which std::clamp requires.
    s.top = std::clamp(s.top, 0, std::max(0, static_cast<int>(s.rows.size()) - visible));
}

void Select(HWND h, ListState& s, int index, bool notify)
{
    // Choosing the selected row again sends no notification, so Up on the first row or Down on the
    // last is silent.
    if (index == s.sel) return;
    s.sel = index;
    KeepSelectionVisible(s, LookOf(h).height);
    InvalidateRect(h, nullptr, 1);
    // Sent last, so a parent that asks for LB_GETCURSEL while handling it gets the new index.
    if (notify && (LookOf(h).style & LBS_NOTIFY)) NotifyParent(h, LBN_SELCHANGE);
}

void Paint(HWND h, ListState& s)
{
    const ControlLook look = LookOf(h);
    // This context serves only the message to the parent, whose answer is ignored; the drawing
    // below uses its own canvas.
    HDC probe = GetDC(h);
    // The parent hears that the list is being drawn, as the platform's lists tell it.
    if (HWND parent = GetParent(h))
        SendMessage(parent, WM_CTLCOLORLISTBOX, probe.id, HandleToLParam(h));
    ReleaseDC(h, probe);
    PaintWith(h, [&](const Canvas& c) {
        DrawFieldBox(c, look);
        const int rh = RowHeight();
        const int count = static_cast<int>(s.rows.size());
        const int visible = std::max(1, (look.height - 2) / rh);
        const bool bar = (look.style & WS_VSCROLL) && count > visible;
        const int right = look.width - (bar ? 7 : 1);
        Canvas inner = c;
        inner.clip = RECT{1, 1, right, look.height - 1};
        // One row beyond the full ones is drawn, to fill a partly visible strip at the bottom; the
        // clip cuts it off.
        for (int i = s.top; i < count && i < s.top + visible + 1; ++i) {
            const int y = 1 + (i - s.top) * rh;
            std::uint32_t fg = TextColour(look);
            if (i == s.sel) {
                inner.Fill(RECT{1, y, right, y + rh},
                           look.focused ? ToPixel(GetSysColor(COLOR_HIGHLIGHT)) : 0x6E8FC0);
                fg = ToPixel(GetSysColor(COLOR_HIGHLIGHTTEXT));
            }
            DrawTextLine(inner, 4, y + 1, s.rows[static_cast<std::size_t>(i)], fg);
        }
        if (bar) {
            const int trackTop = 2;
            const int track = look.height - 4;
            // With height 100, 24 rows and 6 visible, the track is 96 and the thumb 24. Top 9 puts
            // it at 2 + 72 * 9 / 18 = 38, and the last top, 18, at 74, so it ends at 98.
            const int thumb = std::max(8, track * visible / count);
            const int pos = trackTop + (track - thumb) * s.top / std::max(1, count - visible);
            c.Fill(RECT{right, 1, look.width - 1, look.height - 1}, 0xE4E4E4);
            c.Fill(RECT{right + 1, pos, look.width - 2, pos + thumb}, 0x9A9A9A);
        }
    });
}

}  // namespace

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    ListState* s = ControlState<ListState>(h);
    if (!s) return DefWindowProc(h, msg, wParam, lParam);
    const int count = static_cast<int>(s->rows.size());
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_PAINT: Paint(h, *s); return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        // An index out of range, -1 included, appends the row instead of failing.
        int at = msg == LB_ADDSTRING || index < 0 || index > count ? count : index;
        s->rows.insert(s->rows.begin() + at, text ? text : u"");
        // Inserting at or before the selected row pushes it down: with row 2 selected, inserting
        // at 2 makes the selection 3.
        if (s->sel >= at && msg == LB_INSERTSTRING) ++s->sel;
        InvalidateRect(h, nullptr, 1);
        return at;
    }
    case LB_DELETESTRING:
        if (index < 0 || index >= count) return LB_ERR;
        s->rows.erase(s->rows.begin() + index);
        // Deleting the selected row clears the selection without telling the parent; deleting row
        // 1 while row 3 is selected makes it 2.
        if (s->sel == index)
            s->sel = -1;
        else if (s->sel > index)
            --s->sel;
        KeepSelectionVisible(*s, LookOf(h).height);
        InvalidateRect(h, nullptr, 1);
        return count - 1;
    case LB_RESETCONTENT:
        s->rows.clear();
        s->sel = -1;
        s->top = 0;
        InvalidateRect(h, nullptr, 1);
        return 0;
    case LB_SETCURSEL:
        // Any index out of range clears the selection, but only -1 counts as success.
        if (index < 0 || index >= count) {
            Select(h, *s, -1, false);
            return index == -1 ? 0 : LB_ERR;
        }
        Select(h, *s, index, false);
        return index;
    case LB_GETCURSEL: return s->sel < 0 ? LB_ERR : s->sel;
    case LB_GETCOUNT: return count;
    case LB_GETTEXTLEN:
        if (index < 0 || index >= count) return LB_ERR;
        return static_cast<LRESULT>(s->rows[static_cast<std::size_t>(index)].size());
    case kMsgGetItemText: return CopyRowText(s->rows, index, lParam);
    // Claims the arrow keys, so Up and Down move the selection here instead of moving the dialog's
    // focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        // Without this, Up in an empty list would select row 0, which does not exist.
        if (count == 0) return 0;
        if (wParam == VK_UP) Select(h, *s, std::max(0, s->sel - 1), true);
        if (wParam == VK_DOWN) Select(h, *s, std::min(count - 1, s->sel + 1), true);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        // The 1 is the top border. With 16-pixel rows and top 4, y = 40 gives 4 + 39 / 16 = row 6;
        // a tap below the last row leaves the selection alone.
        const int row = s->top + (y - 1) / RowHeight();
        if (row >= 0 && row < count) Select(h, *s, row, true);
        return 0;
    }
    // The selected row's colour depends on the focus, so gaining or losing it needs a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE: InvalidateRect(h, nullptr, 1); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

namespace plat {

int ListBoxGetText(HWND hList, int index, char16_t* buffer, int maxCount)
{
    detail::ItemTextRequest req{buffer, maxCount};
    if (!buffer || maxCount <= 0 || !IsWindow(hList)) return -1;
    // SendMessage returns only after the control has answered, so the request can live on this
    // stack.
    return static_cast<int>(SendMessage(hList, detail::kMsgGetItemText, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(&req)));
}

// Both kinds of control are asked with the same message, so a combo box has to answer
// kMsgGetItemText as a list does.
int ComboBoxGetText(HWND hCombo, int index, char16_t* buffer, int maxCount)
{
    return ListBoxGetText(hCombo, index, buffer, maxCount);
}

}  // namespace plat

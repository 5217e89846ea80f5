// Single-line edit boxes: typing appends, Backspace removes the last character, the password
// style shows '*'. Every change of the text, typed or set, tells the parent (EN_CHANGE).
#include <algorithm>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"

namespace plat::detail {

namespace {

constexpr int kPadding = 3;

void SetTextAndNotify(HWND h, std::u16string text)
{
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* w = FindWindowLocked(h.id);
        if (!w) return;
        w->text = std::move(text);
        InvalidateLocked(*w, true);
    }
    NotifyParent(h, EN_CHANGE);
}

void Paint(HWND h)
{
    const ControlLook look = LookOf(h);
    PaintWith(h, [&](const Canvas& canvas) {
        DrawFieldBox(canvas, look);
        std::u16string shown = look.text;
        if (look.style & ES_PASSWORD) shown.assign(shown.size(), u'*');
        const FontMetrics fm = TextMetrics();
        const int room = look.width - 2 * kPadding - 1;
        // The end of the text stays in view, as automatic scrolling keeps the caret visible.
        int x = kPadding;
        const int w = TextWidth(shown);
        if (w > room) x -= w - room;
        const int y = (look.height - fm.lineHeight) / 2;
        Canvas inner = canvas;
        inner.clip = RECT{2, 1, look.width - 2, look.height - 1};
        const int end = DrawTextLine(inner, x, y, shown, TextColour(look));
        if (look.focused)
            inner.Fill(RECT{end + 1, y, end + 2, y + fm.lineHeight}, 0x000000);
    });
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        Paint(h);
        return 0;
    case WM_SETTEXT:
        SetTextAndNotify(h, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
        return 1;
    case WM_CHAR: {
        const char16_t ch = static_cast<char16_t>(wParam);
        if (ch == 27) {
            // Escape belongs to the dialog (it edits the focused box its own way).
            const HWND parent = GetParent(h);
            if (parent) SendMessage(parent, WM_CHAR, wParam, lParam);
            return 0;
        }
        std::u16string text = LookOf(h).text;
        if (ch == 8) {
            if (text.empty()) return 0;
            text.pop_back();
        } else if (ch >= 32) {
            text.push_back(ch);
        } else {
            return 0;
        }
        SetTextAndNotify(h, std::move(text));
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(h, nullptr, 1);
        return 0;
    default:
        return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

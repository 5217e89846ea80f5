// Single-line edit boxes as a desktop user expects them: a caret that Left, Right, Home, End
// and a tap move; typing inserts at the caret or replaces the selection; Backspace and Delete
// remove the character before or after it. Moving into the box from the dialog selects its
// whole text (DLGC_HASSETSEL). A text wider than the box scrolls to keep the caret in view;
// the password style shows '*'. Every change of the text, typed or set, tells the parent
// (EN_CHANGE).
#include <algorithm>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

namespace plat::detail {

namespace {

constexpr int kPadding = 3;
constexpr std::uint32_t kSelectionRgb = 0x3875D7;

// Positions are UTF-16 units; the anchor is the selection's other end (equal: no selection).
struct EditState : ControlData {
    std::size_t caret = 0;
    std::size_t anchor = 0;
    int scroll = 0;  // pixels of the text left of the box
    bool placed = false;
};

// The box's state; a text given at creation has the caret after it.
EditState* StateOf(HWND h)
{
    EditState* s = ControlState<EditState>(h);
    if (s && !s->placed) {
        s->placed = true;
        s->caret = s->anchor = LookOf(h).text.size();
    }
    return s;
}

bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One character left or right of pos, never inside a surrogate pair.
std::size_t StepLeft(const std::u16string& t, std::size_t pos)
{
    if (pos == 0) return 0;
    --pos;
    if (pos > 0 && IsTrail(t[pos])) --pos;
    return pos;
}

std::size_t StepRight(const std::u16string& t, std::size_t pos)
{
    if (pos >= t.size()) return t.size();
    ++pos;
    if (pos < t.size() && IsTrail(t[pos])) ++pos;
    return pos;
}

std::u16string Shown(const ControlLook& look)
{
    if (look.style & ES_PASSWORD) return std::u16string(look.text.size(), u'*');
    return look.text;
}

int Room(const ControlLook& look) { return look.width - 2 * kPadding - 1; }

// The state with its positions inside the text and the caret scrolled into view.
EditState Settled(const EditState& in, const ControlLook& look)
{
    EditState s = in;
    s.caret = std::min(s.caret, look.text.size());
    s.anchor = std::min(s.anchor, look.text.size());
    const std::u16string shown = Shown(look);
    const int caretX = TextWidth(std::u16string_view(shown).substr(0, s.caret));
    const int room = Room(look);
    if (caretX - s.scroll > room) s.scroll = caretX - room;
    if (caretX < s.scroll) s.scroll = caretX;
    // No blank space left at the end while text is out of view on the left.
    s.scroll = std::max(0, std::min(s.scroll, TextWidth(shown) - room));
    return s;
}

void Update(HWND h, const EditState& next)
{
    EditState* s = StateOf(h);
    if (!s) return;
    *s = Settled(next, LookOf(h));
    s->placed = true;
    InvalidateRect(h, nullptr, 1);
}

void SetTextAndNotify(HWND h, std::u16string text, std::size_t caret)
{
    {
        LockedWindow w(h.id);
        if (!w) return;
        w->text = std::move(text);
        InvalidateLocked(*w, true);
    }
    EditState next;
    next.caret = next.anchor = caret;
    if (const EditState* s = StateOf(h)) next.scroll = s->scroll;
    Update(h, next);
    NotifyParent(h, EN_CHANGE);
}

// Replaces the selection, or the characters between the caret and `to` when nothing is
// selected, with `insert`.
void ReplaceRange(HWND h, std::size_t to, std::u16string_view insert)
{
    const EditState* s = StateOf(h);
    if (!s) return;
    std::u16string text = LookOf(h).text;
    std::size_t from = std::min(s->caret, text.size());
    std::size_t end =
        s->anchor != s->caret ? std::min(s->anchor, text.size()) : std::min(to, text.size());
    if (from > end) std::swap(from, end);
    if (from == end && insert.empty()) return;
    text.replace(from, end - from, insert);
    SetTextAndNotify(h, std::move(text), from + insert.size());
}

void OnKey(HWND h, UINT vk)
{
    const EditState* s = StateOf(h);
    if (!s) return;
    const std::u16string text = LookOf(h).text;
    const bool selected = s->anchor != s->caret;
    const std::size_t low = std::min(s->anchor, s->caret);
    const std::size_t high = std::max(s->anchor, s->caret);
    std::size_t caret = s->caret;
    switch (vk) {
    case VK_LEFT: caret = selected ? low : StepLeft(text, caret); break;
    case VK_RIGHT: caret = selected ? high : StepRight(text, caret); break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = text.size(); break;
    case VK_DELETE: ReplaceRange(h, StepRight(text, caret), u""); return;
    default: return;
    }
    EditState next = *s;
    next.caret = next.anchor = caret;
    Update(h, next);
}

// The character boundary nearest to a tap at x in the box.
std::size_t PositionAt(const ControlLook& look, const EditState& s, int x)
{
    const std::u16string shown = Shown(look);
    const int target = x - kPadding + s.scroll;
    std::size_t best = 0;
    int bestDistance = std::abs(target);
    for (std::size_t i = StepRight(shown, 0); i <= shown.size() && i > 0;) {
        const int d = std::abs(TextWidth(std::u16string_view(shown).substr(0, i)) - target);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
        if (i == shown.size()) break;
        i = StepRight(shown, i);
    }
    return best;
}

void Paint(HWND h)
{
    const ControlLook look = LookOf(h);
    const EditState* state = StateOf(h);
    const EditState s = Settled(state ? *state : EditState{}, look);
    PaintWith(h, [&](const Canvas& canvas) {
        DrawFieldBox(canvas, look);
        const std::u16string shown = Shown(look);
        const std::u16string_view all(shown);
        const FontMetrics fm = TextMetrics();
        const int y = (look.height - fm.lineHeight) / 2;
        Canvas inner = canvas;
        inner.clip = RECT{2, 1, look.width - 2, look.height - 1};
        const std::uint32_t colour = TextColour(look);
        const std::size_t low = std::min(s.anchor, s.caret);
        const std::size_t high = std::max(s.anchor, s.caret);
        int x = kPadding - s.scroll;
        x = DrawTextLine(inner, x, y, all.substr(0, low), colour);
        if (high > low) {
            const int w = TextWidth(all.substr(low, high - low));
            if (look.focused) inner.Fill(RECT{x, y, x + w, y + fm.lineHeight}, kSelectionRgb);
            x = DrawTextLine(inner, x, y, all.substr(low, high - low),
                             look.focused ? 0xFFFFFF : colour);
        }
        (void)DrawTextLine(inner, x, y, all.substr(high), colour);
        if (look.focused && high == low) {
            const int caretX = kPadding - s.scroll + TextWidth(all.substr(0, s.caret));
            inner.Fill(RECT{caretX, y, caretX + 1, y + fm.lineHeight}, 0x000000);
        }
    });
}

}  // namespace

LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: Paint(h); return 0;
    case WM_SETTEXT: {
        std::u16string text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        const std::size_t end = text.size();
        SetTextAndNotify(h, std::move(text), end);
        return 1;
    }
    case WM_CHAR: {
        const char16_t ch = static_cast<char16_t>(wParam);
        if (ch == 27) {
            // Escape belongs to the dialog (it edits the focused box its own way).
            const HWND parent = GetParent(h);
            if (parent) SendMessage(parent, WM_CHAR, wParam, lParam);
            return 0;
        }
        if (ch == 8) {
            const EditState* s = StateOf(h);
            if (s) ReplaceRange(h, StepLeft(LookOf(h).text, s->caret), u"");
        } else if (ch >= 32) {
            const EditState* s = StateOf(h);
            if (s) ReplaceRange(h, s->caret, std::u16string_view(&ch, 1));
        }
        return 0;
    }
    case WM_KEYDOWN: OnKey(h, static_cast<UINT>(wParam)); return 0;
    case WM_GETDLGCODE:
        // Left and Right move the caret; Up and Down still move between the dialog's items.
        if (wParam == VK_LEFT || wParam == VK_RIGHT)
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        return DLGC_WANTCHARS | DLGC_HASSETSEL;
    case EM_GETSEL: {
        const EditState* s = StateOf(h);
        if (!s) return 0;
        return MAKELPARAM(static_cast<WORD>(std::min(s->anchor, s->caret)),
                          static_cast<WORD>(std::max(s->anchor, s->caret)));
    }
    case EM_SETSEL: {
        const std::size_t size = LookOf(h).text.size();
        auto at = [size](std::intptr_t v) {
            return v < 0 ? size : std::min(static_cast<std::size_t>(v), size);
        };
        EditState next;
        next.anchor = at(static_cast<std::intptr_t>(wParam));
        next.caret = at(static_cast<std::intptr_t>(lParam));
        if (const EditState* s = StateOf(h)) next.scroll = s->scroll;
        Update(h, next);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        const EditState* s = StateOf(h);
        if (!s) return 0;
        EditState next = *s;
        next.caret = next.anchor = PositionAt(
            LookOf(h), *s, static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))));
        Update(h, next);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, 1); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

// Message boxes: a box above every window with the text and one OK button, run in a loop of
// the calling thread, whichever thread that is.
#include <algorithm>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"

namespace plat::detail {

namespace {

// Shows a modal box in the middle of the work area and blocks the caller until it is dismissed.
// MessageBox measures the wrapped text, derives the height from it, creates the window with
// BoxProc as its procedure and pumps messages through RunModalLoop. BoxProc never destroys the
// window: keys, commands, taps and WM_CLOSE only set the ended flag in BoxState, which the loop's
// condition reads between messages. Painting and hit testing both get the button from ButtonRect,
// so what is drawn is what can be tapped.
constexpr int kBoxWidth = 216;
constexpr int kCaptionHeight = 22;
constexpr int kMargin = 8;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 22;

struct BoxState : ControlData {
    std::u16string caption;
    // Set by BoxProc and polled by the loop in MessageBox; nothing sets it back, so one dismissal
    // is enough.
    bool ended = false;
};

// Centres the button and hangs it from the bottom edge: a 216 by 90 box gives left 76, right 140,
// top 60 and bottom 82.
RECT ButtonRect(int width, int height)
{
    const int left = (width - kButtonWidth) / 2;
    const int top = height - kMargin - kButtonHeight;
    return RECT{left, top, left + kButtonWidth, top + kButtonHeight};
}

LRESULT BoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    BoxState* s = ControlState<BoxState>(h);
    if (!s) return DefWindowProc(h, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT: {
        const ControlLook look = LookOf(h);
        PaintWith(h, [&](const Canvas& c) {
            const RECT all{0, 0, look.width, look.height};
            c.Fill(all, 0xFFFFFF);
            c.Fill(RECT{0, 0, look.width, kCaptionHeight},
                   ToPixel(GetSysColor(COLOR_ACTIVECAPTION)));
            const FontMetrics bold = TextMetrics(true);
            DrawTextLine(c, kMargin, (kCaptionHeight - bold.lineHeight) / 2, s->caption, 0xFFFFFF,
                         true);
            Dc dc;
            dc.bkMode = TRANSPARENT;
            // This leaves 200 pixels of text width, the same width MessageBox wraps with, so the
            // painted lines match the measured height.
            const RECT text{kMargin, kCaptionHeight + kMargin, look.width - kMargin,
                            look.height - 2 * kMargin - kButtonHeight};
            DrawTextLocked(c, dc, look.text, text, DT_WORDBREAK | DT_CENTER, false);
            const RECT b = ButtonRect(look.width, look.height);
            c.Fill(b, 0xDDE6F2);
            c.Frame(b, ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
            const FontMetrics fm = TextMetrics();
            const int tw = TextWidth(u"OK");
            DrawTextLine(c, b.left + (kButtonWidth - tw) / 2,
                         b.top + (kButtonHeight - fm.lineHeight) / 2, u"OK", 0);
            c.Frame(all, 0x303030);
        });
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE) s->ended = true;
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) s->ended = true;
        return 0;
    case WM_LBUTTONDOWN: {
        const ControlLook look = LookOf(h);
        // The cast to short keeps the sign of the 16-bit halves: 0xFFFB becomes -5, not 65531, and
        // so misses the button.
        const int x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        const int y = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        const RECT b = ButtonRect(look.width, look.height);
        if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) s->ended = true;
        return 0;
    }
    // DefWindowProc would destroy the window here; setting the flag leaves that to MessageBox.
    case WM_CLOSE: s->ended = true; return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace

}  // namespace plat::detail

namespace plat {

using namespace detail;

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT)
{
    const std::u16string body = text ? text : u"";
    int textHeight = 0;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        const auto lines = LayoutLines(body, DT_WORDBREAK, kBoxWidth - 2 * kMargin);
        // Empty text still gets one line, and the cap of 180 keeps the box on screen: its height
        // is then at most 256, within the 268 pixels of the work area.
        textHeight = std::min(
            std::max<int>(1, static_cast<int>(lines.size())) * TextMetrics().lineHeight, 180);
    }
    const int height =
        kCaptionHeight + kMargin + textHeight + 2 * kMargin + kButtonHeight + kMargin;
    const int x = (kScreenWidth - kBoxWidth) / 2;
    const int y = kWorkArea.top + std::max(0, (kWorkArea.bottom - kWorkArea.top - height) / 2);
    HWND box =
        CreateWindowInternal(WindowKind::MessageBox, 0, u"", body.c_str(), WS_POPUP | WS_VISIBLE, x,
                             y, kBoxWidth, height, owner, nullptr, nullptr, BoxProc);
    if (!box) return 0;
    BoxState* s = ControlState<BoxState>(box);
    s->caption = caption && *caption ? caption : u"Error";
    InvalidateRect(box, nullptr, 1);
    const HWND previousFocus = GetFocus();
    SetFocus(box);
    const bool inTime = RunModalLoop([box] {
        // The state is looked up afresh each time because a handled message may have destroyed the
        // box; a missing state ends the loop too.
        BoxState* st = ControlState<BoxState>(box);
        return !st || st->ended;
    });
    DestroyWindow(box);
    // The window that had the focus may have been destroyed while the loop ran, so it is checked
    // first.
    if (previousFocus && IsWindow(previousFocus)) SetFocus(previousFocus);
    return inTime ? IDOK : 0;
}

}  // namespace plat

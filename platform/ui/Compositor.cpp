// Stacks the window surfaces onto the screen and draws the shell around them: the title bar
// with the active window's title and the soft-key bar with its two labels.
#include <algorithm>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// Builds the whole screen image from scratch at each call: desktop colour, then the visible
// windows in z-order with their children, then the title and soft-key bars on top. ComposeScreen
// takes the UI lock once and holds it throughout, so the helpers below rely on it and must not
// lock again. Each window is copied from its own surface; no window procedure runs here.
constexpr std::uint32_t kDesktop = 0xC8CDD4;
constexpr std::uint32_t kBarColour = 0x1E3C6E;
constexpr std::uint32_t kBarLine = 0x5A7BB0;

// Rectangles that do not meet give a right edge left of the left edge, or a bottom above the top.
// The loops in BlitTree then run zero times.
RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void BlitTree(const Canvas& screen, const Window& w, int x, int y, RECT clip)
{
    // Clipping to the surface's size, not the window's rect, keeps the pixel index below inside
    // the surface.
    const RECT mine = Intersect(clip, RECT{x, y, x + w.surface.width, y + w.surface.height});
    for (int sy = mine.top; sy < mine.bottom; ++sy)
        for (int sx = mine.left; sx < mine.right; ++sx)
            screen.Put(sx, sy,
                       w.surface.pixels[static_cast<std::size_t>(sy - y) *
                                            static_cast<std::size_t>(w.surface.width) +
                                        static_cast<std::size_t>(sx - x)]);
    for (std::uint32_t id : w.children) {
        const Window* c = FindWindowLocked(id);
        if (!c || !c->visible) continue;
        // A child's rect is relative to its parent, and passing mine as the clip stops it from
        // drawing outside the parent. Children come after the parent's own pixels, so they cover
        // them.
        BlitTree(screen, *c, x + c->rect.left, y + c->rect.top, mine);
    }
}

void DrawCentred(const Canvas& c, RECT r, std::u16string_view text, std::uint32_t rgb, bool bold)
{
    const FontMetrics fm = TextMetrics(bold);
    const int w = TextWidth(text, bold);
    Canvas clipped = c;
    clipped.clip = Intersect(c.clip, r);
    // Text wider than r starts left of it: 140 pixels in a width of 120 begin at -10, and the clip
    // cuts both ends evenly.
    DrawTextLine(clipped, r.left + (r.right - r.left - w) / 2,
                 r.top + (r.bottom - r.top - fm.lineHeight) / 2, text, rgb, bold);
}

void DrawShellLocked(const Canvas& screen)
{
    const Window* active = ActiveWindowLocked();
    const Window* top = TopmostLocked();
    // Title bar.
    screen.Fill(RECT{0, 0, kScreenWidth, kTitleBarHeight}, kBarColour);
    screen.Fill(RECT{0, kTitleBarHeight - 1, kScreenWidth, kTitleBarHeight}, kBarLine);
    if (active) {
        Canvas clipped = screen;
        clipped.clip = RECT{6, 0, kScreenWidth - 6, kTitleBarHeight};
        const FontMetrics fm = TextMetrics(true);
        DrawTextLine(clipped, 6, (kTitleBarHeight - fm.lineHeight) / 2, active->text, 0xFFFFFF,
                     true);
    }
    // Soft-key bar.
    const int barTop = kScreenHeight - kSoftKeyBarHeight;
    screen.Fill(RECT{0, barTop, kScreenWidth, kScreenHeight}, kBarColour);
    screen.Fill(RECT{0, barTop, kScreenWidth, barTop + 1}, kBarLine);
    std::u16string labels[2];
    bool enabled[2] = {true, true};
    // A message box on top takes over the bar, so the active window's own labels are hidden while
    // it is up.
    if (top && top->kind == WindowKind::MessageBox) {
        labels[0] = u"OK";
    } else if (active) {
        if (const Window* bar = FindWindowLocked(active->menuBar)) {
            for (int i = 0; i < 2; ++i) {
                labels[i] = bar->buttons[i].label;
                enabled[i] = bar->buttons[i].enabled;
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (labels[i].empty()) continue;
        // Multiplying before halving makes the two halves meet without a gap even at an odd width:
        // 241 would split into 0 to 120 and 120 to 241.
        const RECT r{i * kScreenWidth / 2, barTop + 1, (i + 1) * kScreenWidth / 2, kScreenHeight};
        DrawCentred(screen, r, labels[i], enabled[i] ? 0xFFFFFF : 0x8090A8, true);
    }
    if (!labels[0].empty() || !labels[1].empty())
        screen.Fill(RECT{kScreenWidth / 2, barTop + 6, kScreenWidth / 2 + 1, kScreenHeight - 5},
                    kBarLine);
}

}  // namespace

}  // namespace plat::detail

namespace plat {

using namespace detail;

void ComposeScreen(std::vector<std::uint32_t>& pixels)
{
    pixels.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, kDesktop);
    Canvas screen;
    screen.words = pixels.data();
    screen.width = kScreenWidth;
    screen.height = kScreenHeight;
    screen.clip = RECT{0, 0, kScreenWidth, kScreenHeight};
    std::lock_guard<std::mutex> guard(Ui().lock);
    // Later windows overwrite earlier ones, so zorder runs from bottom to top.
    for (std::uint32_t id : Ui().zorder) {
        const Window* w = FindWindowLocked(id);
        if (!w || !w->visible) continue;
        BlitTree(screen, *w, w->rect.left, w->rect.top, screen.clip);
        const bool fullArea = w->rect == kWorkArea;
        if (!fullArea && (w->kind == WindowKind::Normal || w->kind == WindowKind::Dialog)) {
            // The frame lies one pixel outside the window. It is drawn before the next window, so
            // higher windows cover it too. A window filling the work area gets none.
            const RECT f{w->rect.left - 1, w->rect.top - 1, w->rect.right + 1, w->rect.bottom + 1};
            screen.Frame(f, 0x404040);
        }
    }
    // Drawn last, so no window can cover the bars.
    DrawShellLocked(screen);
}

// Takes the UI lock itself, so it must not be called with that lock held.
std::uint64_t ScreenGeneration()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    return Gfx().generation;
}

}  // namespace plat

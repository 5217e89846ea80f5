// The headless backend: screenshots of the in-memory screen and what tests look at.
#include "platform/headless/Headless.h"

#include "platform/gfx/Png.h"
#include "platform/ui/UiState.h"

namespace plat::headless {

using namespace plat::detail;

// The detail:: qualifier matters: a plain call would find this function first and recurse without
// end.
void CloseDesktopWindow() { detail::CloseDesktopWindow(); }

bool SaveScreenshot(const std::string& path)
{
    std::vector<std::uint32_t> pixels;
    ComposeScreen(pixels);
    return WritePng(path, pixels.data(), kScreenWidth, kScreenHeight);
}

COLORREF ScreenPixel(int x, int y)
{
    // Tested before composing, which also keeps the index below in range. A real colour has a zero
    // top byte, so the return value cannot be mistaken for one.
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0xFFFFFFFF;
    std::vector<std::uint32_t> pixels;
    ComposeScreen(pixels);
    // Pixels lie row after row: (3, 2) is at 2 * kScreenWidth + 3.
    return FromPixel(
        pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)]);
}

HWND TopWindow()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Window* w = TopmostLocked();
    return w ? HWND(w->id) : nullptr;
}

bool IsMenuOpen()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    for (auto& [id, w] : Ui().windows)
        if (w->kind == WindowKind::Popup && w->popupMenu) return true;
    return false;
}

std::u16string MessageBoxText()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Window* w = TopmostLocked();
    // A message box covered by another window gives the empty string, as only the topmost is
    // looked at.
    return w && w->kind == WindowKind::MessageBox ? w->text : std::u16string();
}

}  // namespace plat::headless

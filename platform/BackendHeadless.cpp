// The in-memory screen's side of the backends: starting and stopping, screenshots and what
// tests look at.
#include <algorithm>

#include "platform/Backend.h"
#include "platform/BackendSdl.h"
#include "platform/UiState.h"

namespace plat {

bool StartBackend(const BackendOptions& options)
{
    // Nothing has to be started for the in-memory screen, so this cannot fail; main.cpp's second
    // try, after SDL refused, rests on that.
    if (options.kind == BackendKind::Headless) return true;
    // A scale of 0 becomes 1, and 12 becomes 8.
    return detail::StartSdlBackend(std::clamp(options.scale, 1, 8));
}

void StopBackend() { detail::StopSdlBackend(); }

bool SaveBackendScreenshot(const std::string& path, int timeoutMs)
{
    return detail::SdlScreenshot(path, timeoutMs);
}

}  // namespace plat

namespace plat::headless {

using namespace plat::detail;

void CloseDesktopWindow() { detail::CloseDesktopWindow(); }

bool SaveScreenshot(const std::string& path)
{
    std::vector<std::uint32_t> pixels;
    ComposeScreen(pixels);
    return WritePng(path, pixels.data(), kScreenWidth, kScreenHeight);
}

COLORREF ScreenPixel(int x, int y)
{
    // Outside the screen the answer has its top byte set, which an ordinary 0x00BBGGRR colour does
    // not.
    if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0xFFFFFFFF;
    std::vector<std::uint32_t> pixels;
    ComposeScreen(pixels);
    return FromPixel(pixels[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)]);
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
    // Goes through the whole window list, so a menu lying below another window still counts.
    for (auto& [id, w] : Ui().windows)
        if (w->kind == WindowKind::Popup && w->popupMenu) return true;
    return false;
}

std::u16string MessageBoxText()
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Window* w = TopmostLocked();
    // A message box that is not topmost gives an empty text. The string is copied while the lock
    // is held.
    return w && w->kind == WindowKind::MessageBox ? w->text : std::u16string();
}

}  // namespace plat::headless

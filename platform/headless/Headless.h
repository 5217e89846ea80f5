#pragma once

// The headless backend: the in-memory screen as tests and screenshots see it. It needs no
// starting; the screen is always composed in memory (ui/Screen.h).
#include <string>

#include "platform/ui/Screen.h"

namespace plat::headless {

// The user closed the desktop window: the same as the SDL backend does then (not queued).
void CloseDesktopWindow();

// --- Looking at the screen -----------------------------------------------------------------------
[[nodiscard]] bool SaveScreenshot(const std::string& path);
// 0x00BBGGRR like GetPixel; 0xFFFFFFFF outside the screen.
[[nodiscard]] COLORREF ScreenPixel(int x, int y);
// The topmost window (message box and popup menus included), null when none is shown.
[[nodiscard]] HWND TopWindow();
[[nodiscard]] bool IsMenuOpen();
// The text of the topmost message box, empty when none is shown.
[[nodiscard]] std::u16string MessageBoxText();

}  // namespace plat::headless

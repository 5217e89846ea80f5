#pragma once

// The backends: headless (the in-memory screen, always there) and SDL2 (a desktop window on a
// thread of its own that shows the screen when it has changed and turns keys and mouse clicks
// into input). Including this gives the whole screen and input model (ui/Screen.h) and the
// headless calls (headless/Headless.h) as well.
#include <string>

#include "platform/gfx/Png.h"
#include "platform/headless/Headless.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/ui/Screen.h"

namespace plat {

enum class BackendKind { Headless, Sdl };

struct BackendOptions {
    BackendKind kind = BackendKind::Headless;
    int scale = 2;  // SDL: size of a screen pixel in desktop pixels (1..8)
};

// Headless needs nothing and always succeeds (it is also what runs without a call, except that
// sound then goes nowhere); it installs the headless sound device. SDL opens its window and
// installs its sound device; 0 when there is no display or SDL fails. One backend at a time.
[[nodiscard]] bool StartBackend(const BackendOptions& options);
// Closes the SDL window and its thread and takes the sound device away; the in-memory screen
// stays. Outputs opened before are closed by their owners before this (the live view closes
// its own when it stops).
void StopBackend();

// SDL: after the window has shown at least the current screen, reads its pixels back (scaled
// down to 240 x 320) into a PNG. 0 without an SDL window or when writing fails.
[[nodiscard]] bool SaveBackendScreenshot(const std::string& path, int timeoutMs);

}  // namespace plat

#pragma once

// Start-up: one running copy, the main window and the message loop.
#include "platform/gfx/UiTypes.h"

namespace orvela {

// Finds out whether this is the first copy. The first keeps its lock for the life of the
// process; a later copy asks the first to bring its window to the front and sets *foundOther
// to 1. Five tries, each looking twice 500 ms apart, while the first copy is still starting.
// 0 when the lock cannot be made or the first copy never answered.
[[nodiscard]] int EnsureSingleInstance(const char16_t* className, const char16_t* title,
                                       int* foundOther);

// The program entry: the message loop's exit code, or 0 when start-up stops early.
int WinMain(plat::HINSTANCE hInstance, plat::HINSTANCE hPrevInstance, const char16_t* cmdLine,
            int nShowCmd);

}  // namespace orvela

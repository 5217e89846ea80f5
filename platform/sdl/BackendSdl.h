#pragma once

// The SDL2 backend, used through Backend.h only.
#include <string>

#include "platform/sdl/Backend.h"

namespace plat::detail {

bool StartSdlBackend(int scale);
void StopSdlBackend();
bool SdlScreenshot(const std::string& path, int timeoutMs);

}  // namespace plat::detail

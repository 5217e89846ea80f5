#pragma once

// The SDL2 backend's sound device, installed by StartBackend while the desktop window runs.
#include "platform/kernel/AudioOut.h"

namespace plat::detail {

[[nodiscard]] AudioDevice& SdlAudioDevice();

}  // namespace plat::detail

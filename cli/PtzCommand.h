#pragma once

// `orvela ptz`: connects to a Video Server or a DVR as the Live View window does, selects a
// camera and runs one PTZ action exactly as its menu item does (on a Video Server start,
// stop-time wait and stop; on a DVR its side channel code once a poll granted PTZ).

#include <cstdint>
#include <string_view>

#include "cli/CliSupport.h"

namespace orvela::cli {

// The menu item id of an action name (up, down, left, right, zoomin, zoomout, near, far, home,
// auto, autofocus, preset:K with K 1 .. 16); false for anything else.
[[nodiscard]] bool PtzMenuIdOfAction(std::string_view action, uint32_t& id);

// argv[0] is the command's own name ("ptz").
[[nodiscard]] int RunPtzCommand(int argc, const char* const* argv);

}  // namespace orvela::cli

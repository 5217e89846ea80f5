#pragma once

// The DVR half of a live tool, after the first record told a DVR: the worker's login (with
// the side channel and its PTZ thread), the picture size, and camera entry N counted over the
// channel gaps, as the Live View window does.

#include <string>

#include "cli/LiveQueue.h"

namespace orvela {
class LiveSession;
}

namespace orvela::cli {

// The text of a DVR worker's error code, from the window's string table.
[[nodiscard]] std::u16string DvrToolErrorText(int code);

// The worker has ended (a lost connection or its own failure): prints its message
// ("Disconnect" when it posted none in time) and gives the exit code.
[[nodiscard]] int DvrToolLost(LiveQueue& queue);

// Selects camera entry `camera` (1-based). kExitOk, or an exit code with the message printed.
[[nodiscard]] int StartDvrTool(LiveSession& s, LiveQueue& queue, int camera);

}  // namespace orvela::cli

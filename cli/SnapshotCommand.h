#pragma once

// `orvela snapshot`: connects to a Video Server as the Live View window does, selects a camera
// and saves the live picture as JPEG files.

#include "cli/CliSupport.h"

namespace orvela::cli {

// argv[0] is the command's own name ("snapshot").
[[nodiscard]] int RunSnapshotCommand(int argc, const char* const* argv);

}  // namespace orvela::cli

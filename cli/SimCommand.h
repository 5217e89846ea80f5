#pragma once

// `orvela sim`: its command line, then the simulators it names until Ctrl-C.

namespace orvela::cli {

// argv[0] is the command's own name ("sim"); the rest are its options, e.g. "--vs 5000".
[[nodiscard]] int RunSimCommand(int argc, const char* const* argv);

}  // namespace orvela::cli

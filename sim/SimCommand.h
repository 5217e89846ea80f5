#pragma once

// `orvela sim`: the simulators as a long-running process on loopback.

namespace sim {

// argv[0] is the command's own name ("sim"); the rest are its options, e.g. "--vs 5000".
// Runs until SIGINT or SIGTERM; returns the process exit code.
[[nodiscard]] int RunSimCommand(int argc, const char* const* argv);

}  // namespace sim

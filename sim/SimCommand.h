#pragma once

// `orvela sim`: the simulators as a long-running process on loopback.

namespace sim {

// argv[0] is the command's own name ("sim"); the rest are its options, e.g. "--vs 5000".
// Runs until SIGINT or SIGTERM; returns the process exit code.
[[nodiscard]] int RunSimCommand(int argc, const char* const* argv);

// The simulators compare the bytes a viewer sends, which are its code page's; only printable
// ASCII reads the same there as in the environment's UTF-8.
[[nodiscard]] bool SimPasswordUsable(const char* szPassword);
inline constexpr const char* kSimPasswordRule =
    "ORVELA_SIM_PASSWORD must hold printable ASCII characters only\n";

}  // namespace sim

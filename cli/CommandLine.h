#pragma once

// Parsing a face's command line the same way everywhere: an unknown option names itself and
// the help to read, before any other complaint about the line.
#include <CLI/CLI.hpp>

namespace orvela::cli {

// True to go on; false when the program should end with exitCode (0 after --help).
[[nodiscard]] bool ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int& exitCode);

}  // namespace orvela::cli

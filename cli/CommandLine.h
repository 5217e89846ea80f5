#pragma once

// Parsing a face's command line the same way everywhere: an unknown option names itself and
// the help to read, before any other complaint about the line; every usage error exits with
// kExitUsage; every help ends with the table of exit codes.
#include <string_view>

#include <CLI/CLI.hpp>

namespace orvela::cli {

// True to go on; false when the program should end with exitCode (0 after --help or
// --version, kExitUsage for any fault of the line).
[[nodiscard]] bool ParseCommandLine(CLI::App& app, int argc, const char* const* argv,
                                    int& exitCode);

// A TCP port as the command line takes it: decimal digits only, 1 to 65535 (0 too when
// zeroMeansAny). False for anything else.
[[nodiscard]] bool ParsePortNumber(std::string_view text, bool zeroMeansAny, int& port);

// The check of a --port style option.
[[nodiscard]] CLI::Validator PortCheck(bool zeroMeansAny = false);

}  // namespace orvela::cli

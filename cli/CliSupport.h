#pragma once

// What the command-line faces share: reading a password without it ever being on the command
// line, and printing what the user must see.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace orvela::cli {

// The most of a password file that is read: its first line must end within it.
inline constexpr std::size_t kMaxPasswordFileBytes = 4096;

// The password in what was read of a password file (at most kMaxPasswordFileBytes + 1 bytes):
// its first line, without "\n" or "\r\n". False when the bytes run past the bound without a
// line end.
[[nodiscard]] bool PasswordFileLine(std::string_view content, std::u16string& password);

// From the named environment variable or the first line of a file (one of the two, or
// neither for an empty password). False with a message in `error` when it cannot be read:
// an unset variable, or a file that is not a regular file, that the group or others may
// read (as ssh refuses keys), or whose first line does not end within the bound.
[[nodiscard]] bool ReadPassword(const std::string& envName, const std::string& file,
                                std::u16string& password, std::string& error);

// Parses a tool's command line and reads its password (as ReadPassword): -1 to go on, else
// the exit code (0 after --help, 1 for bad arguments or an unreadable password).
[[nodiscard]] int ParseToolArguments(CLI::App& app, int argc, const char* const* argv, const std::string& envName,
                                     const std::string& file, std::u16string& password);

// Prints a user-visible text to stderr as UTF-8, with the program's prefix.
void PrintError(const std::u16string& text);
void PrintError(const std::string& text);

}  // namespace orvela::cli

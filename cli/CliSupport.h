#pragma once

// What the command-line faces share: reading a password without it ever being on the command
// line, and printing what the user must see.
#include <cstdint>
#include <string>

namespace orvela::cli {

// From the named environment variable or the first line of a file (one of the two, or
// neither for an empty password). False with a message in `error` when it cannot be read.
[[nodiscard]] bool ReadPassword(const std::string& envName, const std::string& file,
                                std::u16string& password, std::string& error);

// Prints a user-visible text to stderr as UTF-8, with the program's prefix.
void PrintError(const std::u16string& text);
void PrintError(const std::string& text);

}  // namespace orvela::cli

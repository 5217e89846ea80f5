#pragma once

// Reads a whole small file the relay needs at start (a TLS certificate or key). A key file
// that the group or others may read is refused, as ssh refuses such keys.
#include <cstddef>
#include <string>

namespace orvela::bridge {

inline constexpr size_t kMaxPemBytes = 256 * 1024;

// The file's bytes (at most kMaxPemBytes); false with `error` set when it is missing, not a
// regular file, too long, or (`mustBePrivate`) readable by the group or others.
[[nodiscard]] bool ReadSmallFile(const std::string& path, bool mustBePrivate, std::string& content,
                                 std::string& error);

}  // namespace orvela::bridge

#pragma once

// `orvela snapshot`: connects to a Video Server as the Live View window does, selects a camera
// and saves the live picture as JPEG files.

namespace orvela::cli {

// Exit codes, one per kind of failure a script may want to tell apart.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNetwork = 2;       // "Network Unavailable"
inline constexpr int kExitConnect = 3;       // "Connect Failed" and other failed sequences
inline constexpr int kExitLogin = 4;         // "Name Or Password Error, Re-Connect Again"
inline constexpr int kExitTooManyUsers = 5;  // "Too Many Users"
inline constexpr int kExitStream = 6;        // "Disconnect", "Video Lost", bad resolution
inline constexpr int kExitWrite = 7;         // a snapshot file could not be written

// argv[0] is the command's own name ("snapshot").
[[nodiscard]] int RunSnapshotCommand(int argc, const char* const* argv);

}  // namespace orvela::cli

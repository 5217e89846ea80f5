#pragma once

// The exit status of every face of the program (the viewer, the tools, the demo and the
// simulators): one meaning per number, so a script can tell the failures apart. The numbers
// are kept as earlier releases gave them; a new kind of failure takes a new number.
#include <span>
#include <string>

namespace orvela::cli {

inline constexpr int kExitOk = 0;
// A bad option or value, a misspelt command, a password that cannot be read, a camera the
// server does not list.
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNetwork = 2;  // "Network Unavailable"
// "Connect Failed": refused, unknown host, no answer within the connect bound, a connect
// sequence that failed.
inline constexpr int kExitConnect = 3;
inline constexpr int kExitLogin = 4;         // the name or the password was refused
inline constexpr int kExitTooManyUsers = 5;  // "Too Many Users"
// After the connect: "Disconnect", a server that stopped answering within its bound, "Video
// Lost", a picture size the program cannot show.
inline constexpr int kExitLostConnection = 6;
inline constexpr int kExitStream = kExitLostConnection;  // its earlier name
inline constexpr int kExitWrite = 7;  // a file or folder could not be written
// What was asked for is not there: the camera has no PTZ (or the DVR does not permit it),
// no recording starts at the time given.
inline constexpr int kExitNotThere = 8;
inline constexpr int kExitNoPtz = kExitNotThere;
inline constexpr int kExitNoRecording = kExitNotThere;
inline constexpr int kExitUnsupported = 9;  // the camera's protocol or the DVR lacks the action
// The program cannot run here: no display and nothing to drive the window, a port the
// simulator cannot listen on, out of memory, a step of the demo's visit that failed.
inline constexpr int kExitCannotRun = 10;

struct ExitCodeMeaning {
    int m_nCode;
    const char* m_szMeaning;
};

// Every code with its meaning as the help and the manual page give it.
[[nodiscard]] std::span<const ExitCodeMeaning> ExitCodeTable();

// The table as the help text shows it, one code a line.
[[nodiscard]] std::string ExitCodeHelp();

}  // namespace orvela::cli

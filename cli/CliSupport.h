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

namespace orvela {
class LiveSession;
}

namespace orvela::cli {

// Exit codes of the tools, one per kind of failure a script may want to tell apart.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitNetwork = 2;       // "Network Unavailable"
inline constexpr int kExitConnect = 3;       // "Connect Failed" and other failed sequences
inline constexpr int kExitLogin = 4;         // "Name Or Password Error, Re-Connect Again"
inline constexpr int kExitTooManyUsers = 5;  // "Too Many Users"
inline constexpr int kExitStream = 6;        // "Disconnect", "Video Lost", bad resolution
inline constexpr int kExitWrite = 7;         // a snapshot file could not be written
inline constexpr int kExitNoPtz = 8;         // the camera has no PTZ
inline constexpr int kExitUnsupported = 9;   // the camera's definition lacks the action

// The connection options every live tool takes: --host, --port, --user, --password-env,
// --password-file and --camera.
struct LiveToolOptions {
    std::string m_szHost;
    std::string m_szPort;
    std::string m_szUser;
    std::string m_szPasswordEnv;
    std::string m_szPasswordFile;
    int m_nCamera = 1;
};
void AddLiveToolOptions(CLI::App& app, LiveToolOptions& o);
// --timeout SECONDS, 1 to 3600 (default: what `seconds` holds, 15): how long a tool waits for
// any one reply, or a stream for its next packet, before it gives up.
void AddTimeoutOption(CLI::App& app, int& seconds);

// The password the options name; false with the message printed.
[[nodiscard]] bool ReadToolPassword(const LiveToolOptions& o, std::u16string& password);

// Connects `s` as the Live View window does (its worker messages go to the sink it was made
// with) and switches to camera entry o.m_nCamera. kExitOk, or an exit code with the message
// printed. A tool that speaks to a DVR passes pDvr: a DVR then gives kExitOk with *pDvr set,
// and the tool goes on with the DVR's login and camera choice.
[[nodiscard]] int ConnectLiveTool(LiveSession& s, const LiveToolOptions& o,
                                  const std::u16string& password, bool* pDvr = nullptr);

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
[[nodiscard]] int ParseToolArguments(CLI::App& app, int argc, const char* const* argv,
                                     const std::string& envName, const std::string& file,
                                     std::u16string& password);

// Prints a user-visible text to stderr as UTF-8, with the program's prefix.
void PrintError(const std::u16string& text);
void PrintError(const std::string& text);

}  // namespace orvela::cli

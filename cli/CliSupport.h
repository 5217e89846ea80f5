#pragma once

// What the command-line faces share: reading a password without it ever being on the command
// line, and printing what the user must see.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/ExitCodes.h"

namespace CLI {
class App;
}

namespace orvela {
class LiveSession;
}

namespace orvela::cli {

// The connection options every live tool takes: --host, --port, --user, --password-env,
// --password-file and --camera.
struct LiveToolOptions {
    std::string m_szHost;
    std::string m_szPort;
    std::string m_szUser;
    std::string m_szPasswordEnv;
    std::string m_szPasswordFile;
    int m_nCamera = 1;
    int m_nTimeoutSeconds = 15;  // --timeout (AddTimeoutOption)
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
// and the tool goes on with the DVR's login and camera choice. After the login each DVR reply
// and the stream's next packet wait at most o.m_nTimeoutSeconds.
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

// Where a connect went and, for a failed one, why, as the user is told beside the window's
// message: "HOST port PORT" and, when failed, ": connection refused", ": unknown host",
// ": no answer, timed out after N s" (boundMs) or the system's text for socketError.
[[nodiscard]] std::string ConnectPlace(const std::string& host, const std::string& port);
[[nodiscard]] std::string ConnectFailureDetail(const std::string& host, const std::string& port,
                                               int socketError, uint32_t boundMs);

// Prints a user-visible text to stderr as UTF-8, with the program's prefix.
void PrintError(const std::u16string& text);
void PrintError(const std::string& text);

}  // namespace orvela::cli

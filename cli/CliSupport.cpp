/*
 * Takes a live tool from its options to a connected session, and turns a failure on the way into a
 * line on stderr and an exit code. AddLiveToolOptions binds the options to a LiveToolOptions,
 * ReadToolPassword fetches the password they name, and ConnectLiveTool copies both into the
 * session, connects and selects the camera. ReadPassword and its helpers hand their message back
 * in a string, while ReadToolPassword and ConnectLiveTool print it themselves, so their callers
 * need not print again.
 */
#include "cli/CliSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include "core/LiveConnect.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Text.h"

namespace orvela::cli {

namespace {

bool ReadPasswordFile(const std::string& file, std::u16string& password, std::string& error)
{
    // Told apart first for the message; the open refuses anything but a regular file itself.
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "the password file " + file + " is not a regular file";
        return false;
    }
    plat::File in;
    if (!in.OpenHost(file, plat::FileMode::OpenExisting)) {
        error = "cannot read the password file " + file;
        return false;
    }
    // Asked of the opened file, not of its path. The read bits of group and others decide: modes
    // 600 and 400 pass, 640 and 644 are refused, and so is a negative answer.
    const int permissions = in.Permissions();
    if (permissions < 0 || (permissions & (S_IRGRP | S_IROTH)) != 0) {
        error = "the password file " + file +
                " can be read by other users; make it private (chmod 600)";
        return false;
    }
    // One byte more than allowed tells a long file from one that just fits.
    std::array<char, kMaxPasswordFileBytes + 1> buffer{};
    const int64_t got = in.Read(buffer.data(), buffer.size());
    // The sign is tested first, since a negative count cast to size_t would make an enormous view.
    const bool ok =
        got >= 0 &&
        PasswordFileLine(std::string_view(buffer.data(), static_cast<size_t>(got)), password);
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (got < 0) {
        error = "cannot read the password file " + file;
    } else if (!ok) {
        error = "the password file " + file + " has no line end in its first " +
                std::to_string(kMaxPasswordFileBytes) + " bytes";
    }
    return ok;
}

}  // namespace

bool ReadPassword(const std::string& envName, const std::string& file, std::u16string& password,
                  std::string& error)
{
    // Cleared first, so a failure leaves no earlier password behind. The environment variable wins
    // when both names are given. A variable that is set but empty is a valid empty password; only
    // an unset one is an error.
    password.clear();
    if (!envName.empty()) {
        const char* value = std::getenv(envName.c_str());
        if (value == nullptr) {
            error = "the environment variable " + envName + " is not set";
            return false;
        }
        password = plat::FromUtf8(value);
    } else if (!file.empty()) {
        return ReadPasswordFile(file, password, error);
    }
    return true;
}

bool PasswordFileLine(std::string_view content, std::u16string& password)
{
    password.clear();
    const size_t end = content.find('\n');
    // A last line without a line end is accepted while the content is within the bound: 4096 bytes
    // pass, 4097 without '\n' do not. In the first case end is npos and the substr below takes
    // everything.
    if (end == std::string_view::npos && content.size() > kMaxPasswordFileBytes) return false;
    std::string_view line = content.substr(0, end);
    // One '\r' at most is dropped; other trailing characters, spaces included, stay part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    password = plat::FromUtf8(line);
    return true;
}

// Pass the very strings that the app's options are bound to: the parse fills them, and
// ReadPassword looks at them only afterwards.
int ParseToolArguments(CLI::App& app, int argc, const char* const* argv, const std::string& envName,
                       const std::string& file, std::u16string& password)
{
    if (int rc = 0; !ParseCommandLine(app, argc, argv, rc)) return rc == 0 ? 0 : 1;
    std::string error;
    if (!ReadPassword(envName, file, password, error)) {
        PrintError(error);
        return 1;
    }
    return -1;
}

std::string ConnectPlace(const std::string& host, const std::string& port)
{
    return host + " port " + port;
}

// The name is looked up again here, and before socketError is considered, because a failed lookup
// need not show in a socket error. An unknown host therefore outranks any other cause.
std::string ConnectFailureDetail(const std::string& host, const std::string& port,
                                 int socketError, uint32_t boundMs)
{
    std::string cause;
    uint32_t address = 0;
    if (!plat::ResolveIPv4(host.c_str(), address)) {
        cause = "unknown host";
    } else if (socketError == ECONNREFUSED) {
        cause = "connection refused";
    } else if (socketError == ETIMEDOUT) {
        // Cuts to tenths and leaves them out for whole seconds: 15000 gives "15 s", 2500 gives
        // "2.5 s" and 2050 gives "2.0 s".
        const std::string tenths = boundMs % 1000 ? "." + std::to_string(boundMs % 1000 / 100) : "";
        cause = "no answer, timed out after " + std::to_string(boundMs / 1000) + tenths + " s";
    } else if (socketError != 0 && socketError != EBADF) {
        cause = std::strerror(socketError);
    } else {
        // Reached with no error, or with EBADF, which speaks of a closed descriptor and not of the
        // connect.
        cause = "the server did not complete the connect sequence";
    }
    return ConnectPlace(host, port) + ": " + cause;
}

void PrintError(const std::u16string& text) { PrintError(plat::ToUtf8(text)); }

void PrintError(const std::string& text) { std::fprintf(stderr, "orvela: %s\n", text.c_str()); }

namespace {

// Called once Connected is ruled out. The default also takes a DVR met by a tool that passed no
// pDvr.
int ExitCodeOf(LiveConnectOutcome outcome)
{
    switch (outcome) {
    case LiveConnectOutcome::NetworkUnavailable: return kExitNetwork;
    case LiveConnectOutcome::TooManyUsers: return kExitTooManyUsers;
    case LiveConnectOutcome::LoginRefused: return kExitLogin;
    default: return kExitConnect;
    }
}

}  // namespace

// CLI11 keeps references to the members of o and writes them during the parse, so o must outlive
// it. The --timeout option is separate; a tool that does not add it keeps the 15 seconds in the
// struct.
void AddLiveToolOptions(CLI::App& app, LiveToolOptions& o)
{
    app.add_option("--host", o.m_szHost, "Host name or IPv4 address")->required();
    app.add_option("--port", o.m_szPort, "TCP port, 1 to 65535")->required()->check(PortCheck());
    app.add_option("--user", o.m_szUser, "User name (default: Guest)");
    auto* env = app.add_option("--password-env", o.m_szPasswordEnv,
                               "Environment variable holding the password");
    auto* file = app.add_option("--password-file", o.m_szPasswordFile,
                                "File whose first line is the password");
    // Naming both sources is a usage error, so the precedence in ReadPassword does not come into
    // play for these tools.
    env->excludes(file);
    app.add_option("--camera", o.m_nCamera, "Camera entry, 1-based, as the camera box lists them")
        ->check(CLI::Range(1, 32));
}

// The help shows the value that seconds holds at this call, so set the default before calling.
void AddTimeoutOption(CLI::App& app, int& seconds)
{
    app.add_option("--timeout", seconds,
                   "Seconds to wait for any one reply, or the stream's next packet, before "
                   "giving up with \"Disconnect\"")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
}

bool ReadToolPassword(const LiveToolOptions& o, std::u16string& password)
{
    std::string error;
    if (ReadPassword(o.m_szPasswordEnv, o.m_szPasswordFile, password, error)) return true;
    PrintError(error);
    return false;
}

int ConnectLiveTool(LiveSession& s, const LiveToolOptions& o, const std::u16string& password,
                    bool* pDvr)
{
    plat::CopyText(s.m_szHost, plat::FromUtf8(o.m_szHost));
    plat::CopyText(s.m_szPort, plat::FromUtf8(o.m_szPort));
    plat::CopyText(s.m_szUser, plat::FromUtf8(o.m_szUser));
    plat::CopyText(s.m_szPassword, password);
    // A tool has no one to press "Stop": a silent server ends it after the bound.
    s.m_nDvrReplyMs = uint32_t(o.m_nTimeoutSeconds) * 1000;
    // One bound serves all three waits: 15 seconds become 15000 ms, and the largest, 3600, still
    // fits 32 bits. The connect itself is bounded by m_nConnectTimeoutMs, which is left as the
    // session has it.
    s.m_nDvrStreamGapMs = s.m_nDvrReplyMs;
    s.m_nRunningReplyMs = s.m_nDvrReplyMs;

    // The unsigned difference taken below stays right when the tick counter wraps: from 0xFFFFFF00
    // to 0x00000100 is 512 ms.
    const uint32_t start = plat::GetTickCount();
    const LiveConnectOutcome outcome = ConnectLive(s);
    // The connect ran on this thread: its last socket error says why it failed, unless the
    // bound ran out (the sockets closed after it fail last).
    const bool timedOut = plat::GetTickCount() - start >= s.m_nConnectTimeoutMs;
    const int socketError = timedOut ? ETIMEDOUT : plat::LastSocketError();
    if (outcome == LiveConnectOutcome::Dvr && pDvr) {
        *pDvr = true;
        return kExitOk;
    }
    if (outcome != LiveConnectOutcome::Connected) {
        const char16_t* text = OutcomeMessage(outcome);
        // These outcomes do not say why, so the cause is worked out and added. For the others the
        // message is the reason, and only the place follows it.
        const bool failed = outcome == LiveConnectOutcome::ConnectFailed ||
                            outcome == LiveConnectOutcome::Other ||
                            outcome == LiveConnectOutcome::Dvr;
        const std::string detail =
            failed ? ConnectFailureDetail(o.m_szHost, o.m_szPort, socketError,
                                          s.m_nConnectTimeoutMs)
                   : ConnectPlace(o.m_szHost, o.m_szPort);
        PrintError(plat::ToUtf8(text ? std::u16string(text) : std::u16string(kConnectFailedText)) +
                   ": " + detail);
        return ExitCodeOf(outcome);
    }
    // The count comes from the connected session, so the check can't be made earlier. Asking for
    // camera 4 of 3 ends here as a usage error.
    const int cameras = PermittedCameraCount(s);
    if (o.m_nCamera > cameras) {
        PrintError("camera " + std::to_string(o.m_nCamera) +
                   " is not available (the server lists " + std::to_string(cameras) + ")");
        return kExitUsage;
    }
    // Entry 1 needs no switch. SwitchToCameraEntry counts from 0, so camera 3 is passed as 2.
    if (o.m_nCamera > 1 && !SwitchToCameraEntry(s, o.m_nCamera - 1)) {
        PrintError(plat::ToUtf8(kConnectFailedText) + ": " +
                   ConnectFailureDetail(o.m_szHost, o.m_szPort, plat::LastSocketError(),
                                        s.m_nConnectTimeoutMs));
        return kExitConnect;
    }
    return kExitOk;
}

}  // namespace orvela::cli

#include "cli/PlaybackTool.h"

#include <chrono>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "cli/SnapshotCommand.h"
#include "core/LiveConnect.h"
#include "platform/kernel/Text.h"
#include "playback/PlaybackWorker.h"

namespace orvela::cli {

namespace {

// A command may take several exchanges (a page can fetch a listing per day): its wait is this
// many answer bounds.
constexpr uint32_t kExchangesPerCommand = kRpbMaxBatch + 2;

const char* RequestName(int request)
{
    if (request == 0) return "connection";
    switch (request & 0xFFFF) {
    case kRpbClassConnection << 8 | kRpbCmdHello: return "hello";
    case kRpbClassConnection << 8 | kRpbCmdLogin: return "login";
    case kRpbClassCatalogue << 8 | kRpbCmdCameraInfo: return "camera information";
    case kRpbClassCatalogue << 8 | kRpbCmdDayListing: return "day listing";
    case kRpbClassCatalogue << 8 | kRpbCmdFileName: return "file name";
    case kRpbClassFile << 8 | kRpbCmdOpenFile: return "open file";
    case kRpbClassFile << 8 | kRpbCmdReadFrames: return "frames";
    default: return "connection";
    }
}

}  // namespace

void AddPlaybackOptions(CLI::App& app, PlaybackToolOptions& o)
{
    app.add_option("--host", o.m_szHost, "Host name or IPv4 address")->required();
    app.add_option("--port", o.m_szPort, "TCP port, 1 to 65535")->required()->check(PortCheck());
    app.add_option("--server", o.m_szServer,
                   "Kind of server: dvr or vs (Video Server); default dvr")
        ->check(CLI::IsMember({"dvr", "vs"}));
    app.add_option("--user", o.m_szUser, "User name");
    auto* env = app.add_option("--password-env", o.m_szPasswordEnv,
                               "Environment variable holding the password");
    auto* file = app.add_option("--password-file", o.m_szPasswordFile,
                                "File whose first line is the password");
    env->excludes(file);
    app.add_option("--camera", o.m_nCamera, "Camera 1-16; default 1")->check(CLI::Range(1, kRpbCameraCount));
    AddTimeoutOption(app, o.m_nTimeout);
}

std::string PlaybackToolHelp()
{
    return "The password is never taken from the command line: name an environment variable that\n"
           "holds it (--password-env VAR) or a private file (mode 600) whose first line it is\n"
           "(--password-file FILE).\n"
           "On failure the tools say \"Connect Failed\", \"Login Failed\" or \"Disconnect\" (the\n"
           "connection ended, or the server did not answer within --timeout) with the host and\n"
           "port and the cause.";
}

void PlaybackToolSink::PlayStopped()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_nPlayStopped;
    m_Cv.notify_all();
}

void PlaybackToolSink::CameraNamesLoaded()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bNamesLoaded = true;
    m_Cv.notify_all();
}

void PlaybackToolSink::WorkerEnded(const char16_t* text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_szEnded = text;
    m_Cv.notify_all();
}

bool PlaybackToolSink::WaitForNames(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cv.wait_for(lock, std::chrono::milliseconds(ms),
                  [&] { return m_bNamesLoaded || !m_szEnded.empty(); });
    return m_bNamesLoaded && m_szEnded.empty();
}

bool PlaybackToolSink::WaitForPlayStopped(int after, uint32_t quietMs,
                                          const std::function<uint32_t()>& progress)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Frames keep coming, or the connection ends, or nothing moves for quietMs.
    for (uint32_t seen = progress();;) {
        if (m_Cv.wait_for(lock, std::chrono::milliseconds(quietMs),
                          [&] { return m_nPlayStopped > after || !m_szEnded.empty(); }))
            return m_szEnded.empty();
        const uint32_t now = progress();
        if (now == seen) return false;
        seen = now;
    }
}

int PlaybackToolSink::PlayStoppedCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nPlayStopped;
}

std::u16string PlaybackToolSink::Ended()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_szEnded;
}

int PlaybackToolSession::Open(const PlaybackToolOptions& o, const std::u16string& password,
                              int32_t startDay, uint32_t startTime)
{
    char user[40] = {};
    char secret[40] = {};
    (void)plat::WideToCodePage(plat::FromUtf8(o.m_szUser), user);
    (void)plat::WideToCodePage(password, secret);
    m_szPlace = ConnectPlace(o.m_szHost, o.m_szPort);
    m_nTimeoutMs = uint32_t(o.m_nTimeout) * 1000;
    PlaybackSettings s;
    s.m_pHost = o.m_szHost.c_str();
    s.m_pPort = o.m_szPort.c_str();
    s.m_pUser = user;
    s.m_pPassword = secret;
    s.m_nServerType = o.m_szServer == "vs" ? 1 : 0;
    s.m_nStartDay = startDay;
    s.m_nStartTime = startTime;
    s.m_nDeadlineMs = m_nTimeoutMs;
    s.m_nReplyBoundMs = m_nTimeoutMs;
    s.m_nCommandWaitMs = kExchangesPerCommand * m_nTimeoutMs;
    const PlaybackStart started = m_Context.Start(s);
    std::fill(std::begin(secret), std::end(secret), '\0');
    if (started == PlaybackStart::NoClient) {
        PrintError(std::string("out of memory"));
        return kExitCannotRun;
    }
    if (started == PlaybackStart::Failed) {
        const int error = m_Context.m_pClient ? m_Context.m_pClient->ConnectError() : 0;
        PrintError(plat::ToUtf8(kConnectFailedText) + ": " +
                   ConnectFailureDetail(o.m_szHost, o.m_szPort, error, s.m_nDeadlineMs));
        return kExitConnect;
    }
    // The handshake, then the start-up thread's camera change and first page.
    if (!m_Sink.WaitForNames(m_nTimeoutMs + 2 * s.m_nCommandWaitMs + 1000))
        return EndedCode(m_Sink.Ended().empty());
    m_Context.ChangeCameraItem(o.m_nCamera);
    return Check();
}

int PlaybackToolSession::Check()
{
    return m_Context.Stopped() || m_Context.Broken() || m_Context.WaitTimedOut() ? EndedCode()
                                                                                 : kExitOk;
}

void PlaybackToolSession::PrintCause(RpbFailure why, int request) const
{
    const std::string seconds = std::to_string(m_nTimeoutMs / 1000) + " s";
    const char* step = RequestName(request);
    switch (why) {
    case RpbFailure::TimedOut:
        PrintError("no answer from " + m_szPlace + " to the " + step + " within " + seconds);
        break;
    case RpbFailure::Closed:
        PrintError(m_szPlace + " closed the connection at the " + step);
        break;
    case RpbFailure::BadMessage:
        PrintError(m_szPlace + " sent a message that is not the playback protocol at the " + step);
        break;
    case RpbFailure::WrongReply:
        PrintError(m_szPlace + " answered another request than the " + std::string(step));
        break;
    case RpbFailure::Refused: PrintError(m_szPlace + " refused the login"); break;
    case RpbFailure::None:
    case RpbFailure::Stopped: break;
    }
}

int PlaybackToolSession::EndedCode(bool toolTimedOut)
{
    toolTimedOut = toolTimedOut || m_Context.WaitTimedOut();
    // Stops the worker if it still runs; it says its last word before it is joined.
    m_Context.Teardown();
    std::u16string text = m_Sink.Ended();
    if (text.empty()) text = PlaybackWorker::EndText(kRpbLoggedIn);
    // The tools spell the failed connect one way, as the live tools do.
    const bool connectFailed = text == PlaybackWorker::EndText(kRpbConnectFailed);
    PrintError(plat::ToUtf8(connectFailed ? std::u16string(kConnectFailedText) : text) + ": " +
               m_szPlace);
    RpbFailure why = m_Context.Failure();
    if (toolTimedOut && (why == RpbFailure::None || why == RpbFailure::Stopped)) {
        why = RpbFailure::TimedOut;
        PrintError("no answer from " + m_szPlace + " within " +
                   std::to_string(m_nTimeoutMs / 1000) + " s");
    } else {
        PrintCause(why, m_Context.FailedRequest());
    }
    if (connectFailed) return kExitConnect;
    if (text == PlaybackWorker::EndText(kRpbLoggedIn)) return kExitLostConnection;
    // "Login Failed": a refusal, or a server that is not one; else the connection went.
    return why == RpbFailure::Refused || why == RpbFailure::BadMessage ||
                   why == RpbFailure::WrongReply
               ? kExitLogin
               : kExitLostConnection;
}

}  // namespace orvela::cli

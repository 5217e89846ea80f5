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

// The handshake's bound and the start-up thread's camera change and first page, with slack.
constexpr auto kStartupWait = std::chrono::seconds(60);
// From the broken mark to the worker's last word, which follows it at once.
constexpr auto kLastWordWait = std::chrono::seconds(2);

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
}

std::string PlaybackToolHelp()
{
    return "The password is never taken from the command line: name an environment variable that\n"
           "holds it (--password-env VAR) or a private file (mode 600) whose first line it is\n"
           "(--password-file FILE).\n"
           "On failure the tools say \"Connect Failed\", \"Login Failed\" or \"Disconnect\" (the\n"
           "connection ended) with the host and port.";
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

bool PlaybackToolSink::WaitForNames()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cv.wait_for(lock, kStartupWait, [&] { return m_bNamesLoaded || !m_szEnded.empty(); });
    return m_bNamesLoaded && m_szEnded.empty();
}

bool PlaybackToolSink::WaitForPlayStopped(int after)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // No bound: frames keep coming, or the connection ends, or the user stops the tool.
    m_Cv.wait(lock, [&] { return m_nPlayStopped > after || !m_szEnded.empty(); });
    return m_szEnded.empty();
}

int PlaybackToolSink::PlayStoppedCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_nPlayStopped;
}

std::u16string PlaybackToolSink::WaitForEnded()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Cv.wait_for(lock, kLastWordWait, [&] { return !m_szEnded.empty(); });
    return m_szEnded;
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
    PlaybackSettings s;
    s.m_pHost = o.m_szHost.c_str();
    s.m_pPort = o.m_szPort.c_str();
    s.m_pUser = user;
    s.m_pPassword = secret;
    s.m_nServerType = o.m_szServer == "vs" ? 1 : 0;
    s.m_nStartDay = startDay;
    s.m_nStartTime = startTime;
    const PlaybackStart started = m_Context.Start(s);
    std::fill(std::begin(secret), std::end(secret), '\0');
    m_szPlace = ConnectPlace(o.m_szHost, o.m_szPort);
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
    if (!m_Sink.WaitForNames()) return EndedCode();
    m_Context.ChangeCameraItem(o.m_nCamera);
    return Check();
}

int PlaybackToolSession::Check() { return m_Context.Stopped() ? EndedCode() : kExitOk; }

int PlaybackToolSession::EndedCode()
{
    // The worker marks the connection broken just before it says its last word.
    std::u16string text = m_Sink.WaitForEnded();
    if (text.empty()) text = PlaybackWorker::EndText(kRpbLoggedIn);
    // The tools spell the failed connect one way, as the live tools do.
    const bool connectFailed = text == PlaybackWorker::EndText(kRpbConnectFailed);
    PrintError(plat::ToUtf8(connectFailed ? std::u16string(kConnectFailedText) : text) + ": " +
               m_szPlace);
    if (connectFailed) return kExitConnect;
    if (text == PlaybackWorker::EndText(kRpbLoggedIn)) return kExitLostConnection;
    return kExitLogin;
}

}  // namespace orvela::cli

#pragma once

// What `orvela recordings` and `orvela export` share: their connection options, a face for
// the playback context that waits for what the worker tells it, and the session that starts
// playback, waits for the camera names and turns the worker's end into the tool's exit.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cli/CliSupport.h"
#include "playback/PlaybackContext.h"

namespace CLI {
class App;
}

namespace orvela::cli {

inline constexpr int kDefaultTimeoutSeconds = 15;  // --timeout

struct PlaybackToolOptions {
    std::string m_szHost;
    std::string m_szPort;
    std::string m_szServer = "dvr";
    std::string m_szUser;
    std::string m_szPasswordEnv;
    std::string m_szPasswordFile;
    int m_nCamera = 1;
    int m_nTimeout = kDefaultTimeoutSeconds;
};

// --host, --port, --server, --user, --password-env / --password-file, --camera, --timeout.
void AddPlaybackOptions(CLI::App& app, PlaybackToolOptions& o);

// The help text's common part: the password and the exit codes.
[[nodiscard]] std::string PlaybackToolHelp();

// Records the worker's signals; the tools add what they do with frames.
class PlaybackToolSink : public PlaybackSink {
public:
    void PlayStopped() override;
    void CameraNamesLoaded() override;
    void WorkerEnded(const char16_t* text) override;

    // Waits until the names are in or the worker ended, at most ms; false when it ended or the
    // time ran out.
    [[nodiscard]] bool WaitForNames(uint32_t ms);
    // Waits for a PlayStopped after the count given, or the worker's end; false when it ended,
    // or when progress() stood still for quietMs.
    [[nodiscard]] bool WaitForPlayStopped(int after, uint32_t quietMs,
                                          const std::function<uint32_t()>& progress);
    [[nodiscard]] int PlayStoppedCount();
    // The worker's last word, empty while it runs.
    [[nodiscard]] std::u16string Ended();

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_bNamesLoaded = false;
    int m_nPlayStopped = 0;
    std::u16string m_szEnded;
};

class PlaybackToolSession {
public:
    explicit PlaybackToolSession(PlaybackToolSink& sink) : m_Sink(sink), m_Context(sink) {}

    // Starts playback and waits until the start-up thread is done; then selects the camera.
    // kExitOk, or the exit code after the message was printed.
    [[nodiscard]] int Open(const PlaybackToolOptions& o, const std::u16string& password,
                           int32_t startDay = -1, uint32_t startTime = 0);
    // After a command: kExitOk while the worker runs and its last command was done in time,
    // else the worker is stopped, its message and the cause printed and its code given.
    [[nodiscard]] int Check();
    // The same for a wait of the tool's own that ran out.
    [[nodiscard]] int TimedOut() { return EndedCode(true); }
    [[nodiscard]] PlaybackContext& Context() { return m_Context; }
    // The bound of one answer of the server.
    [[nodiscard]] uint32_t TimeoutMs() const { return m_nTimeoutMs; }

private:
    [[nodiscard]] int EndedCode(bool toolTimedOut = false);
    void PrintCause(RpbFailure why, int request) const;

    PlaybackToolSink& m_Sink;
    PlaybackContext m_Context;
    std::string m_szPlace;  // "HOST port PORT", for the messages
    uint32_t m_nTimeoutMs = uint32_t(kDefaultTimeoutSeconds) * 1000;
};

}  // namespace orvela::cli

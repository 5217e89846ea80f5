#pragma once

// The playback object behind a playback window or a command-line tool: the worker's mailbox,
// the client, the worker and start-up threads, and the command routines a face calls.
//
// Threads and locks:
// - The face's thread (the window's, or the tool's main thread) calls Start, the command
//   routines and Teardown; the start-up thread calls ChangeCameraItem(1) once.
// - The worker (PlaybackWorker) owns the client after Start and until Teardown.
// - m_hRpbMutex ("RpbMutex") guards the mailbox below and the face's decoding: every user
//   waits for it, holds it only for short copies or one decode, never while waiting for the
//   other side. m_bStop and m_nFrameCounter are atomics, read without it.
// - Teardown sets the stop flag, shuts the client's socket down so a blocked receive ends,
//   joins both threads and only then releases the client.
//
// Command routines wait for the worker by polling (every 50 ms, for 10 s unless the settings
// say otherwise); every wait ends when the stop flag is set. A wait that ran out is kept
// (WaitTimedOut): the window goes on with whatever the mailbox holds, a tool fails. A face issues its own commands only once the sink's
// CameraNamesLoaded came: until then the start-up thread issues camera 1 and its first page.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Thread.h"
#include "playback/PlaybackCursor.h"
#include "playback/PlaybackSink.h"
#include "playback/RemotePlayback.h"

namespace orvela {

enum RpbCommand : int {
    RPB_IDLE = 0,
    GET_NEXT_ITEM = 1,
    GET_PREV_ITEM = 2,
    CHANGE_RPB_CAMERA = 4,
    GET_FILE_NAME = 5,
    OPEN_AVI_FILE = 6,
    SEND_READ_FRAME = 7,
    GET_CLOSE_ITEM = 8,
};

// Guarded by RpbMutex.
struct PlaybackMailbox {
    int m_nCommand = RPB_IDLE;
    uint16_t m_nYear = 0;
    uint16_t m_nMonth = 0;
    uint16_t m_nDay = 0;
    uint16_t m_nHour = 0;
    uint16_t m_nMinute = 0;
    uint16_t m_nSecond = 0;
    int m_nCamera = 1;
    int m_bFileOpen = 0;
    char m_szFileName[kRpbFileNameSize] = {};
    PageRows m_Page{};
    int32_t m_nStartDay = -1;   // YYYYMMDD, -1 for none
    uint32_t m_nStartTime = 0;  // DDHHMMSS
    int m_bNoRecordings = 0;
    int m_bReady = 0;
};

struct PlaybackContextWait {
    static constexpr uint32_t kPollMs = 50;
    static constexpr uint32_t kDefaultMs = 200 * kPollMs;
};

// The connection settings in single-byte text.
struct PlaybackSettings {
    const char* m_pHost = "";
    const char* m_pPort = "";
    const char* m_pUser = "";
    const char* m_pPassword = "";
    int m_nServerType = 0;      // 0 DVR entry, 1 Video Server entry
    int32_t m_nStartDay = -1;   // "with time": YYYYMMDD, else -1
    uint32_t m_nStartTime = 0;  // "with time": DDHHMMSS
    uint32_t m_nDeadlineMs = RemotePlayback::kDefaultDeadlineMs;  // connect and handshake
    // Each later request and its reply, each frame (0: none, as the window has it).
    uint32_t m_nReplyBoundMs = 0;
    // How long a command routine waits for the worker to finish a command.
    uint32_t m_nCommandWaitMs = PlaybackContextWait::kDefaultMs;
};

enum class PlaybackStart {
    Started,   // connected; the worker runs the handshake
    NoClient,  // the client could not be allocated ("Alloc myRemotePb Error"); idle
    Failed,    // connect failed or the worker could not start
};

enum class PlayOutcome {
    NothingSelected,  // year 0: nothing is sent
    NoFileName,       // the server has no file for it; nothing plays
    NotOpened,        // the file did not open; play is asked for and ends at once
    Playing,          // open and playing
};

class PlaybackWorker;

class PlaybackContext {
public:
    explicit PlaybackContext(PlaybackSink& sink);
    ~PlaybackContext();
    PlaybackContext(const PlaybackContext&) = delete;
    PlaybackContext& operator=(const PlaybackContext&) = delete;

    // Creates and connects the client, then starts the worker.
    [[nodiscard]] PlaybackStart Start(const PlaybackSettings& settings);
    // Stops and joins every thread, then releases the client. While it waits it calls pump
    // (when given) every few milliseconds, so a face whose threads send to it keeps serving.
    // Safe to call twice.
    void Teardown(const std::function<void()>& pump = {});

    // The command routines of the face.
    void ChangeCameraItem(int camera);
    void PreviousPage();
    void NextPage();
    // Resolves and opens the recording of the current camera, then starts playing it.
    PlayOutcome Play(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                     uint16_t second);
    // Stop: the screen refresh without notify, which ends play after the frame in hand.
    void StopPlay() { RefreshScreen(false); }
    // Erases the picture and shows the list; with notify, PlayStopped follows.
    void RefreshScreen(bool notify);

    // Mailbox reads for the face (each takes RpbMutex).
    [[nodiscard]] PageRows Page();
    [[nodiscard]] int Command();
    [[nodiscard]] bool FileOpen();
    [[nodiscard]] bool NoRecordings();
    [[nodiscard]] bool Ready();
    [[nodiscard]] int Camera();

    [[nodiscard]] bool Stopped() const { return m_bStop.load() != 0; }
    // The connection broke (the worker ends at its next turn); false without a client.
    [[nodiscard]] bool Broken() const { return m_pClient && m_pClient->IsBroken(); }
    // Why the connection broke, and on which request (as the client gives it); kept past Teardown.
    [[nodiscard]] RpbFailure Failure() const;
    [[nodiscard]] int FailedRequest() const;
    // A command wait ran out before the worker was done with the command.
    [[nodiscard]] bool WaitTimedOut() const { return m_bWaitTimedOut.load(); }
    [[nodiscard]] bool Closing() const { return m_bClosing.load(); }
    [[nodiscard]] uint32_t FrameCounter() const { return m_nFrameCounter.load(); }
    // The client's result code (8 once logged in); 0 without a client.
    [[nodiscard]] int ResultCode() const;
    // Camera names as the handshake found them; only once CameraNamesLoaded was called.
    [[nodiscard]] const char* CameraName(int camera) const;

    // Used by the worker and the start-up thread.
    PlaybackSink& Sink() { return m_Sink; }
    plat::NamedMutex m_hRpbMutex;
    PlaybackMailbox m_Mailbox;
    std::atomic<int> m_bStop{0};
    std::atomic<uint32_t> m_nFrameCounter{0};
    std::unique_ptr<RemotePlayback> m_pClient;

    // Polls every 50 ms, for the command wait of the settings, until the worker cleared the
    // command; false when the wait ran out (noted) or the worker stopped.
    bool WaitForWorker();

private:
    bool Issue(int command);
    void TurnPage(int command, PageShow show);

    PlaybackSink& m_Sink;
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bWaitTimedOut{false};
    RpbFailure m_LastFailure = RpbFailure::None;  // the client's, kept by Teardown
    int m_nLastFailedRequest = 0;
    uint32_t m_nWaitPolls = PlaybackContextWait::kDefaultMs / PlaybackContextWait::kPollMs;
    std::unique_ptr<PlaybackWorker> m_pWorker;
    plat::Thread m_hWorkerThread;
};

}  // namespace orvela

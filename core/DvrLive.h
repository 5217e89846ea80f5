#pragma once

// A live session's DVR road: the worker thread on the connection the connect sequence
// opened, the side channel the session's PTZ thread and PTZ actions use, and the 33 ms
// display timer's work.
//
// Threads: the window thread starts, ticks and stops; the worker calls the DvrHost hooks.
// The session joins its PTZ thread before Stop frees the side channel. Stop shuts the
// worker's socket and the side channel down and joins the worker, so nothing it touches is
// freed under it, and a stop the user asked for never waits on an error box (the worker
// posts its error instead).

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "core/PlanarCopy.h"
#include "platform/kernel/AudioOut.h"
#include "platform/kernel/Thread.h"
#include "protocol/dvr/DvrDisplay.h"
#include "protocol/dvr/DvrHost.h"
#include "protocol/dvr/DvrWorker.h"
#include "ptz/SideChannelClient.h"

namespace orvela {

class LiveSession;

// Posted to a window face by its PostDvrError: wParam the code. The window shows the code's
// text and closes.
inline constexpr uint32_t WM_LIVE_DVR_ERROR = 1030;
// Posted through PostLive when the worker wants the view repainted (the status box).
inline constexpr uint32_t WM_LIVE_DVR_PAINT = 1031;
inline constexpr uint32_t kDvrTimerMs = 33;

// The display timer's callback: the tick of the session whose timer it is, nothing when it has
// no DVR road.
void DvrTimerProc(LiveSession& s);

// Starts the DVR road of a session whose connect found a DVR: the side channel (and with it
// the PTZ thread, once it logged in) and the worker, then waits for the worker's login. True
// when the worker serves; false when it could not start or the login failed (the worker posts
// its own error).
[[nodiscard]] bool StartDvrWorker(LiveSession& s);

// Composes the mailbox's next command from 32-bit words (little-endian) and hands it to the
// worker, waiting until it ran (LiveSession::PostCommand). Without a worker (a Video Server)
// it returns at once.
void PostDvrCommand(LiveSession& s, int code, std::initializer_list<int32_t> words);

class LiveDvr final : public DvrHost {
public:
    explicit LiveDvr(LiveSession& s);
    ~LiveDvr() override;
    LiveDvr(const LiveDvr&) = delete;
    LiveDvr& operator=(const LiveDvr&) = delete;

    // Creates, connects and logs in the side channel from the first record's ports; true
    // when it logged in (the PTZ thread may then start). A failure leaves the live view
    // without PTZ and outputs.
    bool StartSideChannel();
    // Takes the connection over and starts the worker; false when it could not start (the
    // login flags then say so).
    bool StartWorker();
    // From the window thread; ends every thread of the DVR road.
    void Stop();
    // For a view whose worker did not come to serve: waits until the worker has ended (after
    // a failed login it ends by itself) and gives its result, the error it reported; 0 when
    // none ran or it ended without one.
    [[nodiscard]] int AwaitWorkerEnd();
    // Waits until the worker's login is done either way (StartWorker ran first). A stop of
    // the connect bound (the desktop closing) ends the worker's waits and with them this one.
    // False when the session has no mailbox.
    [[nodiscard]] bool AwaitLogin();

    // The display timer's tick (window thread).
    void TimerTick();

    // The logged-in side channel for the PTZ road; null when it did not log in.
    [[nodiscard]] SideChannelBase* SideChannel() const
    {
        return m_bSideLoggedIn ? m_pSideChannel.get() : nullptr;
    }
    // Ends an exchange in progress on the side channel (any thread); the client stays.
    void ShutdownSideChannel();

    // DvrHost
    DvrShared& Shared() override { return m_Shared; }
    bool PrepareDvr() override;
    int SetupDvrPicture(int width, int height) override;
    void StartDisplayTimer() override;
    void StopDisplayTimer() override;
    void RequestPaint() override;
    void ReportDvrError(int code) override;
    void OnDvrAudio(const int16_t* samples, int count) override;
    void OnLoginSettled() override;
    [[nodiscard]] uint32_t ReplyBoundMs() const override;
    [[nodiscard]] uint32_t StreamGapBoundMs() const override;

private:
    // Points the face's picture at the (empty) copy; with m_TickLock held.
    void ShowCopy();
    // A snapshot of the decoded picture, served before the copy for the screen.
    void ServeSnapshot(const PlanarFrame& planes, int width, int height);

    LiveSession& m_S;
    DvrShared m_Shared;
    std::unique_ptr<DvrWorker> m_pWorker;
    plat::Thread m_WorkerThread;
    std::unique_ptr<SideChannelClient> m_pSideChannel;
    bool m_bSideLoggedIn = false;
    DvrDisplay m_Display;
    // What the face paints (under PaintMutex): the last decoded picture the tick could copy.
    PlanarCopy m_Shown;
    std::unique_ptr<uint32_t[]> m_pShotRow;  // one row of a snapshot
    int m_nShotRowWidth = 0;
    bool m_bStopped = false;  // under m_TickLock: no tick decodes or shows after Stop
    // Held by a tick and by a picture change, so the worker never remakes the decoder or the
    // picture under a tick in progress.
    std::mutex m_TickLock;
    uint8_t m_LoginBlock[kDvrLoginBlockSize] = {};
    // The stream's sound, the worker's while it runs: opened with the first audio block (once
    // a view, so a refusing device is not asked again for every block), closed by Stop after
    // the join.
    plat::AudioOut m_Audio;
    bool m_bAudioTried = false;
    // Told by the worker when the login flag clears.
    std::mutex m_LoginLock;
    std::condition_variable m_LoginSettled;
};

}  // namespace orvela

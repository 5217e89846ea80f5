#pragma once

// The face of a live session driven by a command-line tool: the worker threads' messages go
// into a plain queue the tool waits on, the camera list into a vector, and each painted
// picture to a callback the tool sets (for a snapshot, the picture as the live view shows it).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/LiveSink.h"

namespace orvela::cli {

class LiveQueue final : public LiveSink {
public:
    // Called for each paint with PaintMutex held; the frame is then marked shown.
    using PictureFn = std::function<void(LiveSession&)>;

    void PostLive(uint32_t message) override;
    void ClearCameras() override;
    void AddCamera(const char16_t* name) override;
    void SelectCameraEntry(int index) override;
    int PaintLiveView(LiveSession& s) override;
    // A DVR: the display timer's state (the tool ticks it while it waits) and the worker's
    // error code, which wakes a Wait.
    void SetDvrTimer(LiveSession&, bool running) override { m_bDvrTimer = running ? 1 : 0; }
    void PostDvrError(int code) override;
    [[nodiscard]] bool DvrTimerRunning() const { return m_bDvrTimer.load() != 0; }
    [[nodiscard]] int DvrError() const { return m_nDvrError.load(); }

    // Before the session connects.
    void OnPicture(PictureFn fn) { m_OnPicture = std::move(fn); }
    // Wakes a Wait: the tool's own condition may have come true (from a paint).
    void Notify();

    // Waits until `ready` holds or a message is queued, at most timeoutMs. `ready` runs with
    // the queue's lock held. True unless the time ran out.
    [[nodiscard]] bool Wait(const std::function<bool()>& ready, uint32_t timeoutMs);
    // The oldest queued message, false when there is none.
    [[nodiscard]] bool Take(uint32_t& message);

    // Written by the connecting thread only.
    std::vector<std::u16string> m_Cameras;
    int m_nSelectedEntry = -1;

private:
    PictureFn m_OnPicture;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<uint32_t> m_Messages;
    std::atomic<int> m_bDvrTimer{0};
    std::atomic<int> m_nDvrError{0};
};

}  // namespace orvela::cli

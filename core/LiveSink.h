#pragma once

// The face of a live session: where its worker threads' notices, the camera list and each new
// picture go. The Live View window implements it with its combo box and its window; a
// command-line tool with a plain queue. The session never includes the face's code, so core/
// needs no window or drawing library.
//
// Threads: PostLive comes from any thread and must return at once. The camera list calls come
// from the thread that connects or switches cameras. PaintLiveView comes from the data thread
// after each decoded frame (and from whoever else paints), always with PaintMutex held, so the
// session's display image is stable while it runs.
#include <cstdint>

namespace orvela {

class LiveSession;

class LiveSink {
public:
    LiveSink() = default;
    virtual ~LiveSink() = default;
    LiveSink(const LiveSink&) = delete;
    LiveSink& operator=(const LiveSink&) = delete;

    // One of the WM_LIVE_ messages (core/LiveMessages.h).
    virtual void PostLive(uint32_t message) = 0;
    // The camera box: empty it, append a name, select an entry.
    virtual void ClearCameras() = 0;
    virtual void AddCamera(const char16_t* name) = 0;
    virtual void SelectCameraEntry(int index) = 0;
    // Puts the session's live view on the face (the display image when m_bFrameReady is set).
    // Always 1.
    virtual int PaintLiveView(LiveSession& s) = 0;

    // A DVR's 33 ms display timer, started and stopped by its worker with each stream: while
    // it runs the face calls DvrTimerProc(s) (core/DvrLive.h) on its own thread every 33 ms.
    virtual void SetDvrTimer(LiveSession& /*s*/, bool /*running*/) {}
    // The DVR worker ended with this error code (never 0): the face shows its text and closes.
    // From the worker; must return at once.
    virtual void PostDvrError(int /*code*/) {}
};

}  // namespace orvela

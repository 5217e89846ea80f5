#pragma once

// How the playback worker and the command routines reach their face: the playback window, or
// a command-line tool that lists or exports recordings. The face implements what it shows;
// the worker never knows which face it serves.
//
// Threads: every call comes from the worker, the start-up thread or the thread that issues
// commands, as noted. Calls marked "RpbMutex held" must not wait for another thread. While
// the context tears down (PlaybackContext::Closing()) the window thread may be joining the
// caller, so a face that sends to its window thread must post instead then, or let the
// teardown pump (PlaybackContext::Teardown).

#include <cstdint>

namespace orvela {

enum class PageShow {
    FromRowZero,      // previous page and the start-time jump: rows 0, 1, ... until an empty one
    FromFirstFilled,  // next page: from the first non-empty row to row 9
};

class PlaybackSink {
public:
    virtual ~PlaybackSink() = default;

    // The screen refresh: erase the picture and show the list. RpbMutex held.
    virtual void ShowList() {}
    // Play stopped or ended (the window's message 1126, sent synchronously). No lock held.
    virtual void PlayStopped() {}
    // The page rows were refilled by a page command; the face reads them (PlaybackContext::
    // Page) and shows them. From the thread that issued the command.
    virtual void ShowPage(PageShow) {}
    // The start-up thread has selected camera 1 and the names are known (message 1124).
    virtual void CameraNamesLoaded() {}

    // An opened recording's picture size as the server reported it; the face sets its
    // decoding up anew when it differs from the last set-up. Worker, RpbMutex held.
    virtual void SetUpPicture(int /*width*/, int /*height*/) {}
    // One frame as the server framed it (may be changed in place), straight from the receive
    // buffer. Worker, RpbMutex held.
    virtual void DecodeFrame(uint8_t* /*frame*/, uint32_t /*length*/) {}
    // After every decoded frame. Worker, no lock held.
    virtual void PaintPicture() {}

    // The worker's last word ("Disconnect", "Connected Failed" or "Login Failed"), after it
    // let go of the context: nothing of the context may be touched here. Worker thread; the
    // window shows an ownerless message box.
    virtual void WorkerEnded(const char16_t* /*text*/) {}
};

}  // namespace orvela

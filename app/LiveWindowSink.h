#pragma once

// The Live View window as the face of its LiveSession: notices become posted messages, the
// camera list fills the combo box, and each picture is painted into the window.
//
// The window thread sets the handles before the session connects and calls Release once the
// session is gone. PaintLiveView runs with PaintMutex held, from the window thread or a stream
// thread; the mirror of the display image and m_hMemDC belong to whoever holds that lock.
#include <cstdint>

#include "core/LiveSink.h"
#include "platform/gfx/UiTypes.h"

namespace orvela {

class LiveWindowSink final : public LiveSink {
public:
    void PostLive(uint32_t message) override;
    void ClearCameras() override;
    void AddCamera(const char16_t* name) override;
    void SelectCameraEntry(int index) override;
    // Paints as app/PaintLiveView.h describes.
    int PaintLiveView(LiveSession& s) override;
    // The DVR display timer on the window; the worker's error posted to it.
    void SetDvrTimer(LiveSession& s, bool running) override;
    void PostDvrError(int code) override;

    // Frees the memory DC and the mirror and forgets the window.
    void Release();

    plat::HWND m_hWnd;
    plat::HWND m_hCameraCombo;
    // The display image as last painted: a DIB section the session's picture is copied into.
    plat::HBITMAP m_hDisplayBitmap;  // PaintMutex
    plat::HDC m_hMemDC;              // PaintMutex

    // The margins around the fitted picture as a paint left them filled (PaintMutex): the
    // window, its draw count right after that paint and what was filled. A paint that finds
    // the same window at that count, with the same margins, leaves them as they are.
    struct FilledMargins {
        plat::HWND m_hWnd;
        std::uint64_t m_nDrawCount = 0;
        plat::RECT m_Rects[4] = {};
        plat::HBRUSH m_hBrush;
    };
    FilledMargins m_Margins;
};

// The face of the open Live View window (there is one at a time).
extern LiveWindowSink g_LiveWindow;

}  // namespace orvela

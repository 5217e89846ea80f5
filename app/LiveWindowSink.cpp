/*
 * Passes the session's calls on to the window. Notices and the DVR error are posted, so a thread
 * that reports one does not wait for the window. The camera box calls are sent and have taken
 * effect when they return.
 */
#include "app/LiveWindowSink.h"

#include "core/DvrLive.h"
#include "platform/gfx/Gfx.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Ui.h"

namespace orvela {

LiveWindowSink g_LiveWindow;

void LiveWindowSink::PostLive(uint32_t message) { plat::PostMessage(m_hWnd, message, 0, 0); }

void LiveWindowSink::ClearCameras()
{
    plat::SendMessage(m_hCameraCombo, plat::CB_RESETCONTENT, 0, 0);
}

void LiveWindowSink::AddCamera(const char16_t* name)
{
    // Must be sent, not posted: FillDvrCameraList passes a loop-local buffer, which is gone by the
    // time a posted message would be read.
    plat::SendMessage(m_hCameraCombo, plat::CB_ADDSTRING, 0, reinterpret_cast<plat::LPARAM>(name));
}

void LiveWindowSink::SelectCameraEntry(int index)
{
    plat::SendMessage(m_hCameraCombo, plat::CB_SETCURSEL, plat::WPARAM(index), 0);
}

namespace {

constexpr plat::UINT_PTR kDvrTimerId = 0xD1;

}  // namespace

void LiveWindowSink::SetDvrTimer(LiveSession& s, bool running)
{
    // The session kills its timer (LiveDvr::Stop) before it goes.
    if (running)
        (void)plat::SetTimer(
            m_hWnd, kDvrTimerId, kDvrTimerMs,
            [&s](plat::HWND, plat::UINT, plat::UINT_PTR, plat::DWORD) { DvrTimerProc(s); });
    else
        (void)plat::KillTimer(m_hWnd, kDvrTimerId);
}

void LiveWindowSink::PostDvrError(int code)
{
    plat::PostMessage(m_hWnd, WM_LIVE_DVR_ERROR, plat::WPARAM(code), 0);
}

void LiveWindowSink::Release()
{
    if (m_hDisplayBitmap) plat::DeleteObject(m_hDisplayBitmap);
    m_hDisplayBitmap = nullptr;
    if (m_hMemDC) plat::DeleteDC(m_hMemDC);
    m_hMemDC = nullptr;
    m_hWnd = nullptr;
    m_hCameraCombo = nullptr;
    // Empty margins match no paint, so the next view fills its own.
    m_Margins = FilledMargins{};
}

}  // namespace orvela

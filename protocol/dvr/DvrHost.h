#pragma once

// What the DVR worker needs from the live session it serves: the session's mailbox, flags
// and records (by reference, so the window reads the same members), and the few actions
// that belong to the window side (picture set-up, the display timer, paint requests, the
// error report).
//
// Threads: the worker calls the hooks. The members follow the session's locking: the
// mailbox and the login flags under the image mutex, the rest atomics or written only
// while no other thread reads them (the camera list and status while the window waits in
// PostCommand, the I/O record before the login flag clears).

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/kernel/NamedMutex.h"
#include "protocol/dvr/DvrWire.h"
#include "protocol/videoserver/IoModules.h"

namespace orvela {

struct DvrShared {
    plat::NamedMutex& m_hImageMutex;
    DvrCommand& m_Command;
    std::atomic<int>& m_bCommandPending;
    std::atomic<int>& m_bDvrRunning;
    std::atomic<int>& m_bDvrLoginPending;
    std::atomic<int>& m_bDvrLoggedIn;
    std::atomic<int>& m_bDvrConnected;
    std::atomic<int>& m_bFrameReady;
    std::atomic<int>& m_nViewMode;
    std::atomic<int>& m_bRotated;
    int& m_nWidth;
    int& m_nHeight;
    std::array<uint8_t, kDvrCameraListSize>& m_DvrCameraList;
    std::array<uint8_t, 16>& m_CameraStatus;
    IoMsg& tIoMsg;
    // Camera-select reply.
    std::atomic<int>& m_nChannel;
    std::atomic<int>& m_bCameraPtz;
    std::array<std::atomic<int>, 2>& m_nChannelExtra;
    std::atomic<int>& m_nChannelStatus;
    std::atomic<uint32_t>& PtzMenuBitMask;
    std::atomic<uint32_t>& PresetCount;
    // Stream.
    std::atomic<int>& m_nFrameRecordState;
    std::atomic<int>& m_nAudioState;
};

class DvrHost {
public:
    virtual ~DvrHost() = default;
    [[nodiscard]] virtual DvrShared& Shared() = 0;
    // Whatever the session makes before the login (the snapshot encoder); false: out of memory.
    [[nodiscard]] virtual bool PrepareDvr() { return true; }
    // New picture size: 0 on success, 1 when the picture could not be made.
    [[nodiscard]] virtual int SetupDvrPicture(int width, int height) = 0;
    // The 33 ms display timer lives exactly as long as a stream.
    virtual void StartDisplayTimer() = 0;
    virtual void StopDisplayTimer() = 0;
    virtual void RequestPaint() = 0;
    // The worker ended with this code (never 0) and no stop was asked for: the window shows
    // the code's text and closes. Must not wait for the window thread.
    virtual void ReportDvrError(int code) = 0;
    // After the login: how long a command waits for its reply, and the stream for its next
    // packet (0: no bound; a stop ends every wait all the same).
    [[nodiscard]] virtual uint32_t ReplyBoundMs() const { return 0; }
    [[nodiscard]] virtual uint32_t StreamGapBoundMs() const { return 0; }
    // The login flag has just cleared (logged in or not), so a waiter for the login can go on.
    virtual void OnLoginSettled() {}
    // Each decoded audio block, on the worker.
    virtual void OnDvrAudio(const int16_t* /*samples*/, int /*count*/) {}
};

}  // namespace orvela

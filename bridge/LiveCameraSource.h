#pragma once

// A camera of a Video Server or a DVR as the relay's upstream: the live session of core/,
// connected and switched as the Live View window does, behind a sink of the relay's own that
// hands each shown picture (the display image, without the recording mark) to the hub. A DVR
// streams the one channel selected on its session, so each watched camera has its own session.
//
// Threads: Start, Running and Stop come from the hub's worker of the camera; the sink's calls
// come from the session's threads. A DVR's display timer is the source's ticker thread, which
// ticks the session every 33 ms while the worker has the timer running. The session paints under its PaintMutex, which every
// session of the process shares (the mutex is named), so the paint only copies the shown
// picture; the source's own encoder thread hands it to the hub, which encodes it. m_Lock
// guards the dropped flag and its reason, and the picture waiting for the encoder thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/CameraSource.h"
#include "core/LiveSink.h"
#include "protocol/dvr/DvrErrors.h"
#include "platform/kernel/Thread.h"

namespace orvela::bridge {

struct LiveDeviceAddress {
    std::string m_szHost;
    int m_nPort = 0;
    std::string m_szUser;      // empty: the guest account
    std::u16string m_Password;  // never traced or shown
};

class LiveCameraSource final : public CameraSource, private LiveSink {
public:
    // `device` must outlive the source; `camera` is the 0-based camera box entry; `dvrText`
    // gives the texts of a DVR's error codes (null: the code's number is shown).
    LiveCameraSource(const LiveDeviceAddress& device, int camera,
                     DvrStringLookup dvrText = nullptr);
    ~LiveCameraSource() override;

    SourceOutcome Start(PictureTarget& target) override;
    bool Running(std::string& message) override;
    void Stop() override;

private:
    // LiveSink
    void PostLive(uint32_t message) override;
    void ClearCameras() override;
    void AddCamera(const char16_t* name) override;
    void SelectCameraEntry(int) override {}
    int PaintLiveView(LiveSession& s) override;
    void SetDvrTimer(LiveSession& s, bool running) override;
    void PostDvrError(int code) override;

    // The DVR road after a connect that found a DVR: the worker's login, the camera list and
    // the camera's channel selected.
    SourceOutcome StartDvr(PictureTarget& target);
    [[nodiscard]] std::string DvrErrorMessage(int code) const;
    // The camera's pictures to `target` from now on; false with `out` saying why not.
    [[nodiscard]] bool StartPictures(bool cameraPresent, PictureTarget& target,
                                     SourceOutcome& out);
    [[nodiscard]] bool StartEncoder(PictureTarget& target);
    void Ticker();
    void StopTicker();

    void Dropped(const std::string& why);
    void Notice(const char16_t* text);
    void Encoder();
    void StopEncoder();

    const LiveDeviceAddress& m_Device;
    const int m_nCamera;
    const DvrStringLookup m_DvrText;
    std::unique_ptr<LiveSession> m_pSession;
    std::vector<std::string> m_CameraNames;  // the connecting thread only
    std::atomic<PictureTarget*> m_pTarget{nullptr};
    // Pictures before this tick are of the camera shown before the switch.
    std::atomic<uint32_t> m_nNotBefore{0};
    std::atomic<int> m_bSwitched{0};
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bDropped = false;
    std::string m_szDropReason;
    // The viewer's notice over a running stream, cleared by the next picture.
    std::string m_szNotice;
    // The newest shown picture not yet handed on, and the encoder thread's own copy.
    std::vector<uint8_t> m_Waiting;
    std::vector<uint8_t> m_Handing;
    size_t m_nStride = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bWaiting = false;
    bool m_bEncoderStop = false;
    plat::Thread m_EncoderThread;
    // The DVR's display timer: running while the worker says so, the thread until Stop.
    std::atomic<int> m_bDvrTimer{0};
    std::atomic<int> m_nDvrError{0};
    bool m_bTickerStop = false;  // under m_Lock
    std::condition_variable m_TickerWake;
    plat::Thread m_TickerThread;
};

}  // namespace orvela::bridge

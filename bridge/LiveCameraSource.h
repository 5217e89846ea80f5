#pragma once

// A camera of a Video Server as the relay's upstream: the live session of core/, connected
// and switched as the Live View window does, behind a sink of the relay's own that hands each
// shown picture (the display image) to the hub.
//
// Threads: Start, Running and Stop come from the hub's worker of the camera; the sink's calls
// come from the session's threads. The dropped flag and its reason are under m_Lock.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/CameraSource.h"
#include "core/LiveSink.h"

namespace orvela::bridge {

struct LiveDeviceAddress {
    std::string m_szHost;
    int m_nPort = 0;
    std::string m_szUser;      // empty: the guest account
    std::u16string m_Password;  // never traced or shown
};

class LiveCameraSource final : public CameraSource, private LiveSink {
public:
    // `device` must outlive the source; `camera` is the 0-based camera box entry.
    LiveCameraSource(const LiveDeviceAddress& device, int camera);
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
    void PostDvrError(int code) override;

    void Dropped(const std::string& why);

    const LiveDeviceAddress& m_Device;
    const int m_nCamera;
    std::unique_ptr<LiveSession> m_pSession;
    std::vector<std::string> m_CameraNames;  // the connecting thread only
    std::atomic<PictureTarget*> m_pTarget{nullptr};
    // Pictures before this tick are of the camera shown before the switch.
    std::atomic<uint32_t> m_nNotBefore{0};
    std::atomic<int> m_bSwitched{0};
    std::mutex m_Lock;
    bool m_bDropped = false;
    std::string m_szDropReason;
};

}  // namespace orvela::bridge

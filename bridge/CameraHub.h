#pragma once

// The relay's camera hub: per watched camera at most one upstream session, started by its
// first client and stopped once it has had none for the idle time. Each picture the session
// shows is encoded to JPEG once, into a shared buffer every client of the camera reads; a
// client asks for the newest when it is ready for one, so a slow client skips pictures and
// nothing is queued for it.
//
// Threads and locks: one worker thread per camera while it is wanted (it starts, watches,
// retries and stops the source; started by the first client, ended by the idle time or
// Stop). Pictures arrive on the source's own thread and are encoded there. m_Lock guards every
// camera's counts, state and newest picture and the device list; the encode runs outside it,
// into a buffer no client can reach yet. The listener is called without m_Lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/CameraSource.h"
#include "platform/kernel/Thread.h"

class JpegEncoder;

namespace orvela::bridge {

// One encoded picture, shared by every client that sends it.
struct JpegFrame {
    std::unique_ptr<uint8_t[]> m_pBytes;
    size_t m_nCapacity = 0;
    size_t m_nLength = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    uint64_t m_nSequence = 0;  // 1 for a camera's first picture, counting up
};
using SharedFrame = std::shared_ptr<const JpegFrame>;

// The quality the pictures are encoded at.
inline constexpr int kRelayJpegQuality = 90;
// Entries a device with a still unknown camera list may be asked for.
inline constexpr int kMaxRelayCameras = 32;

enum class CameraState { Idle, Connecting, Streaming, Reconnecting, Refused };
[[nodiscard]] const char* CameraStateName(CameraState state);

struct CameraStatus {
    std::string m_szName;
    CameraState m_State = CameraState::Idle;
    std::string m_szMessage;  // the state's message as the viewer shows it
    std::string m_szLastError;
    int m_nClients = 0;
    uint64_t m_nFramesIn = 0;
    uint64_t m_nFramesOut = 0;
    uint64_t m_nSessions = 0;  // upstream sessions started
    int m_nWidth = 0;
    int m_nHeight = 0;
};

struct DeviceStatus {
    std::string m_szName;
    bool m_bCamerasKnown = false;
    std::vector<CameraStatus> m_Cameras;  // the known ones, or those asked for so far
};

struct HubLimits {
    int m_nMaxClientsPerCamera = 16;
    int m_nMaxClients = 64;
    int m_nIdleMs = 10000;
    int m_nRetryFirstMs = 1000;    // doubling up to m_nRetryMaxMs
    int m_nRetryMaxMs = 30000;
    int m_nRefusedRetryMs = 60000;  // a refused login is not tried again sooner
};

enum class AttachResult { Ok, NotFound, CameraFull, RelayFull, Stopping };

class CameraHub;

// A stream client's place: counted while it lives.
class StreamTicket {
public:
    StreamTicket() = default;
    ~StreamTicket() { Release(); }
    StreamTicket(StreamTicket&& other) noexcept { *this = std::move(other); }
    StreamTicket& operator=(StreamTicket&& other) noexcept;
    StreamTicket(const StreamTicket&) = delete;
    StreamTicket& operator=(const StreamTicket&) = delete;
    void Release();
    [[nodiscard]] bool Valid() const { return m_pHub != nullptr; }

private:
    friend class CameraHub;
    CameraHub* m_pHub = nullptr;
    int m_nDevice = -1;
    int m_nCamera = -1;
};

class CameraHub {
public:
    CameraHub(std::vector<std::string> deviceNames, SourceFactory factory, HubLimits limits);
    ~CameraHub();
    CameraHub(const CameraHub&) = delete;
    CameraHub& operator=(const CameraHub&) = delete;

    // Looks at every device once (its first camera, kept for the idle time), so the camera
    // lists are known. False when a thread could not be started.
    [[nodiscard]] bool Start();
    // Stops every session and joins every thread; attaching fails afterwards. Safe to repeat.
    void Stop();

    // The device's index, or -1.
    [[nodiscard]] int FindDevice(std::string_view name) const;
    // A stream client of camera `camera` (1-based entry) of device `device`.
    [[nodiscard]] AttachResult AttachStream(int device, int camera, StreamTicket& ticket);
    // Keeps the camera's session wanted for the idle time from now, and at least for
    // `waitMs` (a snapshot waiting for a picture), starting it when it is not running.
    [[nodiscard]] AttachResult Touch(int device, int camera, int waitMs = 0);
    // The camera's newest picture; null when none arrived since its session started.
    [[nodiscard]] SharedFrame Newest(int device, int camera) const;
    void CountFrameOut(int device, int camera);

    [[nodiscard]] std::vector<DeviceStatus> Status() const;
    // One camera's; an idle one for an unknown camera.
    [[nodiscard]] CameraStatus StatusOf(int device, int camera) const;
    [[nodiscard]] int TotalClients() const;

    // Called after each new picture and each state change, from the thread that made it,
    // without the hub's lock. Set before Start.
    void SetListener(std::function<void()> listener) { m_Listener = std::move(listener); }
    // Told each change of a camera's state as one line ("gate/1: reconnecting: Disconnect"),
    // from the camera's worker, without the hub's lock. Set before Start.
    void SetLog(std::function<void(const std::string&)> log) { m_Log = std::move(log); }

private:
    using Clock = std::chrono::steady_clock;
    struct Camera;
    struct Device {
        std::string m_szName;
        bool m_bCamerasKnown = false;
        std::vector<std::unique_ptr<Camera>> m_Cameras;  // kMaxRelayCameras, made at once
        int m_nCameraCount = 0;  // known ones; until known, entries asked for count
    };
    friend class StreamTicket;

    // m_Lock held.
    [[nodiscard]] AttachResult Find(int device, int camera, Camera*& found) const;
    [[nodiscard]] bool Want(Camera& c);
    void Detach(int device, int camera);
    void Worker(Camera& c);
    void Publish(Camera& c, const uint8_t* bits, size_t stride, int width, int height);
    void Notify();
    // Notifies and logs the camera's state; m_Lock held on entry and on return.
    void Changed(Camera& c, std::unique_lock<std::mutex>& lock);

    const HubLimits m_Limits;
    const SourceFactory m_Factory;
    std::function<void()> m_Listener;
    std::function<void(const std::string&)> m_Log;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Device> m_Devices;
    int m_nClients = 0;
    bool m_bStopping = false;
};

}  // namespace orvela::bridge

#include "bridge/CameraHub.h"

#include <algorithm>
#include <new>

#include "image/JpegEncoder.h"

namespace orvela::bridge {

namespace {

// How often a worker looks at its source and its clients while nothing wakes it.
constexpr auto kWorkerSlice = std::chrono::milliseconds(200);
// Buffers a camera has beyond one per stream client: the newest, the one being encoded, and
// a few for snapshots still being sent.
constexpr size_t kSpareFrames = 6;

}  // namespace

const char* CameraStateName(CameraState state)
{
    switch (state) {
    case CameraState::Idle: return "idle";
    case CameraState::Connecting: return "connecting";
    case CameraState::Streaming: return "streaming";
    case CameraState::Reconnecting: return "reconnecting";
    case CameraState::Refused: return "refused";
    }
    return "idle";
}

struct CameraHub::Camera final : PictureTarget {
    Camera(CameraHub& hub, int device, int camera) : m_Hub(hub), m_nDevice(device), m_nCamera(camera)
    {
    }
    void OnPicture(const uint8_t* bits, size_t stride, int width, int height) override
    {
        m_Hub.Publish(*this, bits, stride, width, height);
    }

    CameraHub& m_Hub;
    const int m_nDevice;
    const int m_nCamera;  // 0-based entry
    // m_Lock:
    CameraStatus m_Status;
    bool m_bAsked = false;  // a client or a snapshot wanted it at least once
    Clock::time_point m_LastWanted{};
    Clock::time_point m_WantedUntil{};  // a waiting snapshot's deadline
    bool m_bWorkerRunning = false;
    plat::Thread m_Worker;
    std::shared_ptr<JpegFrame> m_pNewest;
    uint64_t m_nSequence = 0;
    // Buffers no one holds, and how many there are in all (m_FreeLock, a leaf lock).
    [[nodiscard]] std::shared_ptr<JpegFrame> TakeBuffer(int clients);
    std::mutex m_FreeLock;
    std::vector<std::unique_ptr<JpegFrame>> m_Free;
    size_t m_nBuffers = 0;
    // The source's thread only.
    std::unique_ptr<JpegEncoder> m_pEncoder;
};

StreamTicket& StreamTicket::operator=(StreamTicket&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pHub = other.m_pHub;
        m_nDevice = other.m_nDevice;
        m_nCamera = other.m_nCamera;
        other.m_pHub = nullptr;
    }
    return *this;
}

void StreamTicket::Release()
{
    if (m_pHub) m_pHub->Detach(m_nDevice, m_nCamera);
    m_pHub = nullptr;
}

CameraHub::CameraHub(std::vector<std::string> deviceNames, SourceFactory factory, HubLimits limits)
    : m_Limits(limits), m_Factory(std::move(factory))
{
    for (size_t d = 0; d < deviceNames.size(); ++d) {
        Device device;
        device.m_szName = std::move(deviceNames[d]);
        for (int c = 0; c < kMaxRelayCameras; ++c) {
            device.m_Cameras.push_back(std::make_unique<Camera>(*this, int(d), c));
            device.m_Cameras.back()->m_Status.m_szName = "Camera " + std::to_string(c + 1);
        }
        m_Devices.push_back(std::move(device));
    }
}

CameraHub::~CameraHub() { Stop(); }

bool CameraHub::Start()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (Device& d : m_Devices)
        if (!Want(*d.m_Cameras[0])) return false;
    return true;
}

void CameraHub::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bStopping = true;
    }
    m_Changed.notify_all();
    // No Attach touches a worker once the stop is set; each stops its own source.
    for (Device& d : m_Devices)
        for (auto& c : d.m_Cameras) c->m_Worker.Join();
}

int CameraHub::FindDevice(std::string_view name) const
{
    for (size_t d = 0; d < m_Devices.size(); ++d)
        if (m_Devices[d].m_szName == name) return int(d);
    return -1;
}

AttachResult CameraHub::Find(int device, int camera, Camera*& found) const
{
    if (m_bStopping) return AttachResult::Stopping;
    if (device < 0 || size_t(device) >= m_Devices.size()) return AttachResult::NotFound;
    const Device& d = m_Devices[size_t(device)];
    const int count = d.m_bCamerasKnown ? d.m_nCameraCount : kMaxRelayCameras;
    if (camera < 1 || camera > count) return AttachResult::NotFound;
    found = d.m_Cameras[size_t(camera - 1)].get();
    return AttachResult::Ok;
}

bool CameraHub::Want(Camera& c)
{
    c.m_LastWanted = Clock::now();
    c.m_bAsked = true;
    if (!c.m_bWorkerRunning) {
        // A worker that ended has let go of the lock for good; this only frees it.
        c.m_Worker.Join();
        c.m_bWorkerRunning = true;
        if (!c.m_Worker.Start([this, &c] {
                Worker(c);
                return 0u;
            })) {
            c.m_bWorkerRunning = false;
            return false;
        }
    }
    m_Changed.notify_all();
    return true;
}

AttachResult CameraHub::AttachStream(int device, int camera, StreamTicket& ticket)
{
    ticket.Release();
    std::lock_guard<std::mutex> lock(m_Lock);
    Camera* c = nullptr;
    if (const AttachResult r = Find(device, camera, c); r != AttachResult::Ok) return r;
    if (c->m_Status.m_nClients >= m_Limits.m_nMaxClientsPerCamera) return AttachResult::CameraFull;
    if (m_nClients >= m_Limits.m_nMaxClients) return AttachResult::RelayFull;
    if (!Want(*c)) return AttachResult::RelayFull;
    ++c->m_Status.m_nClients;
    ++m_nClients;
    ticket.m_pHub = this;
    ticket.m_nDevice = device;
    ticket.m_nCamera = camera;
    return AttachResult::Ok;
}

void CameraHub::Detach(int device, int camera)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        Camera& c = *m_Devices[size_t(device)].m_Cameras[size_t(camera - 1)];
        --c.m_Status.m_nClients;
        --m_nClients;
        // The idle time runs from the last client's leaving.
        c.m_LastWanted = Clock::now();
    }
    m_Changed.notify_all();
}

AttachResult CameraHub::Touch(int device, int camera, int waitMs)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Camera* c = nullptr;
    if (const AttachResult r = Find(device, camera, c); r != AttachResult::Ok) return r;
    c->m_WantedUntil =
        std::max(c->m_WantedUntil, Clock::now() + std::chrono::milliseconds(waitMs));
    return Want(*c) ? AttachResult::Ok : AttachResult::RelayFull;
}

SharedFrame CameraHub::Newest(int device, int camera) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Camera* c = nullptr;
    if (Find(device, camera, c) != AttachResult::Ok) return nullptr;
    return c->m_pNewest;
}

void CameraHub::CountFrameOut(int device, int camera)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Camera* c = nullptr;
    if (Find(device, camera, c) == AttachResult::Ok) ++c->m_Status.m_nFramesOut;
}

int CameraHub::TotalClients() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nClients;
}

std::vector<DeviceStatus> CameraHub::Status() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<DeviceStatus> all;
    for (const Device& d : m_Devices) {
        DeviceStatus s;
        s.m_szName = d.m_szName;
        s.m_bCamerasKnown = d.m_bCamerasKnown;
        for (int i = 0; i < kMaxRelayCameras; ++i) {
            const Camera& c = *d.m_Cameras[size_t(i)];
            if (d.m_bCamerasKnown ? i < d.m_nCameraCount : c.m_bAsked)
                s.m_Cameras.push_back(c.m_Status);
        }
        all.push_back(std::move(s));
    }
    return all;
}

CameraStatus CameraHub::StatusOf(int device, int camera) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Camera* c = nullptr;
    if (Find(device, camera, c) != AttachResult::Ok) return {};
    return c->m_Status;
}

void CameraHub::Notify()
{
    if (m_Listener) m_Listener();
}

void CameraHub::Changed(Camera& c, std::unique_lock<std::mutex>& lock)
{
    std::string line = m_Devices[size_t(c.m_nDevice)].m_szName + "/" +
                       std::to_string(c.m_nCamera + 1) + ": " +
                       CameraStateName(c.m_Status.m_State);
    if (!c.m_Status.m_szMessage.empty()) line += ": " + c.m_Status.m_szMessage;
    lock.unlock();
    if (m_Log) m_Log(line);
    Notify();
    lock.lock();
}

std::shared_ptr<JpegFrame> CameraHub::Camera::TakeBuffer(int clients)
{
    std::unique_ptr<JpegFrame> frame;
    {
        std::lock_guard<std::mutex> lock(m_FreeLock);
        if (!m_Free.empty()) {
            frame = std::move(m_Free.back());
            m_Free.pop_back();
        } else if (m_nBuffers < size_t(clients) + kSpareFrames) {
            frame.reset(new (std::nothrow) JpegFrame);
            if (frame) ++m_nBuffers;
        }
    }
    if (!frame) return nullptr;
    // The last holder gives the buffer back; the free list's lock is never held around
    // anything else, so this may run under the hub's lock.
    return std::shared_ptr<JpegFrame>(frame.release(), [this](JpegFrame* f) {
        std::lock_guard<std::mutex> lock(m_FreeLock);
        m_Free.emplace_back(f);
    });
}

void CameraHub::Publish(Camera& c, const uint8_t* bits, size_t stride, int width, int height)
{
    if (!bits || width < 1 || height < 1 || stride < size_t(width) * 3) return;
    int clients = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        clients = c.m_Status.m_nClients;
    }
    // A buffer no one else holds: every client still sending an older one keeps it.
    std::shared_ptr<JpegFrame> frame = c.TakeBuffer(clients);
    if (!frame) return;
    // Worst case of the encoder's output, far above what pictures take.
    const size_t need = size_t(width) * size_t(height) * 3 + 4096;
    if (frame->m_nCapacity < need) {
        frame->m_pBytes.reset(new (std::nothrow) uint8_t[need]);
        frame->m_nCapacity = frame->m_pBytes ? need : 0;
    }
    if (!c.m_pEncoder) c.m_pEncoder.reset(new (std::nothrow) JpegEncoder(kRelayJpegQuality));
    size_t length = 0;
    if (!c.m_pEncoder || !frame->m_pBytes ||
        !c.m_pEncoder->EncodeJpeg(bits, frame->m_pBytes.get(), frame->m_nCapacity, width, height,
                                  length))
        return;
    frame->m_nLength = length;
    frame->m_nWidth = width;
    frame->m_nHeight = height;
    std::shared_ptr<JpegFrame> previous;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        frame->m_nSequence = ++c.m_nSequence;
        previous = std::move(c.m_pNewest);
        c.m_pNewest = std::move(frame);
        ++c.m_Status.m_nFramesIn;
        c.m_Status.m_nWidth = width;
        c.m_Status.m_nHeight = height;
    }
    previous.reset();
    Notify();
}

void CameraHub::Worker(Camera& c)
{
    std::unique_ptr<CameraSource> source;
    int backoffMs = m_Limits.m_nRetryFirstMs;
    std::unique_lock<std::mutex> lock(m_Lock);
    const auto wanted = [&] {
        const auto now = Clock::now();
        return !m_bStopping &&
               (c.m_Status.m_nClients > 0 || now < c.m_WantedUntil ||
                now < c.m_LastWanted + std::chrono::milliseconds(m_Limits.m_nIdleMs));
    };
    // Waits for ms, or less when the camera is no longer wanted.
    const auto pause = [&](int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (wanted() && Clock::now() < until)
            m_Changed.wait_until(lock, std::min(until, Clock::now() + kWorkerSlice));
    };
    const auto retryLater = [&](CameraState state, const std::string& why, int ms) {
        c.m_Status.m_State = state;
        c.m_Status.m_szMessage = why;
        c.m_Status.m_szLastError = why;
        Changed(c, lock);
        pause(ms);
    };
    bool failedBefore = false;
    while (wanted()) {
        if (!source) {
            c.m_Status.m_State = failedBefore ? CameraState::Reconnecting : CameraState::Connecting;
            if (!failedBefore) Changed(c, lock);
            lock.unlock();
            source = m_Factory(c.m_nDevice, c.m_nCamera);
            SourceOutcome outcome;
            outcome.m_szMessage = "out of memory";
            if (source) outcome = source->Start(c);
            if (outcome.m_Kind != SourceOutcome::Kind::Streaming && source) {
                source->Stop();
                source.reset();
            }
            lock.lock();
            Device& d = m_Devices[size_t(c.m_nDevice)];
            if (!outcome.m_CameraNames.empty()) {
                d.m_bCamerasKnown = true;
                d.m_nCameraCount =
                    std::min(int(outcome.m_CameraNames.size()), kMaxRelayCameras);
                for (int i = 0; i < d.m_nCameraCount; ++i)
                    d.m_Cameras[size_t(i)]->m_Status.m_szName = outcome.m_CameraNames[size_t(i)];
            }
            if (outcome.m_Kind == SourceOutcome::Kind::Streaming) {
                c.m_Status.m_State = CameraState::Streaming;
                c.m_Status.m_szMessage.clear();
                ++c.m_Status.m_nSessions;
                backoffMs = m_Limits.m_nRetryFirstMs;
                Changed(c, lock);
                continue;
            }
            failedBefore = true;
            if (outcome.m_Kind == SourceOutcome::Kind::Failed) {
                retryLater(CameraState::Reconnecting, outcome.m_szMessage, backoffMs);
                backoffMs = std::min(backoffMs * 2, m_Limits.m_nRetryMaxMs);
            } else {
                retryLater(CameraState::Refused, outcome.m_szMessage, m_Limits.m_nRefusedRetryMs);
            }
            continue;
        }
        std::string why;
        if (source->Running(why)) {
            if (why != c.m_Status.m_szMessage) {
                c.m_Status.m_szMessage = why;
                Changed(c, lock);
            }
        } else {
            lock.unlock();
            source->Stop();
            source.reset();
            lock.lock();
            failedBefore = true;
            {
                // The picture of a dropped stream is no longer the newest there is.
                c.m_pNewest.reset();
            }
            retryLater(CameraState::Reconnecting, why, backoffMs);
            backoffMs = std::min(backoffMs * 2, m_Limits.m_nRetryMaxMs);
            continue;
        }
        m_Changed.wait_for(lock, kWorkerSlice);
    }
    lock.unlock();
    if (source) source->Stop();
    source.reset();
    lock.lock();
    c.m_Status.m_State = CameraState::Idle;
    c.m_Status.m_szMessage.clear();
    c.m_pNewest.reset();
    {
        // Memory goes back while the camera is idle; buffers still sent come back later.
        std::lock_guard<std::mutex> free(c.m_FreeLock);
        c.m_nBuffers -= c.m_Free.size();
        c.m_Free.clear();
    }
    std::string line = m_Devices[size_t(c.m_nDevice)].m_szName + "/" +
                       std::to_string(c.m_nCamera + 1) + ": idle";
    c.m_bWorkerRunning = false;
    lock.unlock();
    if (m_Log) m_Log(line);
    Notify();
}

}  // namespace orvela::bridge

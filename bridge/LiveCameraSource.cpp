#include "bridge/LiveCameraSource.h"

#include <algorithm>
#include <new>

#include "core/LiveConnect.h"
#include "core/LiveMessages.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"

namespace orvela::bridge {

namespace {

// Frames of the camera shown before a switch may still be on the way.
constexpr uint32_t kSettleMs = 400;

}  // namespace

LiveCameraSource::LiveCameraSource(const LiveDeviceAddress& device, int camera)
    : m_Device(device), m_nCamera(camera)
{
}

LiveCameraSource::~LiveCameraSource() { Stop(); }

SourceOutcome LiveCameraSource::Start(PictureTarget& target)
{
    SourceOutcome out;
    m_pSession.reset(new (std::nothrow) LiveSession(this));
    if (!m_pSession) {
        out.m_szMessage = "out of memory";
        return out;
    }
    LiveSession& s = *m_pSession;
    plat::CopyText(s.m_szHost, plat::FromUtf8(m_Device.m_szHost));
    plat::CopyText(s.m_szPort, plat::FromUtf8(std::to_string(m_Device.m_nPort)));
    plat::CopyText(s.m_szUser, plat::FromUtf8(m_Device.m_szUser));
    plat::CopyText(s.m_szPassword, m_Device.m_Password);

    const LiveConnectOutcome outcome = ConnectLive(s);
    if (outcome != LiveConnectOutcome::Connected) {
        const char16_t* text = OutcomeMessage(outcome);
        out.m_szMessage = outcome == LiveConnectOutcome::Dvr
                              ? std::string("a DVR: not relayed yet")
                              : plat::ToUtf8(text ? text : kConnectFailedText);
        out.m_Kind = outcome == LiveConnectOutcome::TooManyUsers ||
                             outcome == LiveConnectOutcome::LoginRefused
                         ? SourceOutcome::Kind::Refused
                         : SourceOutcome::Kind::Failed;
        return out;
    }
    out.m_CameraNames = m_CameraNames;
    if (m_nCamera >= PermittedCameraCount(s)) {
        out.m_Kind = SourceOutcome::Kind::NoCamera;
        out.m_szMessage = "camera " + std::to_string(m_nCamera + 1) + " is not available";
        return out;
    }
    m_pTarget = &target;
    m_bEncoderStop = false;
    if (!m_EncoderThread.Start([this] {
            Encoder();
            return 0u;
        })) {
        m_pTarget = nullptr;
        out.m_szMessage = "cannot start a thread";
        return out;
    }
    if (m_nCamera > 0) {
        if (!SwitchToCameraEntry(s, m_nCamera)) {
            m_pTarget = nullptr;
            out.m_szMessage = plat::ToUtf8(kConnectFailedText);
            return out;
        }
        m_nNotBefore = plat::GetTickCount() + kSettleMs;
    }
    m_bSwitched = 1;
    out.m_Kind = SourceOutcome::Kind::Streaming;
    return out;
}

bool LiveCameraSource::Running(std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    message = m_bDropped ? m_szDropReason : m_szNotice;
    return !m_bDropped;
}

void LiveCameraSource::Stop()
{
    if (m_pSession) {
        // Every thread of the session is joined here, so no picture is painted after.
        (void)m_pSession->StopLiveView();
        m_pSession.reset();
    }
    StopEncoder();
    m_pTarget = nullptr;
}

void LiveCameraSource::StopEncoder()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bEncoderStop = true;
        m_bWaiting = false;
    }
    m_Changed.notify_all();
    m_EncoderThread.Join();
}

void LiveCameraSource::Encoder()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_bEncoderStop || m_bWaiting; });
        if (m_bEncoderStop) return;
        m_Handing.swap(m_Waiting);
        m_bWaiting = false;
        const size_t stride = m_nStride;
        const int width = m_nWidth;
        const int height = m_nHeight;
        lock.unlock();
        if (PictureTarget* target = m_pTarget.load())
            target->OnPicture(m_Handing.data(), stride, width, height);
        lock.lock();
    }
}

void LiveCameraSource::Dropped(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bDropped) return;
    m_bDropped = true;
    m_szDropReason = why;
}

void LiveCameraSource::Notice(const char16_t* text)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_szNotice = text ? plat::ToUtf8(text) : std::string();
}

void LiveCameraSource::PostLive(uint32_t message)
{
    // As in the window: a lost picture or a size it cannot show is said over the stream,
    // which goes on; a disconnect ends it.
    if (message == WM_LIVE_DISCONNECT) Dropped(plat::ToUtf8(kDisconnectText));
    if (message == WM_LIVE_VIDEO_LOST) Notice(kVideoLostText);
    if (message == WM_LIVE_BAD_RESOLUTION) Notice(kBadResolutionText);
}

void LiveCameraSource::PostDvrError(int code) { Dropped("DVR error " + std::to_string(code)); }

void LiveCameraSource::ClearCameras() { m_CameraNames.clear(); }

void LiveCameraSource::AddCamera(const char16_t* name)
{
    m_CameraNames.push_back(plat::ToUtf8(name ? name : u""));
}

int LiveCameraSource::PaintLiveView(LiveSession& s)
{
    PictureTarget* target = m_pTarget.load();
    if (s.m_bFrameReady && target && m_bSwitched &&
        int32_t(plat::GetTickCount() - m_nNotBefore.load()) >= 0) {
        s.UpdateDisplayImage();
        const DisplayImage& image = s.m_DisplayImage;
        if (image.IsValid()) {
            // A picture the encoder has not taken yet is replaced: the newest one wins.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Waiting.resize(image.Size());
            std::copy(image.m_pBits.get(), image.m_pBits.get() + image.Size(), m_Waiting.begin());
            m_nStride = image.m_nStride;
            m_nWidth = image.m_nWidth;
            m_nHeight = image.m_nHeight;
            m_bWaiting = true;
            m_szNotice.clear();
        }
        m_Changed.notify_one();
    }
    s.m_bFrameReady = 0;
    return 1;
}

}  // namespace orvela::bridge

#include "bridge/LiveCameraSource.h"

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
    if (!m_bDropped) return true;
    message = m_szDropReason;
    return false;
}

void LiveCameraSource::Stop()
{
    if (!m_pSession) return;
    // Every thread of the session is joined here, so no picture comes after.
    (void)m_pSession->StopLiveView();
    m_pSession.reset();
    m_pTarget = nullptr;
}

void LiveCameraSource::Dropped(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bDropped) return;
    m_bDropped = true;
    m_szDropReason = why;
}

void LiveCameraSource::PostLive(uint32_t message)
{
    if (message == WM_LIVE_DISCONNECT) Dropped(plat::ToUtf8(kDisconnectText));
    if (message == WM_LIVE_BAD_RESOLUTION) Dropped(plat::ToUtf8(kBadResolutionText));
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
        if (image.IsValid())
            target->OnPicture(image.m_pBits.get(), image.m_nStride, image.m_nWidth,
                              image.m_nHeight);
    }
    s.m_bFrameReady = 0;
    return 1;
}

}  // namespace orvela::bridge

#include "bridge/LiveCameraSource.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveMessages.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Text.h"
#include "protocol/dvr/DvrWire.h"

namespace orvela::bridge {

namespace {

// Frames of the camera shown before a switch may still be on the way.
constexpr uint32_t kSettleMs = 400;

}  // namespace

LiveCameraSource::LiveCameraSource(const LiveDeviceAddress& device, int camera,
                                   DvrStringLookup dvrText)
    : m_Device(device), m_nCamera(camera), m_DvrText(dvrText)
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
    if (outcome == LiveConnectOutcome::Dvr) return StartDvr(target);
    if (outcome != LiveConnectOutcome::Connected) {
        const char16_t* text = OutcomeMessage(outcome);
        out.m_szMessage = plat::ToUtf8(text ? text : kConnectFailedText);
        out.m_Kind = outcome == LiveConnectOutcome::TooManyUsers ||
                             outcome == LiveConnectOutcome::LoginRefused
                         ? SourceOutcome::Kind::Refused
                         : SourceOutcome::Kind::Failed;
        return out;
    }
    out.m_CameraNames = m_CameraNames;
    if (!StartPictures(m_nCamera < PermittedCameraCount(s), target, out)) return out;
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

SourceOutcome LiveCameraSource::StartDvr(PictureTarget& target)
{
    SourceOutcome out;
    LiveSession& s = *m_pSession;
    // The ticker first: the worker starts the display timer as its stream starts.
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bTickerStop = false;
    }
    if (!m_TickerThread.Start([this] {
            Ticker();
            return 0u;
        })) {
        out.m_szMessage = "cannot start a thread";
        return out;
    }
    if (!StartDvrWorker(s)) {
        // After a failed login the worker ends by itself, its error reported.
        int code = s.m_pDvr ? s.m_pDvr->AwaitWorkerEnd() : 0;
        if (code == 0) code = m_nDvrError.load();
        out.m_szMessage =
            code ? DvrErrorMessage(code) : plat::ToUtf8(kConnectFailedText);
        if (code == kDvrErrPassword) out.m_Kind = SourceOutcome::Kind::Refused;
        return out;
    }
    // As the window does: the picture size, the camera list, then the camera's channel. A
    // worker that ended on a command is a lost connection.
    const auto lost = [this, &out] {
        const int code = m_nDvrError.load();
        out.m_szMessage = code ? DvrErrorMessage(code) : plat::ToUtf8(kDisconnectText);
        return out;
    };
    PostDvrCommand(s, kDvrPictureSize, {1});
    if (s.m_bDvrRunning == 0) return lost();
    PostDvrCommand(s, kDvrCameraList, {});
    if (s.m_bDvrRunning == 0) return lost();
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        if (!DvrCameraPresent(s.m_DvrCameraList.data(), ch)) continue;
        char name[kDvrCameraNameSize];
        DvrCameraName(s.m_DvrCameraList.data(), ch, name);
        char16_t wide[kDvrCameraNameSize + 1] = {};
        (void)plat::CodePageToWide(name, wide);
        out.m_CameraNames.push_back(plat::ToUtf8(wide));
    }
    const int channel = DvrChannelOfEntry(s.m_DvrCameraList.data(), m_nCamera);
    if (!StartPictures(channel >= 0 && channel < kDvrChannels, target, out)) return out;
    s.m_nSelCamera = m_nCamera;
    PostDvrCommand(s, kDvrSelectCamera, {channel});
    if (s.m_bDvrRunning == 0) {
        m_pTarget = nullptr;
        return lost();
    }
    // Pictures of the channel streamed before the choice may still be on the way.
    m_nNotBefore = plat::GetTickCount() + kSettleMs;
    m_bSwitched = 1;
    out.m_Kind = SourceOutcome::Kind::Streaming;
    return out;
}

std::string LiveCameraSource::DvrErrorMessage(int code) const
{
    if (!m_DvrText) return "DVR error " + std::to_string(code);
    return plat::ToUtf8(DvrErrorText(code, m_DvrText));
}

bool LiveCameraSource::StartPictures(bool cameraPresent, PictureTarget& target,
                                     SourceOutcome& out)
{
    if (!cameraPresent) {
        out.m_Kind = SourceOutcome::Kind::NoCamera;
        out.m_szMessage = "camera " + std::to_string(m_nCamera + 1) + " is not available";
        return false;
    }
    if (StartEncoder(target)) return true;
    out.m_szMessage = "cannot start a thread";
    return false;
}

bool LiveCameraSource::StartEncoder(PictureTarget& target)
{
    m_pTarget = &target;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bEncoderStop = false;
    }
    if (m_EncoderThread.Start([this] {
            Encoder();
            return 0u;
        }))
        return true;
    m_pTarget = nullptr;
    return false;
}

void LiveCameraSource::Ticker()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_bTickerStop) {
        (void)m_TickerWake.wait_for(lock, std::chrono::milliseconds(kDvrTimerMs),
                                    [this] { return m_bTickerStop; });
        if (m_bTickerStop) return;
        lock.unlock();
        if (m_bDvrTimer.load()) DvrTimerProc(*m_pSession);
        lock.lock();
    }
}

void LiveCameraSource::StopTicker()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bTickerStop = true;
    }
    m_TickerWake.notify_all();
    m_TickerThread.Join();
}

void LiveCameraSource::SetDvrTimer(LiveSession&, bool running) { m_bDvrTimer = running ? 1 : 0; }

bool LiveCameraSource::Running(std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    message = m_bDropped ? m_szDropReason : m_szNotice;
    return !m_bDropped;
}

void LiveCameraSource::Stop()
{
    // As a window's timer, the ticker never runs while its session stops.
    StopTicker();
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

void LiveCameraSource::PostDvrError(int code)
{
    m_nDvrError = code;
    Dropped(DvrErrorMessage(code));
}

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
        // The recording mark is a sign on the screen, not a part of the picture.
        s.UpdateDisplayImage(false);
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

#include "core/DvrLive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "image/JpegEncoder.h"
#include "platform/kernel/SecureWipe.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/dvr/DvrPassword.h"
#include "video/FramePicture.h"
#include "video/VideoDecoder.h"

namespace orvela {

void DvrTimerProc(LiveSession& s)
{
    if (s.m_pDvr) s.m_pDvr->TimerTick();
}

bool StartDvrWorker(LiveSession& s)
{
    s.m_pDvr.reset(new (std::nothrow) LiveDvr(s));
    if (!s.m_pDvr) return false;
    // Without a side channel the picture still comes, only PTZ and outputs are missing.
    if (s.m_pDvr->StartSideChannel() && !StartPtzThread(s)) plat::Trace("PTZ thread not started\n");
    if (!s.m_pDvr->StartWorker() || !s.m_pDvr->AwaitLogin()) return false;
    return s.m_bDvrLoggedIn != 0 && s.m_bDvrRunning != 0;
}

void PostDvrCommand(LiveSession& s, int code, std::initializer_list<int32_t> words)
{
    s.m_NextCommand = DvrCommand{};
    s.m_NextCommand.nCode = code;
    s.m_NextCommand.nLength = static_cast<int32_t>(4 * words.size());
    size_t at = 0;
    for (const int32_t w : words) {
        WriteLe32(s.m_NextCommand.body.data() + at, static_cast<uint32_t>(w));
        at += 4;
    }
    s.PostCommand();
}

LiveDvr::LiveDvr(LiveSession& s)
    : m_S(s), m_Shared{s.m_hImageMutex,       s.m_Command,          s.m_bCommandPending,
                       s.m_bDvrRunning,       s.m_bDvrLoginPending, s.m_bDvrLoggedIn,
                       s.m_bDvrConnected,     s.m_bFrameReady,      s.m_nViewMode,
                       s.m_bRotated,          s.m_nWidth,           s.m_nHeight,
                       s.m_DvrCameraList,     s.m_CameraStatus,     s.tIoMsg,
                       s.m_nChannel,          s.m_bCameraPtz,       s.m_nChannelExtra,
                       s.m_nChannelStatus,    s.PtzMenuBitMask,     s.PresetCount,
                       s.m_nFrameRecordState, s.m_nAudioState}
{
}

LiveDvr::~LiveDvr()
{
    Stop();
    plat::SecureWipe(m_LoginBlock, sizeof m_LoginBlock);
}

bool LiveDvr::StartSideChannel()
{
    const ConnectParams& cp = m_S.m_ConnectParams;
    m_pSideChannel.reset(new (std::nothrow) SideChannelClient(
        cp.m_szHost, m_S.m_Identify.m_nDeviceId, m_S.m_Identify.m_nVersion));
    if (!m_pSideChannel) return false;
    // The side channel is part of the connect sequence: its handshake ends with the sequence's
    // bound (and its stop by the desktop's close), each connection of it waits at most the
    // bound every connect has, and so does the login's reply. The worker's login gets the
    // bound afresh (StartWorker), so a side channel that used it up costs PTZ, not the picture.
    m_pSideChannel->SetDeadline(&m_S.m_ConnectDeadline);
    m_pSideChannel->SetExchangeBound(m_S.m_nConnectTimeoutMs);
    // Whatever the connect gave (a reply other than "RDY", or a connection that never came
    // up), the login is tried: the server judges it, and a channel that is not up refuses it
    // without sending.
    const int connected = m_pSideChannel->Connect(m_S.m_nConnectTimeoutMs);
    if (connected < 0) plat::Trace("Side channel connect failed; logging in all the same\n");
    if (connected == 0) plat::Trace("Side channel not ready; logging in all the same\n");
    char plain[kLoginFieldSize] = {};
    const int n = plat::WideToCodePage(m_S.m_szPassword, plain);
    plat::SecureWipe(plain, sizeof plain);
    uint16_t word = 0;
    if (!m_pSideChannel->LoginWithPasswordField(cp.m_szPassword, n > 0 ? size_t(n) : 0, cp.m_szUser,
                                                word)) {
        plat::Trace("Side channel login refused\n");
        return false;
    }
    // From here on each exchange has the bound of a DVR reply; the live view's stop still
    // ends every one.
    m_pSideChannel->SetDeadline(&m_S.m_LiveStop);
    m_pSideChannel->SetExchangeBound(m_S.m_nDvrReplyMs);
    m_bSideLoggedIn = true;
    return true;
}

bool LiveDvr::StartWorker()
{
    char user[kLoginFieldSize] = {};
    char password[kLoginFieldSize] = {};
    (void)plat::WideToCodePage(m_S.m_szUser, user);
    (void)plat::WideToCodePage(m_S.m_szPassword, password);
    MakeDvrLoginBlock(user, password, m_LoginBlock);
    plat::SecureWipe(password, sizeof password);

    {
        std::lock_guard<std::mutex> tick(m_TickLock);
        ShowCopy();
    }
    // The connection stays under the connect bound until the worker's login is done; the login
    // has the whole bound, whatever the side channel took of it.
    m_S.m_DvrSocket = std::move(m_S.m_VsChannels.m_CmdSocket);
    m_S.m_ConnectDeadline.Start(m_S.m_nConnectTimeoutMs);
    m_pWorker.reset(new (std::nothrow) DvrWorker(*this, m_S.m_DvrSocket));
    bool started = m_pWorker != nullptr;
    if (started) {
        DvrWorker* worker = m_pWorker.get();
        const uint8_t(&block)[kDvrLoginBlockSize] = m_LoginBlock;
        started =
            m_WorkerThread.Start([worker, &block] { return uint32_t(worker->DvrProc(block)); });
    }
    if (!started) {
        {
            plat::MutexLock lock(m_S.m_hImageMutex);
            m_S.m_bDvrLoginPending = 0;
        }
        OnLoginSettled();
    }
    return started;
}

bool LiveDvr::AwaitLogin()
{
    if (!m_S.m_hImageMutex.IsOpen()) return false;
    std::unique_lock<std::mutex> lock(m_LoginLock);
    m_LoginSettled.wait(lock, [this] { return m_S.m_bDvrLoginPending.load() == 0; });
    return true;
}

void LiveDvr::OnLoginSettled()
{
    {
        // The flag cleared before this lock: a waiter either saw it or is woken below.
        std::lock_guard<std::mutex> lock(m_LoginLock);
    }
    m_LoginSettled.notify_all();
}

int LiveDvr::AwaitWorkerEnd()
{
    if (!m_WorkerThread.IsValid()) return 0;
    while (!m_WorkerThread.Wait(kDvrTimerMs)) {
    }
    uint32_t code = 0;
    if (!m_WorkerThread.GetExitCode(code)) code = 0;
    m_WorkerThread.Join();
    return int(code);
}

void LiveDvr::ShutdownSideChannel()
{
    if (m_pSideChannel) m_pSideChannel->Shutdown();
}

void LiveDvr::Stop()
{
    m_S.m_bPtzThreadRun = 0;
    ShutdownSideChannel();
    if (m_pWorker)
        m_pWorker->RequestStop();
    else
        m_S.m_bDvrRunning = 0;
    m_WorkerThread.Join();
    m_Audio.Close();
    m_bAudioTried = false;
    m_S.Sink().SetDvrTimer(m_S, false);
    {
        // The face no longer paints from the copy, which goes with this object.
        std::lock_guard<std::mutex> tick(m_TickLock);
        m_bStopped = true;
        plat::MutexLock paint(m_S.m_hPaintMutex);
        m_S.m_Picture = FramePicture{};
    }
    {
        // The session's PTZ thread was joined before; the client goes under the lock all the
        // same.
        plat::MutexLock lock(m_S.m_hClientMutexPtz);
        m_bSideLoggedIn = false;
        m_pSideChannel.reset();
    }
}

bool LiveDvr::PrepareDvr()
{
    if (!m_S.m_pJpegEncoder) m_S.m_pJpegEncoder.reset(new (std::nothrow) JpegEncoder(100));
    return m_S.m_pJpegEncoder != nullptr;
}

int LiveDvr::SetupDvrPicture(int width, int height)
{
    std::lock_guard<std::mutex> tick(m_TickLock);
    const int result = m_S.SetupLivePicture(width, height);
    ShowCopy();
    return result;
}

void LiveDvr::ShowCopy()
{
    // The face paints from the copy alone: the decoder's planes are written outside PaintMutex.
    plat::MutexLock paint(m_S.m_hPaintMutex);
    (void)m_Shown.CopyFrom(PlanarFrame{});
    m_S.m_Picture = FramePicture(&m_Shown.Frame(), RowFixUp::None);
}

void LiveDvr::StartDisplayTimer() { m_S.Sink().SetDvrTimer(m_S, true); }

void LiveDvr::StopDisplayTimer() { m_S.Sink().SetDvrTimer(m_S, false); }

void LiveDvr::RequestPaint() { m_S.Sink().PostLive(WM_LIVE_DVR_PAINT); }

void LiveDvr::ReportDvrError(int code)
{
    // A login or an exchange broken off by a stop (the program closing) is a stop the user
    // asked for: no box.
    if (m_S.m_ConnectDeadline.IsStopped() || m_S.m_LiveStop.IsStopped()) return;
    m_S.Sink().PostDvrError(code);
}

uint32_t LiveDvr::ReplyBoundMs() const { return m_S.m_nDvrReplyMs; }

uint32_t LiveDvr::StreamGapBoundMs() const { return m_S.m_nDvrStreamGapMs; }

void LiveDvr::OnDvrAudio(const int16_t* samples, int count)
{
    if (!m_bAudioTried) {
        m_bAudioTried = true;
        (void)m_Audio.Open(kDvrAudioRate);
    }
    (void)m_Audio.Queue(samples, count);
}

void LiveDvr::TimerTick()
{
    if (!m_pWorker) return;
    std::lock_guard<std::mutex> tick(m_TickLock);
    if (m_bStopped) return;
    DvrWorker& w = *m_pWorker;
    const DvrTickState st{
        m_S.m_bDvrConnected.load() == 1, w.Streaming(), w.StreamSerial(), m_S.m_nAudioState.load(),
        m_S.m_nChannelStatus.load(),     m_S.m_nWidth};
    bool first = false;
    const DvrFrameSlot* slot = m_Display.DueFrame(plat::GetTickCount(), w.Ring(), st, first);
    if (!slot) return;
    if (first) RequestPaint();

    // Every due frame is decoded, busy painter or not: each one is the reference of the next.
    // The decoder's planes are this tick's own; the face paints from a copy of them.
    const int width = m_S.m_nWidth;
    const int height = m_S.m_nHeight;
    bool decoded = false;
    if (m_S.m_pInHeader && m_S.m_pDecoder && m_S.m_pFrameBuffer) {
        // The decoder works on its input in place; the slot stays the ring's.
        std::memcpy(m_S.m_pFrameBuffer.get(), slot->bytes.data(), slot->nLength);
        m_S.m_pInHeader->biSizeImage = slot->nLength;
        m_S.m_DecodeRequest.m_pInput = m_S.m_pFrameBuffer.get();
        decoded = m_S.m_pDecoder->DecodeToPlanes(m_S.m_DecodeRequest) == 0;
    }
    w.Ring().Consume();
    if (!decoded) return;  // the previous picture stays
    const PlanarFrame& planes = m_S.m_pDecoder->Planes();
    if (m_S.m_bSnapshotRequest) ServeSnapshot(planes, width, height);

    // Only the copy waits for the painter, 5 ms at most; a picture it misses is not shown.
    plat::MutexLock paint(m_S.m_hPaintMutex, 5);
    if (!paint.Locked()) return;
    if (!m_Shown.CopyFrom(planes)) return;
    // A DVR's rows come whole: no line doubling.
    m_S.m_Picture = FramePicture(&m_Shown.Frame(), RowFixUp::None);
    // The mark is a sign on the screen: it rides on the shown rows, never on a snapshot.
    const bool rotated = m_S.m_bRotated.load() != 0;
    DvrMarkPlace at;
    if (m_S.m_nFrameRecordState.load() == kDvrRecording &&
        DvrRecordMarkPlace(width, height, rotated, at))
        m_S.m_Picture.SetOverlay({rotated ? m_S.m_pRecMarkRBits : m_S.m_pRecMarkBits, at.nLeft,
                                  at.nTop, at.nWidth, at.nHeight});
    if (!m_S.m_bFrameReady) {
        m_S.m_bFrameReady = 1;
        (void)m_S.Sink().PaintLiveView(m_S);
    }
}

void LiveDvr::ServeSnapshot(const PlanarFrame& planes, int width, int height)
{
    // The decoded picture into the decode request's output area, as the display image would
    // hold it without the mark.
    const FramePicture decoded(&planes, RowFixUp::None);
    const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 3;
    if (!m_S.m_pRgbBuffer || bytes == 0 || bytes > kRgbBufferSize || decoded.Width() != width ||
        decoded.Height() != height)
        return;
    if (m_nShotRowWidth < width) {
        m_pShotRow.reset(new (std::nothrow) uint32_t[size_t(width)]());
        m_nShotRowWidth = m_pShotRow ? width : 0;
        if (!m_pShotRow) return;
    }
    decoded.MakeDisplayImage(m_S.m_pRgbBuffer.get(), width * 3, m_pShotRow.get());
    m_S.ServeSnapshot(m_S.m_pRgbBuffer.get(), width, height);
}

}  // namespace orvela

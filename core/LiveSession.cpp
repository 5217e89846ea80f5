#include "core/LiveSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <span>

#include "core/DvrLive.h"
#include "core/LiveMessages.h"
#include "image/JpegEncoder.h"
#include "image/SnapshotWriter.h"
#include "platform/kernel/ConnectionManager.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/SecureWipe.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "protocol/videoserver/VsReaders.h"
#include "ptz/PtzDomeFollow.h"
#include "video/VideoDecoder.h"

#ifndef ORVELA_DEFAULT_USER
#define ORVELA_DEFAULT_USER ""
#endif
#ifndef ORVELA_DEFAULT_PASSWORD
#define ORVELA_DEFAULT_PASSWORD ""
#endif

namespace orvela {

const char* DefaultUser() { return ORVELA_DEFAULT_USER; }
const char* DefaultPassword() { return ORVELA_DEFAULT_PASSWORD; }

namespace {

template <typename T>
std::unique_ptr<T[]> ZeroedBlock(size_t n)
{
    std::unique_ptr<T[]> p(new (std::nothrow) T[n]);
    if (p) std::memset(p.get(), 0, n * sizeof(T));
    return p;
}

// Tests of whole programs shorten the connect bound through ORVELA_CONNECT_TIMEOUT_MS.
uint32_t ConnectTimeoutSetting()
{
    const char* value = std::getenv("ORVELA_CONNECT_TIMEOUT_MS");
    if (!value || *value < '1' || *value > '9') return kConnectTimeoutMs;
    const unsigned long ms = std::strtoul(value, nullptr, 10);
    return ms > 0 && ms <= kConnectTimeoutMs ? uint32_t(ms) : kConnectTimeoutMs;
}

// The mailbox wait: tries of a second, each watched for a stop in slices.
constexpr int kPostTries = 300;
constexpr uint32_t kPostTryMs = 1000;
constexpr int kPostSlicesPerTry = 20;

}  // namespace

LiveSession::LiveSession(LiveSink* pSink, void* pDecoderWorkspace)
    : m_pDecoderWorkspace(pDecoderWorkspace), m_pSink(pSink ? pSink : &m_QuietSink)
{
    // The defaults are always replaced by the dialog's values before a login.
    plat::CopyText(m_ConnectParams.m_szUser, DefaultUser());
    plat::CopyText(m_ConnectParams.m_szPassword, DefaultPassword());
    m_nConnectTimeoutMs = ConnectTimeoutSetting();
    m_pRunningStop = &m_LiveStop;

    // Unnamed: each session's locks are its own, whatever else runs in the process.
    (void)m_hImageMutex.Create(u"");
    (void)m_hPaintMutex.Create(u"");
    (void)m_hClientMutexPtz.Create(u"");
    (void)SetupPicture(176, 144);

    LoadRecMark("Rec.bmp", m_pRecMark, m_pRecMarkBits);
    LoadRecMark("RecR.bmp", m_pRecMarkR, m_pRecMarkRBits);
}

void LiveSession::SetSink(LiveSink* pSink) { m_pSink = pSink ? pSink : &m_QuietSink; }

int LiveSession::QuietSink::PaintLiveView(LiveSession& s)
{
    s.m_bFrameReady = 0;
    return 1;
}

void LiveSession::LoadRecMark(const char* name, std::unique_ptr<uint8_t[]>& buffer, uint8_t*& bits)
{
    buffer = ZeroedBlock<uint8_t>(kRecMarkBufferSize);
    bits = buffer ? buffer.get() + kRecMarkBitsOffset : nullptr;
    if (!buffer) return;
    plat::File file;
    if (!file.OpenHost(plat::ProgramFile(name), plat::FileMode::OpenExisting))
        return;  // a missing mark leaves a zeroed buffer
    // A larger file is cut to the buffer rather than overrunning it.
    (void)file.Read(buffer.get(), kRecMarkBufferSize);
}

LiveSession::~LiveSession()
{
    // Normally StopLiveView ran already and this repeats it harmlessly. Without it the
    // sockets are shut down first, so no worker is left blocked on a silent peer and
    // an exchange holding ClientMutexPtz ends before we wait for the lock.
    StopPtzThread();
    m_LiveStop.Stop();
    // Its threads are joined before anything they touch goes.
    m_pDvr.reset();
    m_DvrSocket.Shutdown();
    StopVsChannels(*this);
    m_pPtzDefinition.reset();
    {
        // An exchange still holding the lock ends before the lock goes.
        plat::MutexLock lock(m_hClientMutexPtz);
    }
    m_hDvrThread.Join();
    // The stop goes before the channels of the base do.
    m_VsChannels.m_CmdSocket.SetDeadline(nullptr);

    m_hClientMutexPtz.Close();
    m_hImageMutex.Close();

    m_DisplayImage.Reset();
    m_pDecoder.reset();

    plat::SecureWipe(m_szPassword, sizeof m_szPassword);
    std::memset(m_ConnectParams.m_szPassword, 0, sizeof m_ConnectParams.m_szPassword);
    m_VsLogin.m_Key.fill(0);
    // No grace time for the workers: both were joined above.
}

int LiveSession::SetupPicture(int width, int height)
{
    m_Picture = FramePicture{};
    m_pFrameBuffer.reset();
    m_pRgbBuffer.reset();
    m_pInHeader.reset();
    m_pOutHeader.reset();
    // The request must not keep pointing at the freed headers when a new one cannot be made.
    m_DecodeRequest = DecodeRequest{};
    m_nHeight = height;
    m_nWidth = width;

    m_pFrameBuffer = ZeroedBlock<uint8_t>(kFrameBufferSize);
    m_pRgbBuffer = ZeroedBlock<uint8_t>(kRgbBufferSize);
    m_pInHeader.reset(new (std::nothrow) FormatHeader);
    m_pOutHeader.reset(new (std::nothrow) FormatHeader);

    m_pDecoder.reset(new (std::nothrow) VideoDecoder(m_pDecoderWorkspace));
    if (!m_pInHeader || !m_pRgbBuffer || !m_pOutHeader || !m_pDecoder) return 1;

    FillInputHeader(*m_pInHeader, width, height);
    FillOutputHeader(*m_pOutHeader, width, height);

    m_DecodeRequest.m_pInHeader = m_pInHeader.get();
    m_DecodeRequest.m_pInput = m_pFrameBuffer.get();
    m_DecodeRequest.m_pOutHeader = m_pOutHeader.get();
    m_DecodeRequest.m_pOutput = m_pRgbBuffer.get();

    (void)VideoDecoder::Query(m_pInHeader.get(), m_pOutHeader.get());
    m_pDecoder->Begin(*m_pInHeader, *m_pOutHeader);
    // The live view doubles lines: each odd row of the display image shows the even one.
    m_Picture = FramePicture(&m_pDecoder->Planes(), RowFixUp::OddFromEven);
    m_pRowScratch = ZeroedBlock<uint32_t>(size_t(std::max(width, 1)));

    // Without an image no frame is shown, as before a first picture size.
    (void)m_DisplayImage.Create(width, height);
    return 0;
}

void LiveSession::PostCommand()
{
    if (!m_hImageMutex.IsOpen()) return;
    {
        plat::MutexLock lock(m_hImageMutex);
        m_Command = m_NextCommand;
        m_bCommandPending = 1;
    }
    // 300 tries of a second, each cut into slices so that a stop is seen at once.
    bool stopped = false;
    int timedOut = 0;
    while (timedOut < kPostTries * kPostSlicesPerTry) {
        if (!stopped && m_LiveStop.IsStopped()) {
            stopped = true;
            (void)m_DvrSocket.Shutdown();
        }
        const plat::WaitResult r = m_hImageMutex.Wait(kPostTryMs / kPostSlicesPerTry);
        if (r == plat::WaitResult::TimedOut) {
            ++timedOut;
            continue;
        }
        if (r != plat::WaitResult::Signaled) return;
        m_hImageMutex.Release();
        if (m_bCommandPending == 0 || m_bDvrRunning == 0) return;
    }
}

void LiveSession::StopPtzThread()
{
    // The command socket (a DVR: the side channel) is shut down first, so an exchange blocked
    // on a silent server ends and the thread can be joined; it is closed only afterwards, so
    // no exchange ever runs on a closed or reused descriptor. A stop-time wait ends at once.
    m_bPtzThreadRun = 0;
    m_PtzStop.Stop();
    (void)m_VsChannels.m_CmdSocket.Shutdown();
    if (m_pDvr) m_pDvr->ShutdownSideChannel();
    m_hPtzThread.Join();
}

int LiveSession::StopLiveView()
{
    m_LiveStop.Stop();
    StopPtzThread();
    // The DVR road ends first: its socket and side channel are shut down and its threads
    // joined, however long they were waiting.
    if (m_pDvr) m_pDvr->Stop();
    m_bDvrRunning = 0;
    uint32_t start = plat::GetTickCount();
    m_DvrSocket.Shutdown();
    if (m_hDvrThread.IsValid()) {
        for (;;) {
            uint32_t code = 0;
            if (!m_hDvrThread.GetExitCode(code) || code != plat::kStillActive) break;
            const uint32_t now = plat::GetTickCount();
            if (int32_t(now - start) < 0) start = now;  // the tick count went backwards
            if (now - start > 1000) break;
            plat::Sleep(33);
        }
        // The socket is shut down, so the worker ends; it must before we go on.
        m_hDvrThread.Join();
    }
    m_DvrSocket.Close();

    // Joins the status and data threads after their sockets are shut down, so no grace time
    // for them is needed; the server has seen every connection close by now.
    StopVsChannels(*this);
    {
        plat::MutexLock lock(m_hClientMutexPtz);
        m_pPtzDefinition.reset();
    }

    // Every worker is joined, so nothing else can be holding these.
    m_hImageMutex.Close();
    m_hPaintMutex.Close();

    m_bFrameReady = 0;
    m_bCommandPending = 0;
    m_nChannel = -1;
    m_nChannelExtra[0] = -1;
    m_nChannelExtra[1] = -1;
    m_bCameraPtz = 0;

    m_pJpegEncoder.reset();
    return 1;
}

const char16_t* LiveSession::ConnectText(VsText which) const
{
    switch (which) {
    case VsText::Host: return m_szHost;
    case VsText::Port: return m_szPort;
    case VsText::User: return m_szUser;
    default: return m_szPassword;
    }
}

void LiveSession::OnVsNotice(VsNotice notice) { Sink().PostLive(LiveMessageOf(notice)); }

void LiveSession::ClearCameras() { Sink().ClearCameras(); }

void LiveSession::AddCamera(const char16_t* name) { Sink().AddCamera(name); }

void LiveSession::SelectCameraEntry(int index) { Sink().SelectCameraEntry(index); }

void LiveSession::OnDomeInfo(const SrvDome& current, const SrvDome& previous)
{
    FollowDome({m_pPtzDefinition, PtzMenuBitMask, PresetCount}, current, previous);
}

int LiveSession::SetupLivePicture(int width, int height)
{
    plat::MutexLock lock(m_hPaintMutex);
    return SetupPicture(width, height);
}

void LiveSession::ShowLiveFrame(uint8_t* payload, uint32_t length)
{
    plat::MutexLock lock(m_hPaintMutex);
    if (!m_pInHeader || !m_pOutHeader || !m_pDecoder) return;
    if (!m_DisplayImage.IsValid()) return;
    uint8_t* bits = m_DisplayImage.m_pBits.get();
    const int width = m_DisplayImage.m_nWidth;
    const int height = m_DisplayImage.m_nHeight;

    m_pInHeader->biSizeImage = length;
    m_DecodeRequest.m_pInput = payload;
    m_DecodeRequest.m_pOutput = bits;
    // Into the decoder's planes: the paint converts only the rows it shows, and the display
    // image is made only for a snapshot.
    (void)m_pDecoder->DecodeToPlanes(m_DecodeRequest);

    m_bFrameReady = 1;
    (void)Sink().PaintLiveView(*this);
    if (m_bSnapshotRequest) {
        UpdateDisplayImage();
        ServeSnapshot(bits, width, height);
    }
}

void LiveSession::UpdateDisplayImage(bool withSigns)
{
    if (!m_DisplayImage.IsValid() || !m_pRowScratch ||
        m_DisplayImage.m_nWidth != m_Picture.Width() ||
        m_DisplayImage.m_nHeight != m_Picture.Height())
        return;
    FramePicture picture = m_Picture;
    if (!withSigns) picture.SetOverlay(PictureOverlay{});
    picture.MakeDisplayImage(m_DisplayImage.m_pBits.get(),
                             static_cast<int>(m_DisplayImage.m_nStride), m_pRowScratch.get());
}

void LiveSession::ServeSnapshot(const uint8_t* bits, int width, int height)
{
    if (!m_pJpegEncoder) {
        m_pJpegEncoder.reset(new (std::nothrow) JpegEncoder(100));
        if (!m_pJpegEncoder) return;  // the request stays set
    }
    size_t length = 0;
    if (!m_pFrameBuffer || !m_pJpegEncoder->EncodeJpeg(bits, m_pFrameBuffer.get(), kFrameBufferSize,
                                                       width, height, length))
        length = 0;
    // A snapshot that could not be saved shows "Snapshot Failed" where the path would be.
    const bool bSaved =
        length > 0 && WriteSnapshot(plat::TextView(m_szSnapshotDir), m_pFrameBuffer.get(), length,
                                    std::span<char16_t>(m_szSnapshotPath));
    if (!bSaved)
        (void)plat::CopyText(m_szSnapshotPath, std::size(m_szSnapshotPath), kSnapshotFailedText);
    m_bSnapshotRequest = 0;
    m_bShowSnapshotPath = 1;
}

int BringUpNetwork()
{
    // A request of this call's own, so bring-ups of several sessions at once never share
    // one: Establish starts its count afresh, and it holds nothing to release.
    plat::ConnectionRequest request;
    if (!request.Establish()) return 0;
    auto ended = [](plat::ConnectionStatus st) {
        return st == plat::ConnectionStatus::Cancelled ||
               st == plat::ConnectionStatus::WaitingAborted;
    };
    for (int pass = 0; pass < 6; ++pass) {
        plat::ConnectionStatus st = plat::ConnectionStatus::Unknown;
        (void)request.QueryStatus(st);
        if (st == plat::ConnectionStatus::Connected) return 1;
        if (ended(st)) return 0;
        plat::Sleep(2000);
        (void)request.QueryStatus(st);
        if (ended(st)) return 0;
    }
    return 0;
}

}  // namespace orvela

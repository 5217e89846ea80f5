#include "protocol/dvr/DvrWorker.h"

#include <cstring>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrLogin.h"
#include "protocol/dvr/DvrPassword.h"

namespace orvela {

namespace {

void AudioToHost(void* context, const int16_t* samples, int count)
{
    static_cast<DvrHost*>(context)->OnDvrAudio(samples, count);
}

}  // namespace

// The link is given the address of the pipe, so m_Pipe must stay declared before m_Link. The
// sink's context is the host, which AudioToHost casts back.
DvrWorker::DvrWorker(DvrHost& host, plat::Socket& socket)
    : m_Host(host), m_S(host.Shared()), m_Socket(socket), m_Pipe(socket), m_Link(&m_Pipe)
{
    m_Reader.SetAudioSink(AudioToHost, &m_Host);
}

void DvrWorker::RequestStop()
{
    m_bStopRequested = 1;
    m_S.m_bDvrRunning = 0;
    m_Bound.Stop();
    (void)m_Socket.Shutdown();
}

bool DvrWorker::SleepWhileRunning(uint32_t ms)
{
    const uint32_t start = plat::GetTickCount();
    while (m_S.m_bDvrRunning.load() && !StopRequested()) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (plat::GetTickCount() - start >= ms) return true;
        plat::Sleep(10);
    }
    return false;
}

void DvrWorker::BoundWaits(uint32_t ms)
{
    if (ms == 0) {
        m_Socket.SetDeadline(nullptr);
        return;
    }
    m_Bound.Start(ms);
    m_Socket.SetDeadline(&m_Bound);
}

int DvrWorker::DvrProc(const uint8_t (&block)[kDvrLoginBlockSize])
{
    int result = 0;
    if (!m_Host.PrepareDvr() || !m_Ring.Allocate() || !m_Reader.Allocate()) result = kDvrErrMemory;
    if (result == 0 && StopRequested()) result = kDvrErrSendKey;
    if (result == 0) result = DvrSendKeyAndPassword(m_Link, block);
    if (result == 0) result = DvrReadIoModules(m_Link, m_S.tIoMsg);
    if (result == 0) {
        m_S.m_bDvrLoggedIn = 1;
        result = DvrReady(m_Link);
    }
    if (result == 0) {
        // The connect bound ends with the login; from here on each exchange has its own.
        BoundWaits(m_Host.ReplyBoundMs());
        m_S.m_bDvrConnected = 1;
        plat::MutexLock lock(m_S.m_hImageMutex);
        // A stop asked for during the login is not undone here.
        if (!StopRequested()) m_S.m_bDvrRunning = 1;
        m_S.m_bDvrLoginPending = 0;
    }
    if (result == 0) m_Host.OnLoginSettled();
    if (result == 0) result = LiveLoop();

    m_S.m_bFrameReady = 0;
    m_S.m_bDvrRunning = 0;
    {
        plat::MutexLock lock(m_S.m_hImageMutex);
        m_S.m_bDvrLoginPending = 0;
    }
    m_Host.OnLoginSettled();
    // Shut down only: the owner closes the socket after joining this thread, so a stop on
    // another thread never meets a reused descriptor.
    (void)m_Socket.Shutdown();
    if (result != 0 && StopRequested()) {
        // Whatever the stop broke off ends in order.
        plat::Trace("DVR worker stopped (%d)\n", result);
        result = 0;
    }
    if (result != 0) m_Host.ReportDvrError(result);
    return result;
}

bool DvrWorker::ExecutePendingCommand()
{
    if (m_S.m_hImageMutex.Wait(0) != plat::WaitResult::Signaled) return true;
    if (!m_S.m_bCommandPending.load()) {
        m_S.m_hImageMutex.Release();
        return true;
    }
    const DvrCommand command = m_S.m_Command;
    uint32_t length = command.nLength < 0 ? 0u : uint32_t(command.nLength);
    if (length > command.body.size()) length = uint32_t(command.body.size());
    // One bound for the send and every reply read until the command's own: a stream that
    // never stops does not hold the command for good.
    BoundWaits(m_Host.ReplyBoundMs());
    bool ok = m_Link.DvrSendCommand(uint32_t(command.nCode), length, command.body.data()) &&
              DvrAwaitCommandResult(m_Link);
    if (ok) ApplyReply(command, ok);
    // A failed command ends the worker: the poster, woken by the cleared mailbox, sees that
    // no worker serves any more rather than an empty reply.
    if (!ok) m_S.m_bDvrRunning = 0;
    m_S.m_bCommandPending = 0;
    m_S.m_hImageMutex.Release();
    return ok;
}

// Called with the image mutex held and the reply still in the link. It clears `ok` only when the
// host fails to set up the picture, which ends the worker like a failed command.
void DvrWorker::ApplyReply(const DvrCommand& command, bool& ok)
{
    const uint8_t* data = m_Link.Data();
    const uint32_t length = m_Link.Length();
    switch (command.nCode) {
    case kDvrCameraList: {
        // A short reply replaces only the front of the list; the remainder keeps its earlier
        // contents.
        const size_t n = length < kDvrCameraListSize ? length : kDvrCameraListSize;
        std::memcpy(m_S.m_DvrCameraList.data(), data, n);
        break;
    }
    case kDvrSelectCamera: {
        DvrCameraSelect sel;
        if (DecodeDvrCameraSelect(data, length, sel)) {
            m_S.m_nChannel = sel.nChannel;
            m_S.m_bCameraPtz = sel.bCameraPtz;
            m_S.m_nChannelExtra[0] = sel.nChannelExtra[0];
            m_S.m_nChannelExtra[1] = sel.nChannelExtra[1];
            m_S.m_nChannelStatus = sel.nChannelStatus;
            m_S.PtzMenuBitMask = sel.nPtzMenuBitMask;
            m_S.PresetCount = sel.nPresetCount;
        }
        plat::Trace("%d\n", m_S.m_bCameraPtz.load());
        break;
    }
    case kDvrPictureSize: {
        int width = m_S.m_nWidth;
        int height = m_S.m_nHeight;
        // The size code is taken from the command that was sent, not from the reply. An unknown
        // code sets the picture up again at its present size.
        if (DvrPictureSize(ReadLe32(command.body.data()), m_S.m_bRotated.load() != 0, width,
                           height))
            ok = m_Host.SetupDvrPicture(width, height) == 0;
        else
            ok = m_Host.SetupDvrPicture(m_S.m_nWidth, m_S.m_nHeight) == 0;
        break;
    }
    // Width and height are passed exchanged: 320 x 240 becomes 240 x 320.
    case kDvrRotate: ok = m_Host.SetupDvrPicture(m_S.m_nHeight, m_S.m_nWidth) == 0; break;
    case kDvrCameraStatus: {
        const size_t n = length < m_S.m_CameraStatus.size() ? length : m_S.m_CameraStatus.size();
        std::memcpy(m_S.m_CameraStatus.data(), data, n);
        break;
    }
    default: break;
    }
}

int DvrWorker::LiveLoop()
{
    while (m_S.m_bDvrRunning.load()) {
        if (!ExecutePendingCommand()) return kDvrErrCommand;
        const int mode = m_S.m_nViewMode.load();
        if (mode == 0) {
            const int r = DvrVideoStream();
            if (r != 0) return r;
            // Until a channel is chosen the loop comes back here; no need to spin.
            if (m_S.m_nChannel.load() < 0) plat::Sleep(5);
            continue;
        }
        if (mode == 1 || mode == 2) m_Host.RequestPaint();
        if (!SleepWhileRunning(kDvrStatusRepeatMs)) break;
        // The status mode sends the last posted command again every second.
        {
            plat::MutexLock lock(m_S.m_hImageMutex);
            // m_Command is left as it was, so raising the flag is enough to send it again on the
            // next pass.
            m_S.m_bCommandPending = 1;
        }
    }
    return 0;
}

int DvrWorker::DvrVideoStream()
{
    if (m_S.m_nChannel.load() < 0 || m_S.m_bCommandPending.load() || m_S.m_nViewMode.load() != 0)
        return 0;
    m_Ring.Reset();
    m_bStreaming = 0;
    m_Link.ClearResult();
    BoundWaits(m_Host.ReplyBoundMs());
    if (!m_Link.DvrSendCommand(kDvrStartStream, 0, nullptr)) return 0;

    m_nStreamSerial.fetch_add(1);
    m_bStreaming = 1;
    m_nStartTick = plat::GetTickCount();
    m_nByteTotal = 0;
    m_Host.StartDisplayTimer();

    DvrStreamState state{m_S.m_nFrameRecordState, m_S.m_nAudioState, m_nByteTotal};
    const uint32_t gapMs = m_Host.StreamGapBoundMs();
    m_Reader.SetPieceBound(gapMs != 0 ? &m_Bound : nullptr, gapMs);
    int result = 0;
    while (!m_S.m_bCommandPending.load() && m_S.m_nViewMode.load() == 0 &&
           m_S.m_bDvrRunning.load()) {
        // Each packet with its pieces within the gap bound.
        BoundWaits(m_Host.StreamGapBoundMs());
        result = m_Reader.ReadStreamPacket(m_Link, m_Ring, state, m_S.m_bDvrRunning);
        if (result != 0) break;
    }

    m_bStreaming = 0;
    m_Host.StopDisplayTimer();
    m_S.m_nAudioState = 0;
    // The command that ended the stream is sent even when the stream failed: its own exchange
    // then tells whether the connection still serves.
    if (!ExecutePendingCommand()) result = kDvrErrCommand;
    m_Link.ClearResult();
    return result;
}

}  // namespace orvela

#include "protocol/videoserver/VsReaders.h"

#include <cstring>
#include <new>

#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/videoserver/VsTransport.h"

namespace orvela {

void HandleStatus(VsSession&, uint32_t iType, const uint8_t*, uint32_t)
{
    if (iType == kStatusQuiet) return;
    plat::Trace("iType:%d\n", int(iType));
    if (iType == kStatusVideoLost) plat::Trace("Video Lost \n");
}

int STAProc(VsSession& s)
{
    plat::Socket& fd = s.m_VsChannels.m_StaSocket;
    // Header and body together, as the handler sees them; the body stays below 8192.
    uint8_t packet[kStatusHeaderSize + kStatusBodyArea];
    for (;;) {
        if (s.m_VsChannels.m_bStaStop) {
            plat::Trace("STAProc Exit\n");
            return 0;
        }
        std::memset(packet, 0, kStatusHeaderSize);
        if (fd.RecvAll(packet, int(kStatusHeaderSize)) != int(kStatusHeaderSize)) {
            plat::Trace("Receive STA Header  Error \n");
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        const uint32_t size = ReadLe32(packet + 4);
        const uint32_t body = size - uint32_t(kStatusHeaderSize);  // a size below 16 wraps high
        if (body >= kStatusBodyArea) {
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        if (body != 0) {
            if (fd.RecvAll(packet + kStatusHeaderSize, int(body)) != int(body)) {
                plat::Trace("Receive STA BODY  Error \n");
                s.OnVsNotice(VsNotice::Disconnect);
                return -1;
            }
            HandleStatus(s, ReadLe32(packet + 8), packet, size);
        }
        plat::Trace("Recv STA Pkt\n");
    }
}

void DoubleLines(uint8_t* bits, int width, int height)
{
    if (bits == nullptr || width <= 0 || height < 2) return;
    const size_t row = size_t(width) * 3;
    for (int k = 0; k < height / 2; ++k)
        std::memcpy(bits + size_t(2 * k + 1) * row, bits + size_t(2 * k) * row, row);
}

int DataProc(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    plat::Socket& fd = ch.m_DataSocket;
    uint8_t* const frame = s.m_pVsFrame.get();

    uint8_t header[kStreamHeaderSize];
    {
        // Read straight into the slot table through a bounded block.
        std::array<uint8_t, kSavedFileHeaderSize> saved{};
        if (fd.RecvAll(saved.data(), int(saved.size())) != int(saved.size())) {
            plat::Trace("Receive VS_SAVED_FILE_HEADER2 error \n");
            return -1;
        }
        const uint16_t slot = ReadLe16(saved.data() + 12);
        if (slot < kSavedFileHeaderSlots) s.m_SavedHeaders[slot] = saved;
    }

    int previousCode = -1;
    for (;;) {
        if (ch.m_bDataStop) {
            plat::Trace("DataProc Exit\n");
            return 0;
        }
        std::memset(header, 0, sizeof header);
        if (fd.RecvAll(header, int(sizeof header)) != int(sizeof header)) {
            plat::Trace("Error Recv Frame\n");
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        const StreamHeader h = DecodeStreamHeader(header);
        if (h.m_nTotal > kMaxFrameTotal || h.m_nTotal < kStreamHeaderSize || !h.m_bMagicOk) {
            plat::Trace("Frame Hdr Err\n");
            return -1;
        }
        const uint32_t payload = h.m_nTotal - uint32_t(kStreamHeaderSize);
        if (payload != 0 && fd.RecvAll(frame, int(payload)) != int(payload)) {
            plat::Trace("Receive Video Data Error \n");
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        if (h.m_nKind >= 2) continue;
        if (payload == 0) {
            plat::Trace("DataProc Video Lost\n");
            s.OnVsNotice(VsNotice::VideoLost);
            continue;
        }
        if (h.m_nSizeCode != kSizeCode176x144 && h.m_nSizeCode != kSizeCode176x112) {
            s.OnVsNotice(VsNotice::BadResolution);
            plat::Trace("Mismatch Video Resolution,Please Setup From WebServer:%d\n",
                        int(h.m_nSizeCode));
            s.KeepAwake();
            continue;
        }
        if (h.m_nSizeCode != previousCode) {
            (void)s.SetupLivePicture(176, h.m_nSizeCode == kSizeCode176x144 ? 144 : 112);
            previousCode = h.m_nSizeCode;
        }
        s.ShowLiveFrame(frame, payload);
        s.KeepAwake();
    }
}

namespace {

bool StartReader(plat::Thread& thread, std::atomic<uint8_t>& stop, std::atomic<int>& exitCode,
                 VsSession& s, int (*proc)(VsSession&))
{
    stop = 0;
    if (!thread.Create([&s, &exitCode, proc]() {
            const int r = proc(s);
            exitCode = r;
            return uint32_t(r);
        }))
        return false;
    thread.Resume();
    return true;
}

}  // namespace

bool StartStatusThread(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    return StartReader(ch.m_hStaThread, ch.m_bStaStop, ch.m_nStaExit, s, STAProc);
}

bool StartDataThread(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    if (!s.m_pVsFrame) {
        s.m_pVsFrame.reset(new (std::nothrow) uint8_t[kMaxFramePayload]);
        if (!s.m_pVsFrame) return false;
    }
    return StartReader(ch.m_hDataThread, ch.m_bDataStop, ch.m_nDataExit, s, DataProc);
}

void StopVsChannels(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    ch.m_bStaStop = 1;
    ch.m_bDataStop = 1;
    ch.m_CmdSocket.Shutdown();
    ch.m_StaSocket.Shutdown();
    ch.m_DataSocket.Shutdown();
    // The readers see a failed receive and end; only then may their sockets go.
    ch.m_hStaThread.Join();
    ch.m_hDataThread.Join();
    ch.m_CmdSocket.Close();
    ch.m_StaSocket.Close();
    ch.m_DataSocket.Close();
    if (ch.m_bSocketLibrary) {
        plat::SocketCleanup();
        ch.m_bSocketLibrary = false;
    }
}

}  // namespace orvela

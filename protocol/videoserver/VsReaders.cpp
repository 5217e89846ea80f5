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

namespace {

// The DATA connection's bytes as they arrive: each receive takes whatever is there, up to the
// buffer's room, so a frame that came whole costs one receive, header and payload together.
// Every byte is still read in order and checked as the stream's records say.
class DataStream {
public:
    DataStream(plat::Socket& fd, uint8_t* buffer, size_t size)
        : m_Fd(fd), m_pBuffer(buffer), m_nSize(size)
    {
    }

    // True once n bytes from Data() on have arrived; false when the connection ended first.
    bool Fill(size_t n)
    {
        if (n > m_nSize) return false;
        while (m_nEnd - m_nBegin < n) {
            if (m_nBegin + n > m_nSize) {
                // What is left moves to the front, so the record fits in one piece.
                std::memmove(m_pBuffer, m_pBuffer + m_nBegin, m_nEnd - m_nBegin);
                m_nEnd -= m_nBegin;
                m_nBegin = 0;
            }
            const int r = m_Fd.Recv(m_pBuffer + m_nEnd, m_nSize - m_nEnd);
            if (r <= 0) return false;
            m_nEnd += size_t(r);
        }
        return true;
    }
    [[nodiscard]] uint8_t* Data() const { return m_pBuffer + m_nBegin; }
    void Consume(size_t n)
    {
        m_nBegin += n;
        if (m_nBegin == m_nEnd) m_nBegin = m_nEnd = 0;
    }

private:
    plat::Socket& m_Fd;
    uint8_t* const m_pBuffer;
    const size_t m_nSize;
    size_t m_nBegin = 0;  // the first byte not yet taken
    size_t m_nEnd = 0;    // after the last byte received
};

}  // namespace

int DataProc(VsSession& s)
{
    VsChannels& ch = s.m_VsChannels;
    DataStream in(ch.m_DataSocket, s.m_pVsFrame.get(), kDataBufferSize);

    if (!in.Fill(kSavedFileHeaderSize)) {
        plat::Trace("Receive VS_SAVED_FILE_HEADER2 error \n");
        return -1;
    }
    const uint16_t slot = ReadLe16(in.Data() + 12);
    if (slot < kSavedFileHeaderSlots)
        std::memcpy(s.m_SavedHeaders[slot].data(), in.Data(), kSavedFileHeaderSize);
    in.Consume(kSavedFileHeaderSize);

    int previousCode = -1;
    for (;;) {
        if (ch.m_bDataStop) {
            plat::Trace("DataProc Exit\n");
            return 0;
        }
        if (!in.Fill(kStreamHeaderSize)) {
            plat::Trace("Error Recv Frame\n");
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        const StreamHeader h = DecodeStreamHeader(in.Data());
        if (h.m_nTotal > kMaxFrameTotal || h.m_nTotal < kStreamHeaderSize || !h.m_bMagicOk) {
            plat::Trace("Frame Hdr Err\n");
            return -1;
        }
        const uint32_t payload = h.m_nTotal - uint32_t(kStreamHeaderSize);
        if (!in.Fill(h.m_nTotal)) {
            plat::Trace("Receive Video Data Error \n");
            s.OnVsNotice(VsNotice::Disconnect);
            return -1;
        }
        uint8_t* const frame = in.Data() + kStreamHeaderSize;
        // Taken; its bytes stay in place until the next Fill, after it was handled.
        in.Consume(h.m_nTotal);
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
        s.m_pVsFrame.reset(new (std::nothrow) uint8_t[kDataBufferSize]);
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

#include "protocol/dvr/DvrStreamReader.h"

#include <cstring>
#include <new>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Trace.h"
#include "protocol/dvr/DvrErrors.h"

namespace orvela {

// A buffer that already exists is kept, so a call after a partial failure asks only for the
// missing one.
bool DvrStreamReader::Allocate()
{
    if (!m_pAudioIn) m_pAudioIn.reset(new (std::nothrow) uint8_t[kDvrAudioBufferSize]());
    if (!m_pAudioOut) m_pAudioOut.reset(new (std::nothrow) int16_t[kDvrAudioBufferSize / 2]());
    return m_pAudioIn && m_pAudioOut;
}

int DvrStreamReader::CollectPieces(DvrPacketMachine& link, uint32_t code, uint32_t length,
                                   uint8_t* dst, size_t room)
{
    // Counts dropped bytes as well as stored ones, so the loop ends at the announced length even
    // with room 0. With length 1000 and two pieces of 600, the second is cut to 400. A length of 0
    // reads no reply.
    uint32_t got = 0;
    while (got < length) {
        if (!link.DvrReadReply() || link.Result() != code) return kDvrErrStreamPiece;
        // A piece that brings more than the frame announced is cut to the announced length.
        uint32_t n = link.Length();
        if (n > length - got) n = length - got;
        if (got < room) {
            const size_t fit = room - got < n ? room - got : n;
            std::memcpy(dst + got, link.Data(), fit);
        }
        got += n;
    }
    return 0;
}

int DvrStreamReader::ReadStreamPacket(DvrPacketMachine& link, DvrFrameRing& ring,
                                      DvrStreamState& state, const std::atomic<int>& running)
{
    if (!ring.Allocated() || !m_pAudioIn || !m_pAudioOut) return kDvrErrStreamRead;
    if (!link.DvrReadReply()) return kDvrErrStreamRead;

    if (link.Result() == kDvrResultVideo) {
        bool waited = false;
        while (ring.Full()) {
            if (!running.load()) return kDvrErrStreamRead;
            plat::Sleep(kDvrRingWaitMs);
            waited = true;
        }
        if (waited && m_pPieceBound) m_pPieceBound->Start(m_nPieceBoundMs);
        const DvrFrameStart start = DecodeDvrFrameStart(link.Data(), link.Length());
        state.m_nFrameRecordState = int(start.nRecordState);
        state.m_nByteTotal += start.nLength;
        DvrFrameSlot& slot = ring.WriteSlot();
        const bool fits = start.nLength <= kDvrSlotSize;
        const int r = CollectPieces(link, kDvrResultVideo, start.nLength, slot.bytes.data(),
                                    fits ? kDvrSlotSize : 0);
        if (r != 0) return r;
        if (!fits) {
            ++m_nDroppedFrames;
            plat::Trace("DVR frame of %u bytes dropped\n", start.nLength);
            return 0;
        }
        if (start.nLength != 0) {
            slot.nLength = uint16_t(start.nLength);
            slot.captureTime = start.captureTime;
            ring.Commit();
        }
        return 0;
    }

    if (link.Result() == kDvrResultAudio) {
        const uint32_t length = DecodeDvrAudioStart(link.Data(), link.Length());
        const bool fits = length <= kDvrAudioBufferSize;
        const int r = CollectPieces(link, kDvrResultAudio, length, m_pAudioIn.get(),
                                    fits ? kDvrAudioBufferSize : 0);
        if (r != 0) return r;
        if (!fits) {
            ++m_nDroppedAudio;
            plat::Trace("DVR audio block of %u bytes dropped\n", length);
            return 0;
        }
        if (length > 2) {
            state.m_nByteTotal += length;
            // Only the samples the block holds: a short block never plays what an earlier
            // one left in the buffer.
            m_nAudioSamples = DecodeImaAdpcm(m_AudioCodec, m_pAudioOut.get(), m_pAudioIn.get(),
                                             length, kDvrAudioSamples) /
                              2;
            state.m_nAudioState = 2;
            if (m_pAudioSink) m_pAudioSink(m_pAudioContext, m_pAudioOut.get(), m_nAudioSamples);
        }
        return 0;
    }
    return 0;
}

}  // namespace orvela

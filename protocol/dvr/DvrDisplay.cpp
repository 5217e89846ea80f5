#include "protocol/dvr/DvrDisplay.h"

#include <cstring>

namespace orvela {

const DvrFrameSlot* DvrDisplay::DueFrame(uint32_t now, const DvrFrameRing& ring,
                                         const DvrTickState& st, bool& first)
{
    first = false;
    if (!st.bConnected || !ring.Allocated() || ring.Empty() || !st.bStreaming) return nullptr;
    if (st.nStreamSerial != m_nSerial) {
        m_nSerial = st.nStreamSerial;
        m_Pacer.Reset();
    }
    // Such a channel shows pictures only once its audio has begun.
    if (st.nAudioState != 2 && st.nChannelStatus != 0) return nullptr;
    const DvrFrameSlot& slot = ring.ReadSlot();
    const DvrPace pace = m_Pacer.Decide(now, slot.captureTime, st.nWidth);
    if (pace == DvrPace::Wait) return nullptr;
    first = pace == DvrPace::ShowFirst;
    return &slot;
}

void DrawDvrRecordMark(uint8_t* bits, int width, int height, const uint8_t* mark,
                       const uint8_t* markRotated, bool rotated)
{
    const uint8_t* src = rotated ? markRotated : mark;
    const int w = rotated ? kDvrMarkHeight : kDvrMarkWidth;
    const int h = rotated ? kDvrMarkWidth : kDvrMarkHeight;
    if (!bits || !src || width < w || height < h + 1) return;
    const size_t stride = size_t(width) * 3;
    const size_t markStride = size_t(w) * 3;
    const size_t column = rotated ? size_t(width - w) * 3 : 0;
    // The first mark row goes to the lowest memory row: h + 1 rows below the top of memory.
    const int firstRow = height - h - 1;
    for (int r = 0; r < h; ++r)
        std::memcpy(bits + size_t(firstRow + r) * stride + column, src + size_t(r) * markStride,
                    markStride);
}

}  // namespace orvela

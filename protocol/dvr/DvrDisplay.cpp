/*
 * Picks the frame due at a timer tick and finds where the recording mark goes. The returned
 * pointer leads into the ring, so the slot must stay unconsumed while the caller uses it.
 */
#include "protocol/dvr/DvrDisplay.h"

namespace orvela {

const DvrFrameSlot* DvrDisplay::DueFrame(uint32_t now, const DvrFrameRing& ring,
                                         const DvrTickState& st, bool& first)
{
    first = false;
    if (!st.bConnected || !ring.Allocated() || ring.Empty() || !st.bStreaming) return nullptr;
    if (st.nStreamSerial != m_nSerial) {
        // Resetting before Decide keeps a new stream's first frame from being measured against the
        // old base.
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

bool DvrRecordMarkPlace(int width, int height, bool rotated, DvrMarkPlace& out)
{
    const int w = rotated ? kDvrMarkHeight : kDvrMarkWidth;
    const int h = rotated ? kDvrMarkWidth : kDvrMarkHeight;
    // The extra row is the gap above: 40 x 17 is the smallest upright picture, 16 x 41 the
    // smallest rotated one.
    if (width < w || height < h + 1) return false;
    out = DvrMarkPlace{rotated ? width - w : 0, 1, w, h};
    return true;
}

}  // namespace orvela

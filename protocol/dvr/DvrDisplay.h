#pragma once

// The display timer's choices, apart from the window: which queued frame is due at a tick
// (pacing by capture time, the audio gate), and where the recording mark goes in a picture.
//
// Threads: the display timer alone (window thread).

#include <cstdint>

#include "protocol/dvr/DvrFrameRing.h"
#include "protocol/dvr/DvrPacing.h"

namespace orvela {

// Mark sizes: 40 x 16 pixels upright, 16 x 40 for rotated pictures, 24-bit rows.
inline constexpr int kDvrMarkWidth = 40;
inline constexpr int kDvrMarkHeight = 16;

struct DvrTickState {
    bool bConnected = false;
    bool bStreaming = false;
    uint32_t nStreamSerial = 0;  // a new stream restarts the pacing
    int nAudioState = 0;
    int nChannelStatus = 0;
    int nWidth = 0;
};

class DvrDisplay {
public:
    // The frame at the head of the ring when it is due at tick `now`, else null (it stays
    // queued). The caller decodes it and then consumes it. `first`: the stream's first frame
    // (the window is asked to paint).
    [[nodiscard]] const DvrFrameSlot* DueFrame(uint32_t now, const DvrFrameRing& ring,
                                               const DvrTickState& st, bool& first);

private:
    DvrPacer m_Pacer;
    uint32_t m_nSerial = 0;
};

// Where the mark goes in a width x height picture, one row below its top edge: the upright
// mark at the left, the rotated one at the right. nTop counts picture rows from the top, so
// in a bottom-up image the mark's rows are memory rows height - nTop - nHeight up to
// height - nTop - 1. False for a picture the mark does not fit (it is not drawn).
struct DvrMarkPlace {
    int nLeft = 0;
    int nTop = 0;
    int nWidth = 0;
    int nHeight = 0;
};
[[nodiscard]] bool DvrRecordMarkPlace(int width, int height, bool rotated, DvrMarkPlace& out);

}  // namespace orvela

#pragma once

// The display timer's choices, apart from the window: which queued frame is due at a tick
// (pacing by capture time, the audio gate), and the recording mark drawn into a picture.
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

// Draws the mark into a bottom-up 24-bit picture of width x height (rows of 3 * width bytes),
// one row below the top edge: the upright mark at the left, the rotated one at the right.
// Marks that do not fit the picture are not drawn.
void DrawDvrRecordMark(uint8_t* bits, int width, int height, const uint8_t* mark,
                       const uint8_t* markRotated, bool rotated);

}  // namespace orvela

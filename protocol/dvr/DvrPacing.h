#pragma once

// When a queued DVR frame is due. A stream's first frame is shown at once and sets the base:
// the tick it was shown at and its capture time. A later frame is due its capture time after
// the base's, less an allowance for lateness (66 ms for 320-wide pictures, 33 ms otherwise).
//
// A capture time earlier than the base's (the DVR's clock stepped back) would give a due time
// of many days and stall the stream; such a frame is shown at once and the pacing restarts
// from it. The display timer alone uses a pacer (window thread).

#include <cstdint>

#include "platform/kernel/Clock.h"

namespace orvela {

enum class DvrPace {
    ShowFirst,  // shown now; the base was (re)set from it
    Show,       // shown now
    Wait,       // stays queued until a later tick
};

[[nodiscard]] uint32_t DvrLatenessAllowance(int width);

class DvrPacer {
public:
    // A new stream: the next frame is a first frame.
    void Reset() { m_bFirstFrame = false; }

    // Decision for the frame at the head of the queue at tick `now`; a frame to be shown
    // counts as shown.
    [[nodiscard]] DvrPace Decide(uint32_t now, uint64_t captureFileTime, int width);
    // The same from the frame's capture time record. A time that cannot be converted (a
    // field out of range) is shown at once and leaves the base as it was.
    [[nodiscard]] DvrPace Decide(uint32_t now, const plat::SystemTime& capture, int width);

    [[nodiscard]] bool HasBase() const { return m_bFirstFrame; }

private:
    bool m_bFirstFrame = false;
    uint32_t m_nBaseTick = 0;
    uint64_t m_nBaseTime = 0;
};

}  // namespace orvela

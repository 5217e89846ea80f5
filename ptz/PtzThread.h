#pragma once

// The PTZ thread of a live view: polls the side channel permissions where there is one and
// repeats the action of a held key, the lowest set key bit per pass, until the run flag is
// cleared. Its waits end when the live view stops.

#include <cstdint>

#include "ptz/PtzDispatch.h"
#include "ptz/PtzRoad.h"

namespace orvela {

inline constexpr uint32_t kPtzKeyPauseMs = 200;  // after an action
inline constexpr uint32_t kPtzIdleMs = 500;      // when no key ran one

// The action of a key bit (m_nPtzKeys); false for bits that run nothing.
[[nodiscard]] bool PtzRequestOfKeys(uint32_t keys, PtzRequest& request);

// The thread procedure; returns 0.
uint32_t PtzThread(PtzRoad& road);

}  // namespace orvela

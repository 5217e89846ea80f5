#pragma once

#include <cstdint>

#include "protocol/videoserver/VsSession.h"

namespace orvela {

// Messages the live view's worker threads and the window itself post to the
// Live View window (the platform's first user message, 1024, plus an offset).
inline constexpr uint32_t WM_LIVE_MENUS = 1025;
inline constexpr uint32_t WM_LIVE_VIDEO_LOST = 1026;
inline constexpr uint32_t WM_LIVE_BAD_RESOLUTION = 1027;
inline constexpr uint32_t WM_LIVE_DISCONNECT = 1029;

// The message a stream thread's notice is posted as.
[[nodiscard]] constexpr uint32_t LiveMessageOf(VsNotice notice)
{
    switch (notice) {
    case VsNotice::VideoLost: return WM_LIVE_VIDEO_LOST;
    case VsNotice::BadResolution: return WM_LIVE_BAD_RESOLUTION;
    default: return WM_LIVE_DISCONNECT;
    }
}

}  // namespace orvela

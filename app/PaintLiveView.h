#pragma once

// How the Live View window paints (LiveWindowSink::PaintLiveView): the newest picture, fitted
// with 10-pixel side margins or stretched over the view above the camera box, the path of a
// just-saved snapshot once, or the camera status box. Called with PaintMutex held, from the
// window thread or a stream thread; it takes a DC of its own each time.
#include "platform/gfx/UiTypes.h"

namespace orvela {

inline constexpr int kFitMargin = 10;

// Where a W x H picture goes in the fitted layout: 10 pixels from both sides, its aspect
// kept, centred in the height left above the camera box.
struct FittedPicture {
    int m_nX = kFitMargin;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};
[[nodiscard]] FittedPicture FitPicture(const plat::RECT& client, int comboHeight, int width,
                                       int height);

}  // namespace orvela

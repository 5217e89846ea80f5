#pragma once

#include <cstddef>
#include <cstdint>

#include "video/FrameUnwrapper.h"

// The picture a decoder made last, as xvid's 4:2:0 planes (top row first, as coded), with
// what turns it into the output picture: the output's size, the flip and the masks of the
// frame's trailer (in output rows and columns, as VideoDecoder applies them).
struct PlanarFrame {
    const uint8_t* m_pY = nullptr;  // null until a picture was decoded
    const uint8_t* m_pU = nullptr;
    const uint8_t* m_pV = nullptr;
    int m_nStrideY = 0;
    int m_nStrideUV = 0;
    int m_nCodedWidth = 0;  // of the picture in the planes
    int m_nCodedHeight = 0;
    int m_nWidth = 0;  // the output picture given at Begin
    int m_nRows = 0;
    bool m_bFlip = false;
    const MaskRect* m_pMasks = nullptr;
    size_t m_nMasks = 0;
};

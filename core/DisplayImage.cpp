/*
 * Allocates and frees the pixel block and keeps its sizes in step with it: all set together, or
 * all zero and null.
 */
#include "core/DisplayImage.h"

#include <new>

namespace orvela {

bool DisplayImage::Create(int width, int height)
{
    Reset();
    if (width <= 0 || height <= 0 || width > kDisplayImageMaxSide || height > kDisplayImageMaxSide)
        return false;
    // A width of 5 gives 15 bytes, padded to 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    m_pBits.reset(new (std::nothrow) uint8_t[stride * size_t(height)]());
    if (!m_pBits) return false;
    m_nWidth = width;
    m_nHeight = height;
    m_nStride = stride;
    return true;
}

void DisplayImage::Reset()
{
    m_pBits.reset();
    m_nWidth = 0;
    m_nHeight = 0;
    m_nStride = 0;
}

}  // namespace orvela

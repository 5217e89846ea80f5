#include "sim/media/ReferenceDecoder.h"

#include <climits>
#include <cstring>

#include <xvid.h>

namespace testmedia {

ReferenceDecoder::ReferenceDecoder(int minLeftToContinue) : m_nMinLeftToContinue(minLeftToContinue)
{
    (void)m_Decoder.Create();
}

bool ReferenceDecoder::Decode(const uint8_t* data, size_t length, int width, int height,
                              Output output, bool flip, std::vector<uint8_t>& picture)
{
    if (m_Decoder.Get() == nullptr || data == nullptr || length > INT_MAX || width <= 0 ||
        height <= 0)
        return false;
    const int csp = output == Output::Yuy2     ? XVID_CSP_YUY2
                    : output == Output::Rgb555 ? XVID_CSP_RGB555
                                               : XVID_CSP_BGR;
    const int bytesPerPixel = BytesPerPixel(output);
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    picture.resize(rowBytes * static_cast<size_t>(height));
    // xvid writes whole macroblocks, and a 2-column 24-bit picture strays from the stride,
    // so a size that is not a multiple of 16 decodes into a padded picture with a spare
    // macroblock a row; the rows and columns asked for are copied out.
    const bool straight = width % 16 == 0 && height % 16 == 0;
    const size_t paddedStride = static_cast<size_t>((width + 15) & ~15) * bytesPerPixel;
    const size_t paddedRows = static_cast<size_t>((height + 15) & ~15);
    if (!straight)
        m_Padded.assign(paddedRows * (paddedStride + 16 * static_cast<size_t>(bytesPerPixel)), 0);
    uint8_t* const plane = straight ? picture.data() : m_Padded.data();
    // xvid only reads the bitstream; its field is not const.
    uint8_t* at = const_cast<uint8_t*>(data);
    int left = static_cast<int>(length);
    while (left > 0) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = at;
        frame.length = left;
        frame.output.csp = csp | (flip ? XVID_CSP_VFLIP : 0);
        frame.output.plane[0] = plane;
        frame.output.stride[0] = static_cast<int>(paddedStride);
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(m_Decoder.Get(), XVID_DEC_DECODE, &frame, &stats);
        if (stats.type > 0) {
            for (size_t r = 0; !straight && r < static_cast<size_t>(height); ++r)
                std::memcpy(picture.data() + r * rowBytes, m_Padded.data() + r * paddedStride,
                            rowBytes);
            return true;
        }
        if (used <= 0 || left - used < m_nMinLeftToContinue) return false;
        at += used;
        left -= used;
    }
    return false;
}

}  // namespace testmedia

#include "sim/media/ReferenceDecoder.h"

#include <climits>

#include <xvid.h>

namespace testmedia {

ReferenceDecoder::ReferenceDecoder(int minLeftToContinue) : m_nMinLeftToContinue(minLeftToContinue)
{
    (void)m_Decoder.Create();
}

bool ReferenceDecoder::Decode(const uint8_t* data, size_t length, int width, int height,
                              Output output, bool flip, std::vector<uint8_t>& picture)
{
    if (m_Decoder.Get() == nullptr || data == nullptr || length > INT_MAX || width <= 0 || height <= 0)
        return false;
    const int csp = output == Output::Yuy2     ? XVID_CSP_YUY2
                    : output == Output::Rgb555 ? XVID_CSP_RGB555
                                               : XVID_CSP_BGR;
    const int bytesPerPixel = BytesPerPixel(output);
    picture.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel);
    // xvid only reads the bitstream; its field is not const.
    uint8_t* at = const_cast<uint8_t*>(data);
    int left = static_cast<int>(length);
    while (left > 0) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = at;
        frame.length = left;
        frame.output.csp = csp | (flip ? XVID_CSP_VFLIP : 0);
        frame.output.plane[0] = picture.data();
        frame.output.stride[0] = width * bytesPerPixel;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(m_Decoder.Get(), XVID_DEC_DECODE, &frame, &stats);
        if (stats.type > 0)
            return true;
        if (used <= 0 || left - used < m_nMinLeftToContinue)
            return false;
        at += used;
        left -= used;
    }
    return false;
}

} // namespace testmedia

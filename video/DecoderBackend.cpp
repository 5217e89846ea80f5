/*
 * Picks the decoding library for a picture, with an environment variable taking precedence over
 * the size threshold.
 */
#include "video/DecoderBackend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

DecoderBackend ChosenDecoderBackend(int width, int rows)
{
    const char* setting = std::getenv("ORVELA_DECODER");
    if (setting != nullptr && std::strcmp(setting, "xvid") == 0) return DecoderBackend::Xvid;
    if (setting != nullptr && std::strcmp(setting, "libavcodec") == 0)
        return DecoderBackend::Libavcodec;
    // Widened before multiplying so large sizes cannot overflow; exactly 352 x 288 already selects
    // libavcodec.
    return int64_t{width} * rows >= kLibavcodecFromPixels ? DecoderBackend::Libavcodec
                                                          : DecoderBackend::Xvid;
}

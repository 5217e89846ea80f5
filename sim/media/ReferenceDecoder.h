#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/XvidLibrary.h"

namespace testmedia {

// A plain xvid decode of raw MPEG-4 frames into a caller's picture, with none of the
// viewer's framing: the reference the viewer's pictures and timings are held against.
class ReferenceDecoder {
public:
    // The viewer's adapter stops once fewer bytes than this are left after a call.
    static constexpr int kAdapterMinLeft = 12;

    // minLeftToContinue: after a call without a picture, go on only while at least this
    // many bytes are left (1: until the bytes run out).
    explicit ReferenceDecoder(int minLeftToContinue = 1);

    enum class Output { Bgr, Rgb555, Yuy2 };

    // Decodes one frame into picture (sized to width x height x bytes per pixel, stride
    // width x bytes per pixel), calling the decoder until a picture comes out. True when
    // one did.
    [[nodiscard]] bool Decode(const uint8_t* data, size_t length, int width, int height,
                              Output output, bool flip, std::vector<uint8_t>& picture);

    [[nodiscard]] static int BytesPerPixel(Output output) { return output == Output::Bgr ? 3 : 2; }

private:
    XvidDecoderHandle m_Decoder;
    int m_nMinLeftToContinue;
    std::vector<uint8_t> m_Padded;
};

}  // namespace testmedia

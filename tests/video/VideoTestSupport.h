#pragma once

#include <cstdint>
#include <vector>

#include "sim/media/FrameWrapper.h"
#include "sim/media/ReferenceDecoder.h"
#include "video/VideoDecoder.h"

namespace videotest {

using Frame = std::vector<uint8_t>;

// Frames of the moving pattern; every frame a key frame when allKeys is set.
std::vector<Frame> Clip(int width, int height, int count, bool upright = false,
                        bool allKeys = false);
// The same for any coded size from 1 x 1: coded at the size rounded up to 16 (the same
// macroblocks), its VOL header announcing the size asked for.
std::vector<Frame> SizedClip(int width, int height, int count, bool upright = false);

constexpr size_t kGuard = 4096;
constexpr uint8_t kGuardByte = 0xE7;
constexpr uint8_t kUntouched = 0x77;

// One adapter decoding into a bitmap of the set-up size (or of more rows, for the row
// fix-ups) with guard areas on both sides. Each frame is decoded from a buffer of exactly
// its bytes, so a read past them is caught by the sanitizer build. xvid unless told: the
// tests that hold the adapter to xvid's own pictures use it.
struct Viewer {
    Viewer(int width, int height, int rows = -1, DecoderBackend backend = DecoderBackend::Xvid);
    int Decode(const Frame& wire);

    uint8_t* Picture() { return m_Bits.data() + kGuard; }
    size_t PictureBytes() const { return m_Bits.size() - 2 * kGuard; }
    std::vector<uint8_t> Shown() { return {Picture(), Picture() + PictureBytes()}; }
    bool GuardsIntact() const;

    int m_nWidth;
    int m_nHeight;
    std::vector<uint8_t> m_Bits;
    FormatHeader m_In;
    FormatHeader m_Out;
    Frame m_Input;
    int m_Workspace = 0;
    VideoDecoder m_Decoder{&m_Workspace};
};

// The plain xvid decode the adapter must match, one picture (coded size, stride width x
// bytes per pixel) per frame, zeroed before each decode.
class ReferenceDecoder {
public:
    using Output = testmedia::ReferenceDecoder::Output;
    bool Decode(const Frame& raw, int width, int height, bool flip, std::vector<uint8_t>& picture,
                Output output = Output::Bgr);

private:
    testmedia::ReferenceDecoder m_Decoder;
};

// Every framing the servers use, with masks, flips, extended VOL headers and trailers.
struct Variant {
    const char* name;
    testmedia::Wrap wrap;
    bool extendedVol = false;  // the stream carries the servers' VOL variant
    bool allKeys = false;      // the authentication block is only seen on large frames
};
std::vector<Variant> Variants();
testmedia::Wrap W(testmedia::Prefix p);
// Masks given against the picture's height, turned upside down.
std::vector<testmedia::MaskRect> Mirrored(std::vector<testmedia::MaskRect> masks, int height);

// Blacks out rectangles (memory-order rows) as the adapter does.
void BlackOut(std::vector<uint8_t>& picture, int width, int height,
              const std::vector<testmedia::MaskRect>& masks);

}  // namespace videotest

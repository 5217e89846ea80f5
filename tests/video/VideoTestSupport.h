#pragma once

#include <cstdint>
#include <vector>

#include "sim/media/FrameWrapper.h"

namespace videotest {

using Frame = std::vector<uint8_t>;

// Frames of the moving pattern; every frame a key frame when allKeys is set.
std::vector<Frame> Clip(int width, int height, int count, bool upright = false, bool allKeys = false);

// A plain xvid decode of raw frames, one BGR picture (coded size, stride width x 3) per
// frame, the reference the adapter must match.
class ReferenceDecoder {
public:
    ReferenceDecoder();
    ~ReferenceDecoder();
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;
    enum class Output { Bgr, Rgb555, Yuy2 };
    // Decodes into picture (resized to width x height x bytes per pixel) with or without
    // the flip.
    bool Decode(const Frame& raw, int width, int height, bool flip, std::vector<uint8_t>& picture,
                Output output = Output::Bgr);

private:
    void* m_hDecoder = nullptr;
};

// Blacks out rectangles (memory-order rows) as the adapter does.
void BlackOut(std::vector<uint8_t>& picture, int width, int height,
              const std::vector<testmedia::MaskRect>& masks);

} // namespace videotest

#pragma once
// Pictures in the live view's layout (bottom-up BGR rows at a 4-byte stride) for the
// encoder tests and the benchmark.

#include <cstddef>
#include <cstdint>
#include <vector>

struct TestPicture {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bgr;

    TestPicture(int w, int h)
        : width(w),
          height(h),
          stride((3 * static_cast<std::size_t>(w) + 3) / 4 * 4),
          bgr(stride * static_cast<std::size_t>(h), 0)
    {
    }
    // Pixel (x, y) counted from the top-left of the upright picture.
    std::uint8_t* At(int x, int y)
    {
        return bgr.data() + static_cast<std::size_t>(height - 1 - y) * stride +
               3 * static_cast<std::size_t>(x);
    }
    const std::uint8_t* At(int x, int y) const { return const_cast<TestPicture*>(this)->At(x, y); }
    void Set(int x, int y, int r, int g, int b)
    {
        std::uint8_t* p = At(x, y);
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
    }
};

// Smooth shading, soft texture and a little grain, like a camera picture of a scene.
TestPicture MakePhotoLike(int width, int height);
// Colour bars over a grey ramp, with a fine checkerboard and sharp black-white lines.
TestPicture MakeTestPattern(int width, int height);
// Every byte from a fixed pseudo-random sequence: hard to compress, many 0xFF bytes.
TestPicture MakeNoise(int width, int height, std::uint32_t seed = 99);
// Every byte the same value.
TestPicture MakeUniform(int width, int height, std::uint8_t value);
// Every 8 x 8 block the same grey block whose (0, 7) coefficient quantises to 1024 at
// quality 100, one past what the AC tables code.
TestPicture MakeExtremeBlocks(int width, int height);

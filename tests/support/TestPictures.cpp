/*
 * Builds synthetic pictures that load an encoder in different ways, from smooth shading to noise
 * and extreme blocks. The makers that compute pixels write through TestPicture::Set in upright
 * coordinates, which hides the bottom-up BGR storage; noise and uniform pictures fill the raw
 * buffer instead. Nothing random comes from outside, so a repeated call gives the same picture.
 */
#include "tests/support/TestPictures.h"

#include <algorithm>
#include <cmath>

namespace {

// Set casts to a byte and would wrap, so values are rounded and limited first: 260.4 becomes 255
// and -3 becomes 0.
int Clamp8(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

// Grey levels of one 8 x 8 block, rows top first, found by search: its (0, 7) coefficient
// quantises to 1024 at quality 100, one past what category 10 codes.
constexpr std::uint8_t kExtremeBlock[64] = {
    250, 0, 255, 0, 255, 0, 255, 0, 255, 3, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0,
    255, 7, 245, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 252, 8, 253, 0, 255, 0,
    255, 0, 255, 0, 255, 3, 255, 0, 255, 0, 255, 0, 254, 0, 255, 0, 254, 0, 255, 0};

}  // namespace

TestPicture MakePhotoLike(int width, int height)
{
    TestPicture pic(width, height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            // The generator steps once a pixel in row order. Its top byte is used because the low
            // bits of such a sequence repeat quickly; 0 to 255 maps to a grain of -3 to 3.
            seed = seed * 1664525u + 1013904223u;
            const double grain = static_cast<double>(seed >> 24) / 255.0 * 6.0 - 3.0;
            const double texture =
                18.0 * std::sin(x * 0.21 + std::sin(y * 0.07) * 3.0) * std::cos(y * 0.13);
            const double sky = 70.0 + 120.0 * v;
            pic.Set(x, y, Clamp8(sky + 40.0 * u + texture + grain),
                    Clamp8(90.0 + 80.0 * std::sin(u * 3.1) + texture * 0.8 + grain),
                    Clamp8(200.0 - 110.0 * v + 30.0 * std::cos(u * 5.0) + texture * 0.5 + grain));
        }
    }
    return pic;
}

TestPicture MakeTestPattern(int width, int height)
{
    static constexpr int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    TestPicture pic(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (y < height / 2) {
                // At width 240 a bar is 30 pixels wide: x = 29 gives 0, x = 30 gives 1 and x = 239
                // gives 7, so the index stays within the table.
                const int* c = kBars[x * 8 / width];
                pic.Set(x, y, c[0] * 3 / 4, c[1] * 3 / 4, c[2] * 3 / 4);
            } else if (y < height * 3 / 4) {
                // The divisor makes the last column reach 255; max keeps a width of 1 from
                // dividing by zero.
                const int g = x * 255 / std::max(1, width - 1);
                pic.Set(x, y, g, g, g);
            } else if (x < width / 2) {
                // Halving both coordinates makes the squares 2 x 2 pixels.
                const int g = ((x / 2 + y / 2) % 2) ? 235 : 16;
                pic.Set(x, y, g, g, g);
            } else {
                // Two black columns, then four white ones.
                const int g = (x % 6 < 2) ? 0 : 255;
                pic.Set(x, y, g, g, g);
            }
        }
    }
    return pic;
}

TestPicture MakeNoise(int width, int height, std::uint32_t seed)
{
    TestPicture pic(width, height);
    // Covers the padding bytes at the row ends too: at width 5 a row has 15 pixel bytes and a
    // stride of 16.
    for (std::uint8_t& b : pic.bgr) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 23);
    }
    return pic;
}

TestPicture MakeUniform(int width, int height, std::uint8_t value)
{
    TestPicture pic(width, height);
    std::fill(pic.bgr.begin(), pic.bgr.end(), value);
    return pic;
}

TestPicture MakeExtremeBlocks(int width, int height)
{
    TestPicture pic(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Tiles from the upright top left, so the pattern lines up with an 8 x 8 grid starting
            // there. Pixel (10, 9) takes entry 1 * 8 + 2 = 10. Sizes that are not multiples of 8
            // cut the last blocks short.
            const int g = kExtremeBlock[(y % 8) * 8 + x % 8];
            pic.Set(x, y, g, g, g);
        }
    return pic;
}

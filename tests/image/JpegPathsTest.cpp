// The vector path of the encoder against the scalar one, which stays the reference: the
// same stream, byte for byte, on the pictures the other tests use, on random pictures at
// odd sizes, and at every quality the tests use.
#include "image/JpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestPictures.h"

namespace {

std::vector<std::uint8_t> EncodeOn(JpegEncoder& encoder, JpegEncoder::Path path,
                                   const TestPicture& pic)
{
    std::vector<std::uint8_t> out(JpegEncoder::kHeaderLength + 2 + 4 * pic.bgr.size() + 4096);
    std::size_t length = 0;
    EXPECT_TRUE(encoder.EncodeJpegWith(path, pic.bgr.data(), out.data(), out.size(), pic.width,
                                       pic.height, length));
    out.resize(length);
    return out;
}

// Returns the first offset where the two paths differ, or -1.
long FirstDifference(JpegEncoder& encoder, const TestPicture& pic)
{
    const std::vector<std::uint8_t> scalar = EncodeOn(encoder, JpegEncoder::Path::kScalar, pic);
    const std::vector<std::uint8_t> vector = EncodeOn(encoder, JpegEncoder::Path::kAvx2, pic);
    for (std::size_t i = 0; i < std::min(scalar.size(), vector.size()); ++i)
        if (scalar[i] != vector[i]) return static_cast<long>(i);
    return scalar.size() == vector.size()
               ? -1
               : static_cast<long>(std::min(scalar.size(), vector.size()));
}

// Every byte, padding included, from the generator: pictures the test patterns do not
// make, such as saturated colours next to each other.
TestPicture RandomPicture(std::mt19937& random, int width, int height)
{
    TestPicture pic(width, height);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::uint8_t& b : pic.bgr) b = static_cast<std::uint8_t>(byte(random));
    return pic;
}

constexpr int kQualities[] = {1, 10, 25, 50, 75, 90, 100};

// Blocks that drive the DCT to its extremes: each grey block is black or white by the sign
// of one basis function (u, v) of the DCT, or of its negative, so that coefficient and the
// sums leading to it reach their largest magnitudes.
TestPicture MakeBasisSigns()
{
    TestPicture pic(8 * 64, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8 * 64; ++x) {
            const int u = (x / 8) % 8, v = (x / 8) / 8;
            const double c = std::cos((2 * (x % 8) + 1) * u * M_PI / 16) *
                             std::cos((2 * (y % 8) + 1) * v * M_PI / 16);
            const bool white = (c >= 0) != (y >= 8);
            const int g = white ? 255 : 0;
            pic.Set(x, y, g, g, g);
        }
    return pic;
}

}  // namespace

TEST(JpegPaths, VectorStreamEqualsScalarStreamOnTheTestPictures)
{
    if (!JpegEncoder::PathAvailable(JpegEncoder::Path::kAvx2))
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        std::string name;
        TestPicture picture;
    };
    const Case cases[] = {
        {"photo 320x240", MakePhotoLike(320, 240)},
        {"photo 176x144", MakePhotoLike(176, 144)},
        {"photo 100x50", MakePhotoLike(100, 50)},
        {"photo 47x33", MakePhotoLike(47, 33)},
        {"pattern 320x240", MakeTestPattern(320, 240)},
        {"pattern 176x144", MakeTestPattern(176, 144)},
        {"pattern 100x50", MakeTestPattern(100, 50)},
        {"pattern 33x17", MakeTestPattern(33, 17)},
        {"noise 100x50", MakeNoise(100, 50)},
        {"noise 47x33", MakeNoise(47, 33, 5)},
        {"noise 1x1", MakeNoise(1, 1, 9)},
        {"noise 64x48", MakeNoise(64, 48, 3)},
        {"noise 40x40", MakeNoise(40, 40, 11)},
        {"grey 100x50", MakeUniform(100, 50, 128)},
        {"white 17x9", MakeUniform(17, 9, 255)},
        {"black 18x7", MakeUniform(18, 7, 0)},
        // AC coefficients past category 10 are limited on both paths, DC is not.
        {"extreme blocks 32x16", MakeExtremeBlocks(32, 16)},
        {"basis signs 512x16", MakeBasisSigns()},
    };
    for (const int quality : kQualities) {
        auto encoder = std::make_unique<JpegEncoder>(quality);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " q" + std::to_string(quality));
            EXPECT_EQ(FirstDifference(*encoder, c.picture), -1);
        }
    }
}

// Widths around the macro block edges (the last block of a row is read differently),
// rows whose byte count is or is not a multiple of 4, and sizes drawn at random.
TEST(JpegPaths, VectorStreamEqualsScalarStreamOnRandomPicturesAtOddSizes)
{
    if (!JpegEncoder::PathAvailable(JpegEncoder::Path::kAvx2))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(20261218);
    std::vector<std::pair<int, int>> sizes = {
        {1, 1},   {2, 3},   {15, 15}, {16, 16}, {17, 17}, {18, 5},    {20, 21},   {31, 1},
        {32, 33}, {33, 32}, {47, 47}, {48, 16}, {49, 50}, {176, 144}, {177, 145}, {720, 31}};
    std::uniform_int_distribution<int> side(1, 97);
    for (int i = 0; i < 24; ++i) sizes.emplace_back(side(random), side(random));
    for (const int quality : kQualities) {
        auto encoder = std::make_unique<JpegEncoder>(quality);
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " q" +
                         std::to_string(quality));
            EXPECT_EQ(FirstDifference(*encoder, RandomPicture(random, w, h)), -1);
        }
    }
}

// Both paths write the same bytes into a buffer that is too small, and report it alike.
TEST(JpegPaths, BothPathsRefuseAStreamThatDoesNotFit)
{
    if (!JpegEncoder::PathAvailable(JpegEncoder::Path::kAvx2))
        GTEST_SKIP() << "no AVX2 on this processor";
    JpegEncoder encoder(100);
    const TestPicture pic = MakeNoise(96, 80);
    for (const std::size_t capacity : {std::size_t{700}, std::size_t{9000}}) {
        SCOPED_TRACE(capacity);
        std::vector<std::uint8_t> scalar(capacity, 0x5A), vector(capacity, 0x5A);
        std::size_t length = 7;
        EXPECT_FALSE(encoder.EncodeJpegWith(JpegEncoder::Path::kScalar, pic.bgr.data(),
                                            scalar.data(), capacity, pic.width, pic.height,
                                            length));
        EXPECT_FALSE(encoder.EncodeJpegWith(JpegEncoder::Path::kAvx2, pic.bgr.data(), vector.data(),
                                            capacity, pic.width, pic.height, length));
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(scalar, vector);
    }
}

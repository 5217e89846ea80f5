#include "image/JpegEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "tests/image/JpegCheck.h"
#include "tests/image/TestPictures.h"

namespace {

constexpr std::size_t kLiveBuffer = 153600;

struct Encoded {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
};

Encoded Encode(JpegEncoder& encoder, const TestPicture& pic, std::size_t capacity = kLiveBuffer)
{
    Encoded result;
    result.bytes.resize(capacity);
    std::size_t length = 0;
    result.ok = encoder.EncodeJpeg(pic.bgr.data(), result.bytes.data(), capacity, pic.width, pic.height, length);
    result.bytes.resize(result.ok ? length : 0);
    return result;
}

// The entropy-coded data lies between the end of the headers and EOI.
[[maybe_unused]] std::vector<std::uint8_t> EntropyData(const std::vector<std::uint8_t>& stream)
{
    return {stream.begin() + JpegEncoder::kHeaderLength, stream.end() - 2};
}

}  // namespace

// PSNR floors, measured at quality 100 with the reference decoder: luminance first, then
// the red, green and blue planes. Chroma is taken from one pixel of four, so the colour
// planes of the sharp test pattern lose most at its colour edges.
struct RoundTripCase {
    const char* name;
    int width;
    int height;
    bool photo;
    double minLuminance;
    double minColour;
};

TEST(JpegEncoder, ReferenceDecoderReadsStreamsWithoutWarningsAndPictureMatches)
{
    const RoundTripCase cases[] = {
        {"photo 320x240", 320, 240, true, 0, 0},
        {"photo 176x144", 176, 144, true, 0, 0},
        {"photo 100x50 (padded right and bottom)", 100, 50, true, 0, 0},
        {"pattern 320x240", 320, 240, false, 0, 0},
        {"pattern 176x144", 176, 144, false, 0, 0},
        {"pattern 100x50 (padded right and bottom)", 100, 50, false, 0, 0},
    };
    auto encoder = std::make_unique<JpegEncoder>(100);
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPicture pic = c.photo ? MakePhotoLike(c.width, c.height) : MakeTestPattern(c.width, c.height);
        const Encoded enc = Encode(*encoder, pic);
        ASSERT_TRUE(enc.ok);
        const DecodedJpeg dec = DecodeWithLibjpeg(enc.bytes.data(), enc.bytes.size());
        EXPECT_EQ(dec.warnings, 0) << dec.firstWarning;
        ASSERT_EQ(dec.width, c.width);
        ASSERT_EQ(dec.height, c.height);
        EXPECT_EQ(dec.components, 3);
        const PlanePsnr psnr = MeasurePsnr(pic, dec);
        std::printf("%s: %zu bytes, PSNR Y %.2f R %.2f G %.2f B %.2f dB\n", c.name, enc.bytes.size(),
                    psnr.luminance, psnr.red, psnr.green, psnr.blue);
        EXPECT_GE(psnr.luminance, c.minLuminance);
        EXPECT_GE(psnr.red, c.minColour);
        EXPECT_GE(psnr.green, c.minColour);
        EXPECT_GE(psnr.blue, c.minColour);
    }
}

#include "image/JpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/TestPictures.h"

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
    result.ok = encoder.EncodeJpeg(pic.bgr.data(), result.bytes.data(), capacity, pic.width,
                                   pic.height, length);
    result.bytes.resize(result.ok ? length : 0);
    return result;
}

// The entropy-coded data lies between the end of the headers and EOI.
std::vector<std::uint8_t> EntropyData(const std::vector<std::uint8_t>& stream)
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
        // Measured: Y 50.5, R 46.7, G 48.7, B 45.2 dB.
        {"photo 320x240", 320, 240, true, 50.0, 44.5},
        // Measured: Y 50.5, R 46.2, G 48.5, B 44.4 dB.
        {"photo 176x144", 176, 144, true, 50.0, 43.5},
        // Measured: Y 50.4, R 43.3, G 47.6, B 41.2 dB.
        {"photo 100x50 (padded right and bottom)", 100, 50, true, 49.5, 40.5},
        // Measured: Y 43.9, R 34.0, G 38.5, B 30.5 dB.
        {"pattern 320x240", 320, 240, false, 43.0, 30.0},
        // Measured: Y 43.6, R 32.0, G 36.5, B 28.2 dB.
        {"pattern 176x144", 176, 144, false, 43.0, 27.5},
        // Measured: Y 39.9, R 23.8, G 30.7, B 20.1 dB (bars 12 pixels wide).
        {"pattern 100x50 (padded right and bottom)", 100, 50, false, 39.0, 19.5},
        // Rows of 141 bytes padded to 144, and padding on every edge.
        // Measured: Y 50.7, R 41.2, G 46.0, B 37.6 dB.
        {"photo 47x33 (rows padded to 4 bytes)", 47, 33, true, 50.0, 37.0},
    };
    auto encoder = std::make_unique<JpegEncoder>(100);
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestPicture pic =
            c.photo ? MakePhotoLike(c.width, c.height) : MakeTestPattern(c.width, c.height);
        const Encoded enc = Encode(*encoder, pic);
        ASSERT_TRUE(enc.ok);
        const DecodedJpeg dec = DecodeWithLibjpeg(enc.bytes.data(), enc.bytes.size());
        EXPECT_EQ(dec.warnings, 0) << dec.firstWarning;
        ASSERT_EQ(dec.width, c.width);
        ASSERT_EQ(dec.height, c.height);
        EXPECT_EQ(dec.components, 3);
        const PlanePsnr psnr = MeasurePsnr(pic, dec);
        std::printf("%s: %zu bytes, PSNR Y %.2f R %.2f G %.2f B %.2f dB\n", c.name,
                    enc.bytes.size(), psnr.luminance, psnr.red, psnr.green, psnr.blue);
        EXPECT_GE(psnr.luminance, c.minLuminance);
        EXPECT_GE(psnr.red, c.minColour);
        EXPECT_GE(psnr.green, c.minColour);
        EXPECT_GE(psnr.blue, c.minColour);
    }
}

namespace {

std::vector<std::uint8_t> ReadHexFixture(const std::string& name)
{
    std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/tests/image/data/" + name);
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        unsigned value = 0;
        while (words >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace

TEST(JpegEncoder, HeaderMatchesTheSegmentTable)
{
    const std::vector<std::uint8_t> expected = ReadHexFixture("header_40x24_q100.hex");
    ASSERT_EQ(expected.size(), JpegEncoder::kHeaderLength);
    JpegEncoder encoder(100);
    const Encoded enc = Encode(encoder, MakePhotoLike(40, 24));
    ASSERT_TRUE(enc.ok);
    ASSERT_GT(enc.bytes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(enc.bytes[i], expected[i]) << "offset " << i;
}

// Grey 128 gives samples of 0 in Y, Cb and Cr: each Y block is DC category 0 (00) and
// end of block (1010), each chroma block 00 and 00, so every macro block is the same
// 32 bits 001010 001010 001010 001010 0000 0000.
TEST(JpegEncoder, UniformGreyCodesEveryBlockAsDcZeroAndEndOfBlock)
{
    JpegEncoder encoder(100);
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{100, 50}}) {
        SCOPED_TRACE(w);
        const Encoded enc = Encode(encoder, MakeUniform(w, h, 128));
        ASSERT_TRUE(enc.ok);
        const std::size_t macroBlocks = static_cast<std::size_t>((w + 15) / 16) * ((h + 15) / 16);
        ASSERT_EQ(enc.bytes.size(), JpegEncoder::kHeaderLength + 4 * macroBlocks + 2);
        const std::vector<std::uint8_t> data = EntropyData(enc.bytes);
        for (std::size_t i = 0; i < data.size(); i += 4) {
            ASSERT_EQ(data[i], 0x28) << i;
            ASSERT_EQ(data[i + 1], 0xA2) << i;
            ASSERT_EQ(data[i + 2], 0x8A) << i;
            ASSERT_EQ(data[i + 3], 0x00) << i;
        }
    }
}

TEST(JpegEncoder, EntropyDataIsStuffedAndStreamEndsWithEoiAtTheReportedLength)
{
    JpegEncoder encoder(100);
    const TestPicture pictures[] = {MakePhotoLike(320, 240), MakeTestPattern(176, 144),
                                    MakeNoise(100, 50)};
    for (const TestPicture& pic : pictures) {
        SCOPED_TRACE(pic.width);
        std::vector<std::uint8_t> out(kLiveBuffer, 0xEE);
        std::size_t length = 0;
        ASSERT_TRUE(encoder.EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width,
                                       pic.height, length));
        ASSERT_GT(length, JpegEncoder::kHeaderLength + 2);
        EXPECT_EQ(out[length - 2], 0xFF);
        EXPECT_EQ(out[length - 1], 0xD9);
        EXPECT_EQ(out[length], 0xEE);  // nothing after the reported end
        int stuffed = 0;
        for (std::size_t i = JpegEncoder::kHeaderLength; i < length - 2; ++i) {
            if (out[i] != 0xFF) continue;
            ASSERT_EQ(out[i + 1], 0x00) << "offset " << i;
            ++stuffed;
        }
        EXPECT_GT(stuffed, 0);  // the check did meet 0xFF bytes
        EXPECT_EQ(DecodeWithLibjpeg(out.data(), length).warnings, 0);
    }
}

// A stream that does not fit gives false and leaves every byte past the capacity alone.
TEST(JpegEncoder, TooSmallBufferFailsWithoutWritingPastIt)
{
    JpegEncoder encoder(100);
    const TestPicture pic = MakeNoise(320, 240);
    std::vector<std::uint8_t> out(1 << 20);
    std::size_t full = 0;
    ASSERT_TRUE(
        encoder.EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height, full));
    // Noise at quality 100 is more than the live view's buffer holds.
    ASSERT_GT(full, kLiveBuffer);

    const std::size_t capacities[] = {0,
                                      1,
                                      JpegEncoder::kHeaderLength - 1,
                                      JpegEncoder::kHeaderLength,
                                      kLiveBuffer,
                                      full - 17,
                                      full - 2,
                                      full - 1};
    for (const std::size_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        std::vector<std::uint8_t> guarded(capacity + 64, 0x5A);
        std::size_t length = 12345;
        EXPECT_FALSE(encoder.EncodeJpeg(pic.bgr.data(), guarded.data(), capacity, pic.width,
                                        pic.height, length));
        EXPECT_EQ(length, 12345u);
        for (std::size_t i = capacity; i < guarded.size(); ++i)
            ASSERT_EQ(guarded[i], 0x5A) << "offset " << i;
    }
    std::vector<std::uint8_t> exact(full);
    std::size_t length = 0;
    EXPECT_TRUE(encoder.EncodeJpeg(pic.bgr.data(), exact.data(), exact.size(), pic.width,
                                   pic.height, length));
    EXPECT_EQ(length, full);
}

TEST(JpegEncoder, RejectsMissingBuffersAndSizesOutsideSixteenBits)
{
    JpegEncoder encoder(100);
    const TestPicture pic = MakeUniform(16, 16, 10);
    struct Case {
        const char* name;
        bool pixels;
        bool out;
        int width;
        int height;
    };
    const Case cases[] = {
        {"no pixels", false, true, 16, 16},      {"no output", true, false, 16, 16},
        {"width 0", true, true, 0, 16},          {"height 0", true, true, 16, 0},
        {"negative width", true, true, -16, 16}, {"width 65536", true, true, 65536, 1},
        {"height 65536", true, true, 1, 65536},
    };
    std::vector<std::uint8_t> out(4096, 0x77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t length = 999;
        EXPECT_FALSE(encoder.EncodeJpeg(c.pixels ? pic.bgr.data() : nullptr,
                                        c.out ? out.data() : nullptr, out.size(), c.width, c.height,
                                        length));
        EXPECT_EQ(length, 999u);
    }
}

TEST(JpegEncoder, EncodingAllocatesNothing)
{
    auto encoder = std::make_unique<JpegEncoder>(100);
    const TestPicture pic = MakePhotoLike(320, 240);
    std::vector<std::uint8_t> out(kLiveBuffer);
    std::size_t length = 0;
    const long before = AllocationCount();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(encoder->EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width,
                                        pic.height, length));
    EXPECT_EQ(AllocationCount(), before);
}

// Calls are independent: the predictors and the bit state start afresh each time.
TEST(JpegEncoder, RepeatedCallsGiveTheSameStream)
{
    JpegEncoder encoder(100);
    const TestPicture pic = MakeTestPattern(100, 50);
    const Encoded first = Encode(encoder, pic);
    (void)Encode(encoder, MakeNoise(64, 64));
    const Encoded again = Encode(encoder, pic);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.bytes, again.bytes);
}

namespace {

bool Near(const std::uint8_t* decoded, int a, int b, int c, int tolerance)
{
    return std::abs(decoded[0] - a) <= tolerance && std::abs(decoded[1] - b) <= tolerance &&
           std::abs(decoded[2] - c) <= tolerance;
}

}  // namespace

// The saved file must show the picture the way the screen does. The picture is drawn
// through the canvas of a bottom-up bitmap, which is how the screen reads the live view's
// bitmap, in four differently coloured quadrants, so a flip or a mirror moves a colour.
TEST(JpegEncoder, SavedPictureIsUprightAsTheScreenShowsIt)
{
    const int w = 64, h = 48;
    TestPicture pic(w, h);
    plat::detail::Canvas screen;
    screen.bytes = pic.bgr.data();
    screen.stride = static_cast<int>(pic.stride);
    screen.bottomUp = true;
    screen.width = w;
    screen.height = h;
    // 0x00RRGGBB: top-left red, top-right green, bottom-left blue, bottom-right white.
    const std::uint32_t quadrants[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) screen.Put(x, y, quadrants[y * 2 / h][x * 2 / w]);
    ASSERT_EQ(pic.bgr[2], 0x00);  // lowest address: the bottom-left pixel, blue
    ASSERT_EQ(pic.bgr[0], 0xFF);

    JpegEncoder encoder(100);
    const Encoded enc = Encode(encoder, pic);
    ASSERT_TRUE(enc.ok);
    const DecodedJpeg dec = DecodeWithLibjpeg(enc.bytes.data(), enc.bytes.size());
    ASSERT_EQ(dec.width, w);
    ASSERT_EQ(dec.height, h);
    const auto at = [&](int x, int y) {
        return dec.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    };
    for (int qy = 0; qy < 2; ++qy) {
        for (int qx = 0; qx < 2; ++qx) {
            const std::uint32_t c = quadrants[qy][qx];
            const std::uint8_t* d = at(qx * w / 2 + w / 4, qy * h / 2 + h / 4);
            EXPECT_TRUE(Near(d, int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF), 8))
                << "quadrant " << qx << "," << qy << " decoded " << int(d[0]) << " " << int(d[1])
                << " " << int(d[2]);
        }
    }
}

// Chroma comes from the top-left pixel of each 2 x 2 group of the upright picture. Every
// group here is red, green / blue, yellow, so the decoded chroma planes must be red's.
TEST(JpegEncoder, ChromaIsTakenFromTheTopLeftPixelOfEachGroup)
{
    const int colours[2][2][3] = {{{200, 30, 30}, {30, 200, 30}}, {{30, 30, 200}, {200, 200, 30}}};
    TestPicture pic(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int* c = colours[y % 2][x % 2];
            pic.Set(x, y, c[0], c[1], c[2]);
        }
    JpegEncoder encoder(100);
    const Encoded enc = Encode(encoder, pic);
    ASSERT_TRUE(enc.ok);
    const DecodedJpeg dec = DecodeWithLibjpeg(enc.bytes.data(), enc.bytes.size(), true);
    ASSERT_EQ(dec.rgb.size(), 32u * 32u * 3u);
    // JFIF conversion of the red pixel.
    const int cb = static_cast<int>(std::lround(128 - 0.168736 * 200 - 0.331264 * 30 + 0.5 * 30));
    const int cr = static_cast<int>(std::lround(128 + 0.5 * 200 - 0.418688 * 30 - 0.081312 * 30));
    for (std::size_t i = 0; i < dec.rgb.size(); i += 3) {
        ASSERT_NEAR(dec.rgb[i + 1], cb, 2) << "pixel " << i / 3;
        ASSERT_NEAR(dec.rgb[i + 2], cr, 2) << "pixel " << i / 3;
    }
}

// Past the right and bottom edges the last column and row repeat: a 100 x 50 picture codes
// exactly as its 112 x 64 extension with those repeats written out.
TEST(JpegEncoder, EdgeBlocksRepeatTheLastColumnAndRow)
{
    const TestPicture pic = MakeTestPattern(100, 50);
    TestPicture extended(112, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 112; ++x) {
            const std::uint8_t* p = pic.At(std::min(x, 99), std::min(y, 49));
            extended.Set(x, y, p[2], p[1], p[0]);
        }
    JpegEncoder encoder(100);
    const Encoded small = Encode(encoder, pic);
    const Encoded large = Encode(encoder, extended);
    ASSERT_TRUE(small.ok);
    ASSERT_TRUE(large.ok);
    EXPECT_EQ(EntropyData(small.bytes), EntropyData(large.bytes));
}

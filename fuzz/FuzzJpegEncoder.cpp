// The encoder's inputs from outside: picture size, output room and quality from the first
// bytes, the pixels from the rest (repeated to fill the picture). Sizes are kept small
// enough for the fuzzer, apart from a few out-of-range ones that must be refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "image/JpegEncoder.h"

namespace {

constexpr size_t kSettingsBytes = 8;
constexpr int kLargestSide = 1024;
constexpr size_t kLargestPicture = 32 * 1024;  // pixels; larger ones only run slower

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kSettingsBytes) return 0;
    int width = Le16(data) % (kLargestSide + 1);
    int height = Le16(data + 2) % (kLargestSide + 1);
    const uint8_t flags = data[7];
    if (flags & 0x80) {
        // Sizes outside 1 ... 65535: refused before any pixel is read.
        static constexpr int kRefused[] = {0, -1, 65536, 1 << 30};
        width = kRefused[flags & 3];
        height = 1;
    } else if (width != 0 &&
               static_cast<size_t>(width) * static_cast<size_t>(height) > kLargestPicture) {
        height = static_cast<int>(kLargestPicture / static_cast<size_t>(width));
    }
    const int quality = static_cast<int8_t>(data[6]);  // -128 ... 127, clamped by the encoder
    const bool valid = width >= 1 && width <= 65535 && height >= 1 && height <= 65535;

    size_t pictureBytes = 1;
    if (valid) {
        const size_t stride = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
        pictureBytes = stride * static_cast<size_t>(height);
    }
    // Room from tiny to ample: what a good picture takes, scaled by bytes 4..5.
    const size_t ample = JpegEncoder::kHeaderLength + 2 + pictureBytes * 2;
    const size_t capacity = static_cast<size_t>(Le16(data + 4)) * ample / 65535;

    std::unique_ptr<uint8_t[]> pixels(new uint8_t[pictureBytes]);
    const uint8_t* src = data + kSettingsBytes;
    const size_t srcSize = size - kSettingsBytes;
    if (srcSize == 0) std::memset(pixels.get(), 0, pictureBytes);
    for (size_t at = 0; srcSize != 0 && at < pictureBytes; at += srcSize)
        std::memcpy(pixels.get() + at, src, std::min(srcSize, pictureBytes - at));
    // Exactly the room given; new[0] is a valid block with no bytes.
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);

    static JpegEncoder* encoders[256] = {};
    JpegEncoder*& encoder = encoders[static_cast<uint8_t>(quality)];
    if (encoder == nullptr) encoder = new JpegEncoder(quality);

    constexpr size_t kUntouched = 0xC0FFEE;
    size_t length = kUntouched;
    const bool ok = encoder->EncodeJpeg(pixels.get(), out.get(), capacity, width, height, length);
    if (!valid) FUZZ_CHECK(!ok);
    if (!ok) {
        FUZZ_CHECK(length == kUntouched);
        return 0;
    }
    FUZZ_CHECK(length >= JpegEncoder::kHeaderLength + 2 && length <= capacity);
    FUZZ_CHECK(out[0] == 0xFF && out[1] == 0xD8);
    FUZZ_CHECK(out[length - 2] == 0xFF && out[length - 1] == 0xD9);

    // The scalar path is the reference of the faster one: the same bytes.
    if (JpegEncoder::FastestPath() != JpegEncoder::Path::kScalar) {
        std::unique_ptr<uint8_t[]> reference(new uint8_t[capacity]);
        size_t referenceLength = kUntouched;
        FUZZ_CHECK(encoder->EncodeJpegWith(JpegEncoder::Path::kScalar, pixels.get(),
                                           reference.get(), capacity, width, height,
                                           referenceLength));
        FUZZ_CHECK(referenceLength == length &&
                   std::memcmp(reference.get(), out.get(), length) == 0);
    }
    return 0;
}

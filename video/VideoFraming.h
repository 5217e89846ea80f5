#pragma once

#include <cstddef>
#include <cstdint>

// Fixed values shared with the servers' framing. Changing any of them breaks every server.
namespace framing {

constexpr uint8_t kScrambleByte =
    0x6B;  // XORed over the 16 bytes after the prefix and over trailer text
constexpr uint32_t kTagMask = 0x3C5A7E91u;  // XORed over the text trailer's tags
constexpr uint32_t kPrefixSize = 5;
constexpr uint32_t kScrambledBytes = 16;
constexpr uint32_t kScrambleAbove = 24;  // frames this long or shorter are not scrambled
constexpr uint32_t kChecksumSize = 4;
constexpr uint32_t kShortestChecked = 12;  // checksummed frames this long or shorter are rejected
constexpr uint32_t kAuthBlockSize = 1168;
constexpr uint32_t kAuthAbove = 2192;
constexpr uint32_t kAuthTags[4] = {220, 211, 111, 220};
constexpr uint32_t kBlockTags[4] = {101, 202, 303, 404};  // text trailer (masked) and flip block
constexpr int32_t kTextLimit = 40960;
constexpr uint32_t kFlipTagBytes[4] = {21, 32, 43, 54};
constexpr uint32_t kChainEnd[4] = {142, 153, 164, 175};
constexpr uint32_t kChainTagSize = 16;
constexpr uint32_t kChainExtra = 70;
constexpr uint32_t kChainLongest = 3520;  // payload limit of the 123/456/789/100 trailer
constexpr uint32_t kChainAbove = 32;

constexpr size_t kMaskAreaSize = 10240;
constexpr size_t kMaskHeaderSize = 32;
constexpr size_t kMaskCountOffset = 8;
constexpr size_t kMaskRectSize = 16;
constexpr size_t kMaxMaskRects = (kMaskAreaSize - kMaskHeaderSize) / kMaskRectSize;
static_assert(kMaxMaskRects == 638);

}  // namespace framing

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testmedia {

// The servers' framing around one MPEG-4 frame, written the way the servers write it.
// Kept apart from the viewer's reader on purpose: a misreading must not hide on both sides.

constexpr uint8_t kScrambleByte = 0x6B;     // same value as the viewer's
constexpr uint32_t kTagMask = 0x3C5A7E91u;  // same value as the viewer's
constexpr size_t kAuthBlockSize = 1168;

enum class Prefix {
    None,     // kind B: no prefix, trailing checksum or flip trailer, optional trailer chain
    Ext0,     // 0 1 2 3 4: checksummed, switches the viewer to the extended VOL header
    Ten,      // 10 11 12 13 and one free byte: checksummed
    Fifteen,  // 15 16 17 18 19: checksummed
    Five,     // 5 6 7 8 9: no checksum
};

struct MaskRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels, right and bottom exclusive
};

// One trailer of the kind B chain: [70 filler bytes if the tag calls for them] payload,
// payload size, 16-byte tag.
struct ChainTrailer {
    uint32_t tag[4] = {1000, 1001, 1002, 1003};
    std::vector<uint8_t> payload;
    bool extra70 = false;
};

struct Wrap {
    Prefix prefix = Prefix::None;
    uint8_t fifthByte = 14;    // Prefix::Ten only
    bool badChecksum = false;  // store a wrong sum (checksummed kinds)

    // Kind A only.
    bool authBlock = false;
    bool textTrailer = false;
    std::string text = "CAM 1";
    std::vector<MaskRect> textMasks;

    // Kind B only. The flip trailer replaces the checksum; its masks are sent as coded
    // (the viewer mirrors them against the picture height).
    bool flipTrailer = false;
    std::vector<MaskRect> flipMasks;
    uint32_t flipInnerGap = 8;        // bytes between the inner offset word and the mask length
    std::vector<ChainTrailer> chain;  // when non-empty the chain end marker is appended
};

// The 32-bit sum over bytes 0, 8, 16, ... that lie below (length - 8).
[[nodiscard]] uint32_t FrameSum(std::span<const uint8_t> bytes);

// A privacy mask block: 32-byte header (count at offset 8) and the rectangles.
[[nodiscard]] std::vector<uint8_t> MaskBlock(const std::vector<MaskRect>& rects);

// Wraps one raw MPEG-4 frame. Frames for Prefix::Ext0, and kind B frames with a good
// checksum, must carry the extended VOL header (see ExtendedVol.h) when they carry a VOL.
[[nodiscard]] std::vector<uint8_t> WrapFrame(std::span<const uint8_t> raw, const Wrap& wrap);

void PutLe32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace testmedia

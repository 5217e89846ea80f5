/*
 * Puts server framing around one raw MPEG-4 frame and returns the result as a new byte vector.
 * WrapFrame chooses between two layouts by prefix. Without one, the raw bytes are followed by a
 * checksum or flip trailer and then the chain. With one, the prefix, raw bytes and optional blocks
 * are joined first, and scrambling and summing come last. The text and flip trailers are built in
 * a block of their own so that their size can be written behind them.
 */
#include "sim/media/FrameWrapper.h"

namespace testmedia {

namespace {

constexpr size_t kPrefixSize = 5;
constexpr size_t kScrambled = 16;
// WrapFrame scrambles only above this length, so the scrambled range, bytes 5 to 20, is then
// present in full.
constexpr size_t kScrambleAbove = 24;

void PutTag(std::vector<uint8_t>& out, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    PutLe32(out, a);
    PutLe32(out, b);
    PutLe32(out, c);
    PutLe32(out, d);
}

// XORs in place and leaves the prefix readable; a second call would restore the bytes.
void Scramble(std::vector<uint8_t>& f)
{
    for (size_t i = kPrefixSize; i < kPrefixSize + kScrambled && i < f.size(); ++i)
        f[i] ^= kScrambleByte;
}

// The size word comes last and does not count itself, so the block's start can be found by
// stepping back from it. The text "CAM 1" without masks gives 16 + 4 + 5 + 4 + 32 + 4 = 65.
void AppendTextTrailer(std::vector<uint8_t>& f, const Wrap& w)
{
    std::vector<uint8_t> block;
    PutTag(block, 101 ^ kTagMask, 202 ^ kTagMask, 303 ^ kTagMask, 404 ^ kTagMask);
    PutLe32(block, static_cast<uint32_t>(w.text.size()));
    for (char c : w.text) block.push_back(static_cast<uint8_t>(c) ^ kScrambleByte);
    const std::vector<uint8_t> masks = MaskBlock(w.textMasks);
    PutLe32(block, static_cast<uint32_t>(masks.size()));
    block.insert(block.end(), masks.begin(), masks.end());
    PutLe32(block, 0);  // unused closing word
    f.insert(f.end(), block.begin(), block.end());
    PutLe32(f, static_cast<uint32_t>(block.size()));
}

// With the default gap of 8 and no masks the size word reads 68; it counts neither itself nor the
// closing tag.
void AppendFlipTrailer(std::vector<uint8_t>& f, const Wrap& w)
{
    std::vector<uint8_t> block;
    PutTag(block, 101, 202, 303, 404);
    PutLe32(block, 0);
    PutLe32(block, w.flipInnerGap);  // T: bytes skipped before the mask length
    block.insert(block.end(), w.flipInnerGap, 0x5A);
    const std::vector<uint8_t> masks = MaskBlock(w.flipMasks);
    PutLe32(block, static_cast<uint32_t>(masks.size()));
    block.insert(block.end(), masks.begin(), masks.end());
    f.insert(f.end(), block.begin(), block.end());
    PutLe32(f, static_cast<uint32_t>(block.size()));
    PutTag(f, 21, 32, 43, 54);
}

}  // namespace

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t FrameSum(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    // Adding to i instead of subtracting from the size keeps inputs shorter than 8 bytes from
    // wrapping; they sum to 0. 24 bytes sum bytes 0 and 8, and a 25th brings in byte 16.
    for (size_t i = 0; i + 8 < bytes.size(); i += 8) sum += bytes[i];
    return sum;
}

std::vector<uint8_t> MaskBlock(const std::vector<MaskRect>& rects)
{
    std::vector<uint8_t> b(32, 0);
    b[8] = static_cast<uint8_t>(rects.size());
    b[9] = static_cast<uint8_t>(rects.size() >> 8);
    for (const MaskRect& r : rects) {
        PutLe32(b, static_cast<uint32_t>(r.left));
        PutLe32(b, static_cast<uint32_t>(r.top));
        PutLe32(b, static_cast<uint32_t>(r.right));
        PutLe32(b, static_cast<uint32_t>(r.bottom));
    }
    return b;
}

std::vector<uint8_t> WrapFrame(std::span<const uint8_t> raw, const Wrap& w)
{
    std::vector<uint8_t> f;
    f.reserve(raw.size() + kAuthBlockSize + 4096);

    if (w.prefix == Prefix::None) {
        f.assign(raw.begin(), raw.end());
        if (w.flipTrailer) {
            AppendFlipTrailer(f, w);
        } else {
            const uint32_t sum = FrameSum(f) + (w.badChecksum ? 1u : 0u);
            PutLe32(f, sum);
        }
        // The chain goes on after the checksum, so the sum does not cover it.
        if (!w.chain.empty()) {
            for (const ChainTrailer& t : w.chain) {
                // The filler is left out of the payload size written below.
                if (t.extra70) f.insert(f.end(), 70, 0xA5);
                f.insert(f.end(), t.payload.begin(), t.payload.end());
                PutLe32(f, static_cast<uint32_t>(t.payload.size()));
                PutTag(f, t.tag[0], t.tag[1], t.tag[2], t.tag[3]);
            }
            PutTag(f, 142, 153, 164, 175);
        }
        return f;
    }

    static constexpr uint8_t kPrefixes[][5] = {
        {0, 1, 2, 3, 4}, {10, 11, 12, 13, 0}, {15, 16, 17, 18, 19}, {5, 6, 7, 8, 9}};
    const uint8_t* p = w.prefix == Prefix::Ext0      ? kPrefixes[0]
                       : w.prefix == Prefix::Ten     ? kPrefixes[1]
                       : w.prefix == Prefix::Fifteen ? kPrefixes[2]
                                                     : kPrefixes[3];
    for (size_t i = 0; i < kPrefixSize; ++i) f.push_back(p[i]);
    if (w.prefix == Prefix::Ten) f[4] = w.fifthByte;
    f.insert(f.end(), raw.begin(), raw.end());
    if (w.textTrailer) AppendTextTrailer(f, w);
    if (w.authBlock) {
        PutTag(f, 220, 211, 111, 220);
        for (size_t i = 16; i < kAuthBlockSize; ++i) f.push_back(static_cast<uint8_t>(i * 7));
    }

    const bool checksummed = w.prefix != Prefix::Five;
    // The 0..4 kind sums the plain bytes and is scrambled afterwards; the other checksummed
    // kinds sum the bytes as sent.
    if (w.prefix == Prefix::Ext0) {
        const uint32_t sum = FrameSum(f) + (w.badChecksum ? 1u : 0u);
        PutLe32(f, sum);
        // Here the length already includes the 4 checksum bytes, unlike in the branches below: 16
        // raw bytes make 25 and are scrambled, while the same frame under Prefix::Fifteen counts
        // 21 and stays plain.
        if (f.size() > kScrambleAbove) Scramble(f);
    } else if (checksummed) {
        if (f.size() > kScrambleAbove) Scramble(f);
        const uint32_t sum = FrameSum(f) + (w.badChecksum ? 1u : 0u);
        PutLe32(f, sum);
    } else if (f.size() > kScrambleAbove) {
        Scramble(f);
    }
    return f;
}

}  // namespace testmedia

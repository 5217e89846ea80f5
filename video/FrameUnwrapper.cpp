/*
 * Strips what surrounds one frame's bitstream, in place and mostly from the end inwards, since
 * trailers are found by tags or a size word at the frame's current end. Unwrap sorts the frame by
 * its first bytes: a known prefix leads to the checksum, unscrambling and trailer path, anything
 * else to the tag chain and flip path. Both lower length as they go and may refill the mask
 * rectangles, which then stay for later frames until another mask block comes. Unscrambling
 * changes the buffer, so a frame must pass through only once.
 */
#include "video/FrameUnwrapper.h"

#include <cstring>

using namespace framing;

namespace {

// Built from single bytes, so p needs no alignment: bytes 0x10, 0x27, 0, 0 give 10000.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads 16 bytes, which the caller must know to lie inside the frame. The mask is applied to the
// stored words, so the tags are passed in plain form either way.
bool TagsAt(const uint8_t* p, const uint32_t (&tags)[4], uint32_t mask = 0)
{
    for (int i = 0; i < 4; ++i)
        if ((Le32(p + 4 * i) ^ mask) != tags[i]) return false;
    return true;
}

enum class Kind { B, Ext0, Ten, Fifteen, Five };

// A frame shorter than the prefix counts as B, the kind that has none. run(15, 5) matches the
// bytes 15, 16, 17, 18, 19.
Kind Classify(const uint8_t* f, uint32_t length)
{
    if (length < kPrefixSize) return Kind::B;
    auto run = [&](uint8_t first, int count) {
        for (int i = 0; i < count; ++i)
            if (f[i] != first + i) return false;
        return true;
    };
    if (run(10, 4)) return Kind::Ten;  // only four bytes compared; five are skipped
    if (run(0, 5)) return Kind::Ext0;
    if (run(15, 5)) return Kind::Fifteen;
    if (run(5, 5)) return Kind::Five;
    return Kind::B;
}

// XOR is its own inverse, so a second call would scramble the bytes again. The length is not
// checked here; callers compare it with kScrambleAbove first.
void Unscramble(uint8_t* f)
{
    for (uint32_t i = kPrefixSize; i < kPrefixSize + kScrambledBytes; ++i) f[i] ^= kScrambleByte;
}

}  // namespace

void FrameUnwrapper::Begin()
{
    m_bExtendedVol = false;
    m_bFlip = false;
}

// Adds up every eighth byte and compares the total with the word at the end. With 20 bytes left
// after that word is cut, bytes 0 and 8 are summed; 16 is not, as 24 is past the end. The length
// is lowered even when the sums differ.
bool FrameUnwrapper::Checksum(const uint8_t* f, uint32_t& length)
{
    m_nStoredSum = Le32(f + length - kChecksumSize);
    length -= kChecksumSize;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 8 < length; i += 8) sum += f[i];
    m_nLastSum = sum;
    return sum == m_nStoredSum;
}

// Callers keep bytes within kMaskAreaSize. A block too short to hold the count word leaves no
// masks, so an empty block clears the earlier ones.
void FrameUnwrapper::TakeMasks(const uint8_t* block, uint32_t bytes)
{
    std::memcpy(m_MaskArea, block, bytes);
    m_nMaskBytes = bytes;
    // Only rectangles that arrived in this block count; the rest of the area is old data.
    size_t count = 0;
    if (bytes >= kMaskCountOffset + 4) {
        const int32_t n = static_cast<int32_t>(Le32(m_MaskArea + kMaskCountOffset));
        // Whole rectangles only: room for two and a half gives 2, whatever larger count the block
        // claims.
        const size_t fit = bytes > kMaskHeaderSize ? (bytes - kMaskHeaderSize) / kMaskRectSize : 0;
        count = n > 0 ? static_cast<size_t>(n) : 0;
        if (count > fit) count = fit;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = m_MaskArea + kMaskHeaderSize + i * kMaskRectSize;
        m_Masks[i].m_nLeft = static_cast<int32_t>(Le32(r));
        m_Masks[i].m_nTop = static_cast<int32_t>(Le32(r + 4));
        m_Masks[i].m_nRight = static_cast<int32_t>(Le32(r + 8));
        m_Masks[i].m_nBottom = static_cast<int32_t>(Le32(r + 12));
    }
    m_nMaskCount = count;
}

// Text trailer: block, then its 32-bit size S. Block: four masked tags, text length L,
// L scrambled text bytes, mask length M, M bytes of mask block, one unused word.
void FrameUnwrapper::TakeTextTrailer(uint8_t* f, uint32_t& length)
{
    const uint32_t s = Le32(f + length - 4);
    // The whole block must lie inside the frame and hold at least its tags.
    if (s == 0 || static_cast<uint64_t>(s) + 4 > length || s < 16) return;
    const uint8_t* block = f + length - 4 - s;
    if (!TagsAt(block, kBlockTags, kTagMask)) return;

    // Only the first three blocks taken are parsed for masks; later ones are just cut off, and the
    // masks stay as they were.
    if (m_nTextParseCount < 3) {
        // A text length or mask length that runs past the block is treated like a block
        // whose tags do not match: nothing is taken or removed.
        if (s < 20) return;
        const int32_t textLength = static_cast<int32_t>(Le32(block + 16));
        uint64_t at = 16;
        // With a text length of 10 the mask length is read at 30 and the mask block starts at 34.
        // A text length out of range leaves at on 16, so that same word is then read as the mask
        // length.
        if (textLength >= 0 && textLength < kTextLimit) at = 20 + static_cast<uint64_t>(textLength);
        if (at + 4 > s) return;
        const int32_t maskLength = static_cast<int32_t>(Le32(block + at));
        if (maskLength >= 0 && static_cast<size_t>(maskLength) < kMaskAreaSize) {
            if (at + 4 + static_cast<uint64_t>(maskLength) > s) return;
            TakeMasks(block + at + 4, static_cast<uint32_t>(maskLength));
        }
        ++m_nTextParseCount;
    }
    if (length > static_cast<uint64_t>(s) + 4) length -= s + 4;
}

// The prefix stays counted in length until the end, so all trailer offsets are taken from the
// frame's first byte. For Ext0 the checksum covers the unscrambled bytes, for Ten and Fifteen the
// scrambled ones, hence the different order; Five carries no checksum.
int FrameUnwrapper::UnwrapKindA(uint8_t* f, uint32_t& length, uint32_t& start)
{
    const Kind kind = Classify(f, length);
    if (kind == Kind::Ext0) {
        m_bExtendedVol = true;  // even when the checksum fails below
        if (length > kScrambleAbove) Unscramble(f);
    }
    if (kind != Kind::Five) {
        if (length <= kShortestChecked) return -1;
        if (!Checksum(f, length)) return -1;
        if (kind != Kind::Ext0 && length > kScrambleAbove) Unscramble(f);
    } else if (length > kScrambleAbove) {
        Unscramble(f);
    }

    // The authentication block lies outside the text trailer, so it must go first for the
    // trailer's size word to be at the end.
    if (length > kAuthAbove && TagsAt(f + length - kAuthBlockSize, kAuthTags))
        length -= kAuthBlockSize;
    if (length > 4) TakeTextTrailer(f, length);

    // A trailer reaching into the prefix leaves no bitstream.
    if (length < kPrefixSize) return -1;
    length -= kPrefixSize;
    start = kPrefixSize;
    return 0;
}

// Each round removes one link: its payload of s bytes, the size word, the tags and, for some tags,
// kChainExtra bytes. Unknown tags end the chain without rejecting the frame.
void FrameUnwrapper::PeelChain(const uint8_t* f, uint32_t& length)
{
    bool removed = true;
    while (removed && length > kChainAbove) {
        removed = false;
        const uint8_t* tag = f + length - kChainTagSize;
        const uint64_t s = Le32(tag - 4);
        // In 64 bits, so a huge size word cannot wrap round to a small cut.
        uint64_t cut = s + kChainTagSize + 4;
        if (TagsAt(tag, {123, 456, 789, 100})) {
            if (s < 1 || s > kChainLongest) break;
        } else if (TagsAt(tag, {1000, 1001, 1002, 1003})) {
            // no extra bytes
        } else if (TagsAt(tag, {111, 222, 333, 444}) || TagsAt(tag, kChainEnd) ||
                   TagsAt(tag, {555, 666, 777, 888}) || TagsAt(tag, {455, 566, 677, 788}) ||
                   TagsAt(tag, {9, 18, 27, 36})) {
            cut += kChainExtra;
        } else {
            break;
        }
        if (cut >= length)  // must leave at least one byte
            break;
        length -= static_cast<uint32_t>(cut);
        removed = true;
    }
}

int FrameUnwrapper::UnwrapKindB(uint8_t* f, uint32_t& length, int pictureHeight)
{
    if (length >= kChainTagSize && TagsAt(f + length - kChainTagSize, kChainEnd)) {
        length -= kChainTagSize;
        PeelChain(f, length);
    }

    const uint8_t* end = f + length;
    if (length >= 16 && end[-16] == kFlipTagBytes[0] && end[-12] == kFlipTagBytes[1] &&
        end[-8] == kFlipTagBytes[2] && end[-4] == kFlipTagBytes[3]) {
        // Set on the tag bytes alone: a block that fails the tests below still turns the flip on
        // until Begin.
        m_bFlip = true;
        if (length < 20) return 0;
        const uint64_t s = Le32(end - 20);
        // Block: tags, one word, inner offset T, T bytes, mask length M, M bytes.
        if (s + 20 > length || s < 28) return 0;
        const uint8_t* block = end - 20 - s;
        if (!TagsAt(block, kBlockTags)) return 0;
        const uint64_t t = Le32(block + 20);
        if (t + 28 > s) return 0;
        const uint64_t m = Le32(block + t + 24);
        if (m > kMaskAreaSize) return -1;
        if (t + 28 + m > s) return 0;
        TakeMasks(block + t + 28, static_cast<uint32_t>(m));
        length -= static_cast<uint32_t>(s + 16);
        for (size_t i = 0; i < m_nMaskCount; ++i) {
            MaskRect& r = m_Masks[i];
            // Turns the rectangle over within the picture: at height 240, rows 10 to 50 become 190
            // to 230. This runs only on rectangles TakeMasks has just refilled; a second pass
            // would turn them back.
            const int64_t top = static_cast<int64_t>(pictureHeight) - r.m_nBottom;
            const int64_t bottom = static_cast<int64_t>(pictureHeight) - r.m_nTop;
            r.m_nTop = static_cast<int32_t>(top);
            r.m_nBottom = static_cast<int32_t>(bottom);
        }
        return 0;
    }

    if (length <= kShortestChecked) return -1;
    // A mismatch does not reject the frame here; a match switches on extended VOL mode for the
    // following frames too.
    if (Checksum(f, length)) m_bExtendedVol = true;
    return 0;
}

int FrameUnwrapper::Unwrap(uint8_t* frame, uint32_t& length, int pictureHeight, uint32_t& start)
{
    start = 0;
    if (frame == nullptr) return -1;
    if (Classify(frame, length) != Kind::B) return UnwrapKindA(frame, length, start);
    return UnwrapKindB(frame, length, pictureHeight);
}

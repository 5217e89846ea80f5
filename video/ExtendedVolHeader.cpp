#include "video/ExtendedVolHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kExtraBits = 40;
constexpr uint32_t kExtraBytes = kExtraBits / 8;

// MSB-first bit cursor bounded by the bytes that arrived.
class BitCursor {
public:
    BitCursor(const uint8_t* data, uint32_t length, uint32_t byteOffset)
        : m_pData(data),
          m_nBits(static_cast<uint64_t>(length) * 8),
          m_nAt(static_cast<uint64_t>(byteOffset) * 8)
    {
    }

    uint32_t Read(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (m_nAt >= m_nBits) {
                m_bOverrun = true;
                return 0;
            }
            const uint8_t byte = m_pData[m_nAt >> 3];
            v = (v << 1) | ((byte >> (7 - (m_nAt & 7))) & 1u);
            ++m_nAt;
        }
        return v;
    }
    void Skip(int count) { (void)Read(count); }
    [[nodiscard]] uint64_t At() const { return m_nAt; }
    [[nodiscard]] bool Overrun() const { return m_bOverrun; }

private:
    const uint8_t* m_pData;
    uint64_t m_nBits;
    uint64_t m_nAt;
    bool m_bOverrun = false;
};

constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kExtendedPar = 15;

struct VolFields {
    int width = 0;
    int height = 0;
    uint32_t verid = 1;
};

// Bit position right after the marker following video_object_layer_height, or -1 when the
// header is not rectangular or ends early. ISO/IEC 14496-2 6.2.3, video_object_layer().
int64_t FindCut(BitCursor& c, VolFields* fields = nullptr)
{
    c.Skip(1);  // random_accessible_vol
    c.Skip(8);  // video_object_type_indication
    uint32_t verid = 1;
    if (c.Read(1)) {  // is_object_layer_identifier
        verid = c.Read(4);
        c.Skip(3);  // video_object_layer_priority
    }
    if (c.Read(4) == kExtendedPar) {
        c.Skip(8);  // par_width
        c.Skip(8);  // par_height
    }
    if (c.Read(1)) {      // vol_control_parameters
        c.Skip(2);        // chroma_format
        c.Skip(1);        // low_delay
        if (c.Read(1)) {  // vbv_parameters: bit rate, buffer size, occupancy with markers
            c.Skip(15 + 1 + 15 + 1);
            c.Skip(15 + 1 + 3);
            c.Skip(11 + 1 + 15 + 1);
        }
    }
    const uint32_t shape = c.Read(2);
    if (shape == kShapeGrayscale && verid != 1) c.Skip(4);  // video_object_layer_shape_extension
    c.Skip(1);                                              // marker
    const uint32_t resolution = c.Read(16);
    c.Skip(1);        // marker
    if (c.Read(1)) {  // fixed_vop_rate
        // fixed_vop_time_increment takes as many bits as resolution - 1 needs, at least one.
        int bits = 1;
        while (bits < 16 && resolution > (1u << bits)) ++bits;
        c.Skip(bits);
    }
    if (shape != kShapeRectangular) return -1;
    c.Skip(1);  // marker
    const uint32_t width = c.Read(13);
    c.Skip(1);  // marker
    const uint32_t height = c.Read(13);
    c.Skip(1);  // marker
    if (c.Overrun()) return -1;
    if (fields != nullptr) {
        fields->width = static_cast<int>(width);
        fields->height = static_cast<int>(height);
        fields->verid = verid;
    }
    return static_cast<int64_t>(c.At());
}

bool IsStartCode(const uint8_t* bs, uint32_t i)
{
    return bs[i] == 0 && bs[i + 1] == 0 && bs[i + 2] == 1;
}

bool IsVolStart(const uint8_t* bs, uint32_t i)
{
    // video_object_layer_start_code: 00 00 01 20 .. 2F
    return IsStartCode(bs, i) && (bs[i + 3] & 0xF0) == 0x20;
}

constexpr uint8_t kVopStart = 0xB6;
// Headers whose fields the decoder reads before it looks for the next start code, with the
// most bytes those fields take after the start code.
struct FieldsAfter {
    uint8_t code;
    uint32_t bytes;
};
constexpr FieldsAfter kHeaderFields[] = {
    {0xB0, 1},  // visual object sequence: profile_and_level_indication
    {0xB3, 3},  // group of VOPs: time code, closed_gov, broken_link (20 bits)
    {0xB5, 6},  // visual object: identifier, type, video signal type (42 bits at most)
};

constexpr uint32_t kSpriteStatic = 1;
constexpr uint32_t kSpriteGmc = 2;
constexpr uint32_t kLeastQuantPrecision = 3;
constexpr uint32_t kMostQuantPrecision = 9;

// The fields after the marker that follows the height, up to quant_precision: false when
// that is outside the 3 .. 9 the standard allows (with quant_precision 0 and an interlaced
// layer the library reads far outside its tables).
bool QuantPrecisionLegal(BitCursor& c, uint32_t verid)
{
    c.Skip(1);  // interlaced
    c.Skip(1);  // obmc_disable
    const uint32_t sprite = c.Read(verid == 1 ? 1 : 2);
    if (sprite == kSpriteStatic || sprite == kSpriteGmc) {
        if (sprite != kSpriteGmc)
            c.Skip(4 * (13 + 1));  // sprite width, height, left and top, each with a marker
        c.Skip(6);                 // no_of_sprite_warping_points
        c.Skip(2);                 // sprite_warping_accuracy
        c.Skip(1);                 // sprite_brightness_change
        if (sprite != kSpriteGmc) c.Skip(1);  // low_latency_sprite_enable
    }
    if (c.Read(1) == 0)  // not_8_bit
        return true;
    const uint32_t precision = c.Read(4);
    return c.Overrun() || (precision >= kLeastQuantPrecision && precision <= kMostQuantPrecision);
}

}  // namespace

VolScan ScanVolHeaders(const uint8_t* bs, uint32_t length, bool toFirstPicture)
{
    VolScan scan;
    if (bs == nullptr) return scan;
    uint64_t hiddenUntil = 0;  // start codes before this lie in a header's fields
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (!IsStartCode(bs, i)) continue;
        if (toFirstPicture) {
            if (bs[i + 3] == kVopStart && i >= hiddenUntil) break;
            for (const FieldsAfter& h : kHeaderFields)
                if (bs[i + 3] == h.code)
                    hiddenUntil = std::max<uint64_t>(hiddenUntil, uint64_t{i} + 4 + h.bytes);
        }
        if (!IsVolStart(bs, i)) continue;
        BitCursor c(bs, length, i + 4);
        VolFields fields;
        if (FindCut(c, &fields) < 0) continue;
        scan.m_nLargestArea = std::max(scan.m_nLargestArea, int64_t{fields.width} * fields.height);
        if (!QuantPrecisionLegal(c, fields.verid)) scan.m_bRefused = true;
    }
    return scan;
}

uint32_t StripExtendedVol(uint8_t* bs, uint32_t length)
{
    if (bs == nullptr) return length;
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (!IsVolStart(bs, i)) continue;
        BitCursor c(bs, length, i + 4);
        const int64_t cut = FindCut(c);
        if (cut < 0) continue;
        const uint32_t byte = static_cast<uint32_t>(cut >> 3);
        const int keep = static_cast<int>(cut & 7);
        // The merged byte needs the byte 5 further on.
        if (static_cast<uint64_t>(byte) + kExtraBytes >= length) continue;
        const uint8_t high = keep == 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - keep));
        bs[byte] = static_cast<uint8_t>((bs[byte] & high) | (bs[byte + kExtraBytes] & ~high));
        std::memmove(bs + byte + 1, bs + byte + 1 + kExtraBytes, length - (byte + 1 + kExtraBytes));
        length -= kExtraBytes;
        i = byte;
    }
    return length;
}

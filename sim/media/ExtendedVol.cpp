#include "sim/media/ExtendedVol.h"

namespace testmedia {

namespace {

// Reads bits most significant first; reading past the end sets the failure flag.
class Bits {
public:
    Bits(const std::vector<uint8_t>& b, size_t bytePos) : m_Data(b), m_nPos(bytePos * 8) {}

    uint32_t Take(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (m_nPos >= m_Data.size() * 8) {
                m_bFailed = true;
                return 0;
            }
            v = (v << 1) | ((m_Data[m_nPos / 8] >> (7 - m_nPos % 8)) & 1u);
            ++m_nPos;
        }
        return v;
    }
    [[nodiscard]] size_t Pos() const { return m_nPos; }
    [[nodiscard]] bool Failed() const { return m_bFailed; }

private:
    const std::vector<uint8_t>& m_Data;
    size_t m_nPos;
    bool m_bFailed = false;
};

// Bit position just after the marker that follows video_object_layer_height, or 0 when
// the layer is not rectangular (ISO/IEC 14496-2 6.2.3). The reader starts after the
// 32-bit start code.
size_t CutPoint(Bits& r)
{
    r.Take(1);  // random_accessible_vol
    r.Take(8);  // video_object_type_indication
    int verid = 1;
    if (r.Take(1)) {
        verid = static_cast<int>(r.Take(4));
        r.Take(3);
    }
    if (r.Take(4) == 15) {  // extended pixel aspect ratio
        r.Take(8);
        r.Take(8);
    }
    if (r.Take(1)) {  // vol_control_parameters
        r.Take(2);
        r.Take(1);
        if (r.Take(1)) {  // vbv_parameters
            r.Take(16);
            r.Take(16);
            r.Take(16);
            r.Take(3);
            r.Take(12);
            r.Take(16);
        }
    }
    const uint32_t shape = r.Take(2);
    if (shape == 3 && verid != 1) r.Take(4);
    r.Take(1);
    const uint32_t resolution = r.Take(16);
    r.Take(1);
    if (r.Take(1)) {  // fixed_vop_rate
        int bits = 1;
        while (resolution > 0 && (1u << bits) < resolution) ++bits;
        r.Take(bits);
    }
    if (shape != 0) return 0;
    r.Take(1);
    r.Take(13);
    r.Take(1);
    r.Take(13);
    r.Take(1);
    return r.Failed() ? 0 : r.Pos();
}

void InsertBits(std::vector<uint8_t>& f, size_t bitPos, uint64_t value40)
{
    std::vector<uint8_t> out(f.size() + 5, 0);
    auto get = [&](size_t i) { return (f[i / 8] >> (7 - i % 8)) & 1u; };
    auto put = [&](size_t i, unsigned b) {
        out[i / 8] = static_cast<uint8_t>(out[i / 8] | (b << (7 - i % 8)));
    };
    const size_t total = f.size() * 8;
    for (size_t i = 0; i < bitPos; ++i) put(i, get(i));
    for (int k = 0; k < 40; ++k)
        put(bitPos + static_cast<size_t>(k), static_cast<unsigned>((value40 >> (39 - k)) & 1));
    for (size_t i = bitPos; i < total; ++i) put(i + 40, get(i));
    f.swap(out);
}

void PutBits(std::vector<uint8_t>& f, size_t bitPos, int count, uint32_t value)
{
    for (int k = 0; k < count; ++k) {
        const size_t i = bitPos + static_cast<size_t>(k);
        const auto bit = static_cast<uint8_t>(1u << (7 - i % 8));
        if ((value >> (count - 1 - k)) & 1u)
            f[i / 8] = static_cast<uint8_t>(f[i / 8] | bit);
        else
            f[i / 8] = static_cast<uint8_t>(f[i / 8] & ~bit);
    }
}

bool IsVolStart(const std::vector<uint8_t>& f, size_t i)
{
    return f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && (f[i + 3] & 0xF0) == 0x20;
}

// Calls change(cut, i) for every rectangular VOL header of the frame, i being the byte of
// its start code and cut the bit just after the marker that follows the height; change
// returns the byte to go on from. The number of headers, or -1 for one too short to parse.
template <class Change>
int ForEachVol(std::vector<uint8_t>& frame, Change change)
{
    int count = 0;
    for (size_t i = 0; i + 4 <= frame.size(); ++i) {
        if (!IsVolStart(frame, i)) continue;
        Bits r(frame, i + 4);
        const size_t cut = CutPoint(r);
        if (r.Failed()) return -1;
        if (cut == 0) continue;
        i = change(cut, i);
        ++count;
    }
    return count;
}

}  // namespace

int SetVolSize(std::vector<uint8_t>& frame, int width, int height)
{
    if (width < 0 || width > 8191 || height < 0 || height > 8191) return -1;
    return ForEachVol(frame, [&](size_t cut, size_t i) {
        // The cut follows: marker, width (13), marker, height (13), marker.
        PutBits(frame, cut - 28, 13, static_cast<uint32_t>(width));
        PutBits(frame, cut - 14, 13, static_cast<uint32_t>(height));
        return i;
    });
}

int AddExtendedVol(std::vector<uint8_t>& frame, uint32_t word, uint8_t last)
{
    const uint64_t value = (static_cast<uint64_t>(word) << 8) | last;
    return ForEachVol(frame, [&](size_t cut, size_t) {
        InsertBits(frame, cut, value);
        return cut / 8 + 5;
    });
}

}  // namespace testmedia

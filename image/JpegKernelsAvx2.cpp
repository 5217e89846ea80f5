#include "image/JpegKernels.h"

#include "image/JpegTables.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

// Only these functions use AVX2; the rest of the program runs on any x86-64.
// With the bit manipulation sets that nearly every AVX2 processor has (checked too).
#define ORVELA_AVX2 __attribute__((target("avx2,bmi,bmi2")))

namespace jpeg {

bool Avx2Available()
{
    static const bool available = __builtin_cpu_supports("avx2") != 0 &&
                                  __builtin_cpu_supports("bmi") != 0 &&
                                  __builtin_cpu_supports("bmi2") != 0;
    return available;
}

namespace {

// Blue, green and red of eight pixels as 32-bit lanes: the low half holds pixels 0 ... 3
// from p, the high half pixels 4 ... 7 from p + 12; reads 28 bytes.
struct Channels {
    __m256i b, g, r;
};

ORVELA_AVX2 inline Channels LoadEight(const std::uint8_t* p)
{
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    // Index -1 clears a byte: each channel byte lands zero-extended in its 32-bit lane.
    const __m256i pickB =
        _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                         3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i pickG =
        _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1,
                         4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i pickR =
        _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1,
                         5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    return {_mm256_shuffle_epi8(bytes, pickB), _mm256_shuffle_epi8(bytes, pickG),
            _mm256_shuffle_epi8(bytes, pickR)};
}

// ((kr * r + kg * g + kb * b + offset) >> 16) - 128, as the table sums give it.
ORVELA_AVX2 inline __m256i Weigh(const Channels& c, const ColourWeights& w)
{
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c.r, _mm256_set1_epi32(w.r)),
                                          _mm256_mullo_epi32(c.g, _mm256_set1_epi32(w.g))),
                         _mm256_add_epi32(_mm256_mullo_epi32(c.b, _mm256_set1_epi32(w.b)),
                                          _mm256_set1_epi32(w.offset)));
    return _mm256_sub_epi32(_mm256_srai_epi32(sum, 16), _mm256_set1_epi32(128));
}

// Lanes 0, 2, 4, 6 of a, then those of b.
ORVELA_AVX2 inline __m256i EvenLanes(__m256i a, __m256i b)
{
    const __m256 even =
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
}

// Two blocks side by side, one in each 128-bit half, 16-bit lanes: every value of the
// scalar DCT of 8-bit samples stays within 12893 in magnitude, and every input of a
// multiplication within 10260, so 16 bits hold them all and the products below are exact.

// Transposes the 8 x 8 block in each half.
ORVELA_AVX2 inline void Transpose(__m256i* v)
{
    const __m256i t0 = _mm256_unpacklo_epi16(v[0], v[1]);
    const __m256i t1 = _mm256_unpackhi_epi16(v[0], v[1]);
    const __m256i t2 = _mm256_unpacklo_epi16(v[2], v[3]);
    const __m256i t3 = _mm256_unpackhi_epi16(v[2], v[3]);
    const __m256i t4 = _mm256_unpacklo_epi16(v[4], v[5]);
    const __m256i t5 = _mm256_unpackhi_epi16(v[4], v[5]);
    const __m256i t6 = _mm256_unpacklo_epi16(v[6], v[7]);
    const __m256i t7 = _mm256_unpackhi_epi16(v[6], v[7]);
    const __m256i u0 = _mm256_unpacklo_epi32(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi32(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi32(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi32(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi32(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi32(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi32(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi32(t5, t7);
    v[0] = _mm256_unpacklo_epi64(u0, u4);
    v[1] = _mm256_unpackhi_epi64(u0, u4);
    v[2] = _mm256_unpacklo_epi64(u1, u5);
    v[3] = _mm256_unpackhi_epi64(u1, u5);
    v[4] = _mm256_unpacklo_epi64(u2, u6);
    v[5] = _mm256_unpackhi_epi64(u2, u6);
    v[6] = _mm256_unpacklo_epi64(u3, u7);
    v[7] = _mm256_unpackhi_epi64(u3, u7);
}

// (v * c) >> 8 without rounding for c below 256: the high half of (2 v) (128 c).
ORVELA_AVX2 inline __m256i Multiply(__m256i v, std::int16_t c)
{
    return _mm256_mulhi_epi16(_mm256_slli_epi16(v, 1),
                              _mm256_set1_epi16(static_cast<std::int16_t>(c << 7)));
}

// The one-dimensional AAN pass of the scalar DCT over eight vectors, lane by lane.
ORVELA_AVX2 inline void Aan8(__m256i* d)
{
    const __m256i tmp0 = _mm256_add_epi16(d[0], d[7]);
    const __m256i tmp7 = _mm256_sub_epi16(d[0], d[7]);
    const __m256i tmp1 = _mm256_add_epi16(d[1], d[6]);
    const __m256i tmp6 = _mm256_sub_epi16(d[1], d[6]);
    const __m256i tmp2 = _mm256_add_epi16(d[2], d[5]);
    const __m256i tmp5 = _mm256_sub_epi16(d[2], d[5]);
    const __m256i tmp3 = _mm256_add_epi16(d[3], d[4]);
    const __m256i tmp4 = _mm256_sub_epi16(d[3], d[4]);

    const __m256i tmp10 = _mm256_add_epi16(tmp0, tmp3);
    const __m256i tmp13 = _mm256_sub_epi16(tmp0, tmp3);
    const __m256i tmp11 = _mm256_add_epi16(tmp1, tmp2);
    const __m256i tmp12 = _mm256_sub_epi16(tmp1, tmp2);
    d[0] = _mm256_add_epi16(tmp10, tmp11);
    d[4] = _mm256_sub_epi16(tmp10, tmp11);
    const __m256i z1 = Multiply(_mm256_add_epi16(tmp12, tmp13), kAanFix0_707106781);
    d[2] = _mm256_add_epi16(tmp13, z1);
    d[6] = _mm256_sub_epi16(tmp13, z1);

    const __m256i o10 = _mm256_add_epi16(tmp4, tmp5);
    const __m256i o11 = _mm256_add_epi16(tmp5, tmp6);
    const __m256i o12 = _mm256_add_epi16(tmp6, tmp7);
    const __m256i z5 = Multiply(_mm256_sub_epi16(o10, o12), kAanFix0_382683433);
    const __m256i z2 = _mm256_add_epi16(Multiply(o10, kAanFix0_541196100), z5);
    // (334 v) >> 8 = v + (78 v) >> 8, since 256 v has no bits below the shift.
    const __m256i z4 =
        _mm256_add_epi16(_mm256_add_epi16(o12, Multiply(o12, kAanFix1_306562965 - 256)), z5);
    const __m256i z3 = Multiply(o11, kAanFix0_707106781);
    const __m256i z11 = _mm256_add_epi16(tmp7, z3);
    const __m256i z13 = _mm256_sub_epi16(tmp7, z3);
    d[5] = _mm256_add_epi16(z13, z2);
    d[3] = _mm256_sub_epi16(z13, z2);
    d[1] = _mm256_add_epi16(z11, z4);
    d[7] = _mm256_sub_epi16(z11, z4);
}

// Eight 32-bit lanes a, then eight b, as 16-bit lanes a | b (values fit).
ORVELA_AVX2 inline __m256i PackPair(__m256i a, __m256i b)
{
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

// Converts macro block (mbx, mby) into three pairs of 8 x 8 blocks of samples centred on
// zero, row r of a pair's two blocks in row r: the top Y blocks, the bottom Y blocks, and
// Cb with Cr, taken from the top-left pixel of each 2 x 2 group. Past the right edge a row
// repeats its last pixel, past the bottom the last row repeats.
using Pair = __m256i[8];

ORVELA_AVX2 inline void ConvertMacroBlock(const std::uint8_t* pPixels, std::size_t nStride,
                                          int nWidth, int nHeight, int mbx, int mby, Pair* pairs)
{
    // Four loads of 16 bytes cover a row of the block and 4 bytes more. A block with
    // picture to its right can read them in place: a row holds at least the next pixel and
    // is padded to 4 bytes. The last block of a row is copied out with its repeats.
    const bool inPlace = (mbx + 1) * 16 < nWidth;
    alignas(32) std::uint8_t edge[64] = {};
    for (int y = 0; y < 16; ++y) {
        const int pictureRow = std::min(mby * 16 + y, nHeight - 1);
        // Memory holds the picture bottom-up.
        const std::uint8_t* row =
            pPixels + static_cast<std::size_t>(nHeight - 1 - pictureRow) * nStride;
        const std::uint8_t* p = row + static_cast<std::size_t>(mbx) * 48;
        if (!inPlace) {
            const int real = std::min(16, nWidth - mbx * 16);
            std::memcpy(edge, p, static_cast<std::size_t>(real) * 3);
            for (int x = real; x < 16; ++x) std::memcpy(edge + 3 * x, p + 3 * (real - 1), 3);
            p = edge;
        }
        const Channels left = LoadEight(p);
        const Channels right = LoadEight(p + 24);
        pairs[y / 8][y % 8] = PackPair(Weigh(left, kYWeights), Weigh(right, kYWeights));
        if (y % 2 != 0) continue;

        // Chroma from the top-left pixel of each 2 x 2 group, not averaged.
        const Channels even = {EvenLanes(left.b, right.b), EvenLanes(left.g, right.g),
                               EvenLanes(left.r, right.r)};
        pairs[2][y / 2] = PackPair(Weigh(even, kCbWeights), Weigh(even, kCrWeights));
    }
}

// Byte shuffles that gather zig-zag positions 8g ... 8g + 7 from natural row r: the bytes of
// the positions that lie in that row, zero elsewhere.
struct ZigZagShuffles {
    alignas(16) std::uint8_t mask[8][8][16];
    std::uint8_t rows[8];  // bit r set when group g takes anything from row r
};

constexpr ZigZagShuffles MakeZigZagShuffles()
{
    ZigZagShuffles z{};
    for (int g = 0; g < 8; ++g) {
        for (int r = 0; r < 8; ++r)
            for (int b = 0; b < 16; ++b) z.mask[g][r][b] = 0x80;
        for (int j = 0; j < 8; ++j) {
            const int natural = kZigZag[8 * g + j];
            const int r = natural / 8;
            z.mask[g][r][2 * j] = static_cast<std::uint8_t>(2 * (natural % 8));
            z.mask[g][r][2 * j + 1] = static_cast<std::uint8_t>(2 * (natural % 8) + 1);
            z.rows[g] = static_cast<std::uint8_t>(z.rows[g] | (1 << r));
        }
    }
    return z;
}

inline constexpr ZigZagShuffles kZigZagShuffles = MakeZigZagShuffles();

template <int G, int R>
ORVELA_AVX2 inline __m128i ZigZagPart(const __m128i* rows)
{
    if constexpr ((kZigZagShuffles.rows[G] & (1 << R)) != 0)
        return _mm_shuffle_epi8(
            rows[R], _mm_load_si128(reinterpret_cast<const __m128i*>(kZigZagShuffles.mask[G][R])));
    else
        return _mm_setzero_si128();
}

template <int G>
ORVELA_AVX2 inline __m128i ZigZagGroup(const __m128i* rows)
{
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(ZigZagPart<G, 0>(rows), ZigZagPart<G, 1>(rows)),
                                     _mm_or_si128(ZigZagPart<G, 2>(rows), ZigZagPart<G, 3>(rows))),
                        _mm_or_si128(_mm_or_si128(ZigZagPart<G, 4>(rows), ZigZagPart<G, 5>(rows)),
                                     _mm_or_si128(ZigZagPart<G, 6>(rows), ZigZagPart<G, 7>(rows))));
}

// The coefficients of one block in zig-zag order, split for the coder: for position k,
// 16 k plus the category s, and the value bits.
struct ZigZagBlock {
    alignas(16) std::uint16_t symbols[64];
    alignas(16) std::uint16_t values[64];
};

// natural holds each coefficient as its value bits times 16 plus its category. Returns the
// mask of the non-zero AC coefficients (bit k for zig-zag position k, bit 0 clear).
ORVELA_AVX2 inline std::uint64_t ZigZag(const std::uint16_t* natural, ZigZagBlock& zz)
{
    __m128i rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(natural + 8 * r));
    const __m128i groups[8] = {ZigZagGroup<0>(rows), ZigZagGroup<1>(rows), ZigZagGroup<2>(rows),
                               ZigZagGroup<3>(rows), ZigZagGroup<4>(rows), ZigZagGroup<5>(rows),
                               ZigZagGroup<6>(rows), ZigZagGroup<7>(rows)};
    const __m128i categories = _mm_set1_epi16(15);
    __m128i positions = _mm_setr_epi16(0, 16, 32, 48, 64, 80, 96, 112);
    const __m128i step = _mm_set1_epi16(128);
    std::uint64_t zero = 0;
    for (int g = 0; g < 8; ++g) {
        _mm_store_si128(reinterpret_cast<__m128i*>(zz.symbols + 8 * g),
                        _mm_add_epi16(_mm_and_si128(groups[g], categories), positions));
        _mm_store_si128(reinterpret_cast<__m128i*>(zz.values + 8 * g),
                        _mm_srli_epi16(groups[g], 4));
        positions = _mm_add_epi16(positions, step);
    }
    for (int g = 0; g < 8; g += 2) {
        const __m128i bytes = _mm_packs_epi16(_mm_cmpeq_epi16(groups[g], _mm_setzero_si128()),
                                              _mm_cmpeq_epi16(groups[g + 1], _mm_setzero_si128()));
        zero |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))} << (8 * g);
    }
    return ~zero & ~std::uint64_t{1};
}

// floor(log2(m)) + 1 for m > 0 and 0 for m = 0, from the exponent of m as a float (exact
// for m < 2^24).
ORVELA_AVX2 inline __m256i Categories(__m256i magnitude)
{
    const __m256i exponent =
        _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(magnitude)), 23);
    return _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)),
                            _mm256_setzero_si256());
}

// Each AC coefficient as the coder takes it: its low s bits (one less when negative) times
// 16 plus its category s, from the signed value q and its magnitude m (32-bit lanes).
ORVELA_AVX2 inline __m256i CoderForm(__m256i q, __m256i m)
{
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i s = Categories(m);
    const __m256i low = _mm256_and_si256(_mm256_add_epi32(q, _mm256_srai_epi32(q, 31)),
                                         _mm256_sub_epi32(_mm256_sllv_epi32(ones, s), ones));
    return _mm256_or_si256(_mm256_slli_epi32(low, 4), s);
}

// Eight 16-bit values in both halves.
ORVELA_AVX2 inline __m256i BothHalves(const std::uint16_t* p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// DCT and quantisation of a pair of blocks: the coefficients of the low block into first,
// of the high block into second, in the coder's form (natural order), the quantised DC
// values apart. q = floor((|x| + floor(d / 2)) / d) with the sign of x; AC magnitudes are
// limited, DC not.
ORVELA_AVX2 inline void DctQuantisePair(Pair& v, const ComponentTables& t, std::uint16_t* first,
                                        std::uint16_t* second, std::int32_t& firstDc,
                                        std::int32_t& secondDc)
{
    // Rows first, then columns, as the scalar DCT: a transpose puts each row's values
    // into one lane of eight vectors, a second brings the columns back the same way.
    Transpose(v);
    Aan8(v);
    Transpose(v);
    Aan8(v);

    const __m256i limit = _mm256_set1_epi16(static_cast<std::int16_t>(kMaxAc));
    for (int i = 0; i < 8; ++i) {
        const __m256i x = v[i];
        const __m256i n = _mm256_add_epi16(_mm256_abs_epi16(x), BothHalves(t.half + 8 * i));
        const __m256i m = _mm256_mulhi_epu16(
            _mm256_mulhi_epu16(_mm256_slli_epi16(n, 2), BothHalves(t.multiplier + 8 * i)),
            BothHalves(t.scale + 8 * i));
        if (i == 0) {
            const __m256i dc = _mm256_sign_epi16(m, x);
            firstDc = static_cast<std::int16_t>(_mm256_extract_epi16(dc, 0));
            secondDc = static_cast<std::int16_t>(_mm256_extract_epi16(dc, 8));
        }
        const __m256i magnitude = _mm256_min_epu16(m, limit);
        const __m256i q = _mm256_sign_epi16(magnitude, x);
        const __m256i low = CoderForm(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(q)),
                                      _mm256_cvtepu16_epi32(_mm256_castsi256_si128(magnitude)));
        const __m256i high =
            CoderForm(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(q, 1)),
                      _mm256_cvtepu16_epi32(_mm256_extracti128_si256(magnitude, 1)));
        const __m256i both = PackPair(low, high);
        _mm_store_si128(reinterpret_cast<__m128i*>(first + 8 * i), _mm256_castsi256_si128(both));
        _mm_store_si128(reinterpret_cast<__m128i*>(second + 8 * i),
                        _mm256_extracti128_si256(both, 1));
    }
}

// Entropy coding of one block in the coder's form.
ORVELA_AVX2 __attribute__((always_inline)) inline void CodeBlock(JpegBitWriter& out,
                                                                 const std::uint16_t* natural,
                                                                 std::int32_t dc,
                                                                 const ComponentTables& t,
                                                                 std::int32_t& lastDc)
{
    ZigZagBlock zz;
    std::uint64_t nonZero = ZigZag(natural, zz);

    const std::int32_t diff = dc - lastDc;
    lastDc = dc;
    {
        const std::int32_t sign = diff >> 31;
        const int s = std::bit_width(static_cast<std::uint32_t>((diff ^ sign) - sign));
        const int length = t.dcLength[s];
        if (length == 0) return;
        out.PutBits(
            (t.dcCode[s] << s) | (static_cast<std::uint32_t>(diff + sign) & ((1u << s) - 1)),
            length + s);
    }

    // AC: run lengths of zeros in zig-zag order, sixteen zeros at a time as 0xF0. With
    // base 16 (last + 1) for the last coefficient sent, the symbol of coefficient k is
    // 16 (k - last - 1) + s = symbols[k] - base, 256 or more while sixteen zeros remain.
    const std::uint32_t* codes = t.acCodes;
    const std::uint8_t* lengths = t.acLengths;
    unsigned base = 16;
    while (nonZero != 0) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(nonZero));
        nonZero &= nonZero - 1;
        unsigned symbol = zz.symbols[k] - base;
        base = (k + 1) << 4;
        for (; symbol > 0xFF; symbol -= 0x100) out.PutBits(codes[0xF0], lengths[0xF0]);
        out.PutBits(codes[symbol] | zz.values[k], lengths[symbol]);
    }
    if (base != 64 << 4) out.PutBits(codes[0x00], lengths[0x00]);
}

}  // namespace

ORVELA_AVX2 void EncodeScanAvx2(JpegBitWriter& writer, const std::uint8_t* pPixels,
                                std::size_t nStride, int nWidth, int nHeight,
                                const ComponentTables& luminance,
                                const ComponentTables& chrominance)
{
    // A local copy keeps the bit state in registers for the whole picture; byte stores
    // through the output pointer could otherwise alias it.
    JpegBitWriter out = writer;
    std::int32_t lastDc[3] = {0, 0, 0};
    Pair pairs[3];
    alignas(16) std::uint16_t natural[6][64];
    std::int32_t dc[6];
    const int rows = (nHeight + 15) / 16;
    const int columns = (nWidth + 15) / 16;
    for (int mby = 0; mby < rows && !out.Overflowed(); ++mby) {
        for (int mbx = 0; mbx < columns; ++mbx) {
            ConvertMacroBlock(pPixels, nStride, nWidth, nHeight, mbx, mby, pairs);
            DctQuantisePair(pairs[0], luminance, natural[0], natural[1], dc[0], dc[1]);
            DctQuantisePair(pairs[1], luminance, natural[2], natural[3], dc[2], dc[3]);
            DctQuantisePair(pairs[2], chrominance, natural[4], natural[5], dc[4], dc[5]);
            for (int b = 0; b < 4; ++b) CodeBlock(out, natural[b], dc[b], luminance, lastDc[0]);
            CodeBlock(out, natural[4], dc[4], chrominance, lastDc[1]);
            CodeBlock(out, natural[5], dc[5], chrominance, lastDc[2]);
        }
    }
    writer = out;
}

}  // namespace jpeg

#else

namespace jpeg {

bool Avx2Available() { return false; }
void EncodeScanAvx2(JpegBitWriter&, const std::uint8_t*, std::size_t, int, int,
                    const ComponentTables&, const ComponentTables&)
{
}

}  // namespace jpeg

#endif

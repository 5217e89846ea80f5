/*
 * Compresses a bottom-up picture of three-byte pixels into a baseline JPEG in a buffer the caller
 * supplies. The constructor turns the quality into colour, quantiser and Huffman tables; each
 * encode then writes the headers and codes 16 x 16 macroblocks from the top left, either block by
 * block here or through the AVX2 scan. On the scalar path a macroblock is gathered into six 8 x 8
 * blocks, and each is transformed, quantised and entropy coded in place. The picture size and the
 * last DC values are members that every encode overwrites, so one encoder can serve pictures in
 * turn but not two at the same time.
 */
#include "image/JpegEncoder.h"

#include <algorithm>
#include <bit>

#include "image/JpegBitWriter.h"
#include "image/JpegKernels.h"

namespace {

using jpeg::kAanFix0_382683433;
using jpeg::kAanFix0_541196100;
using jpeg::kAanFix0_707106781;
using jpeg::kAanFix1_306562965;
using jpeg::kMaxAc;

// c counts in 1/256ths, so the shift removes its fraction bits. The shift rounds down, not towards
// zero: a product of -181 gives -1.
inline std::int32_t Multiply(std::int32_t v, std::int32_t c) { return (v * c) >> 8; }

// One-dimensional AAN pass over eight values step apart.
inline void Aan8(std::int32_t* d, int step)
{
    // All eight inputs are read into sums and differences before the first store, which is what
    // lets the pass work in place. Eight equal values of 10 give 80 in d[0] and zero in the other
    // seven.
    const std::int32_t tmp0 = d[0] + d[7 * step];
    const std::int32_t tmp7 = d[0] - d[7 * step];
    const std::int32_t tmp1 = d[step] + d[6 * step];
    const std::int32_t tmp6 = d[step] - d[6 * step];
    const std::int32_t tmp2 = d[2 * step] + d[5 * step];
    const std::int32_t tmp5 = d[2 * step] - d[5 * step];
    const std::int32_t tmp3 = d[3 * step] + d[4 * step];
    const std::int32_t tmp4 = d[3 * step] - d[4 * step];

    // Even part.
    const std::int32_t tmp10 = tmp0 + tmp3;
    const std::int32_t tmp13 = tmp0 - tmp3;
    const std::int32_t tmp11 = tmp1 + tmp2;
    const std::int32_t tmp12 = tmp1 - tmp2;
    d[0] = tmp10 + tmp11;
    d[4 * step] = tmp10 - tmp11;
    const std::int32_t z1 = Multiply(tmp12 + tmp13, kAanFix0_707106781);
    d[2 * step] = tmp13 + z1;
    d[6 * step] = tmp13 - z1;

    // Odd part.
    const std::int32_t o10 = tmp4 + tmp5;
    const std::int32_t o11 = tmp5 + tmp6;
    const std::int32_t o12 = tmp6 + tmp7;
    const std::int32_t z5 = Multiply(o10 - o12, kAanFix0_382683433);
    const std::int32_t z2 = Multiply(o10, kAanFix0_541196100) + z5;
    const std::int32_t z4 = Multiply(o12, kAanFix1_306562965) + z5;
    const std::int32_t z3 = Multiply(o11, kAanFix0_707106781);
    const std::int32_t z11 = tmp7 + z3;
    const std::int32_t z13 = tmp7 - z3;
    d[5 * step] = z13 + z2;
    d[3 * step] = z13 - z2;
    d[step] = z11 + z4;
    d[7 * step] = z11 - z4;
}

// Output is the DCT scaled by 8 and by the AAN factors; the divisors take both out.
void ForwardDct(std::int32_t* block)
{
    // The column pass works on the results of the row pass. A flat block of value v ends as 64 * v
    // in block[0] and zeros elsewhere.
    for (int row = 0; row < 8; ++row) Aan8(block + row * 8, 1);
    for (int col = 0; col < 8; ++col) Aan8(block + col, 8);
}

}  // namespace

// Prepares division by d as a multiplication by a rounded-up 31-bit reciprocal. d must not be
// zero; d = 1 gives 2^31 + 1, which still fits in 32 bits. Adding half to the magnitude first
// makes the quotient round to nearest.
JpegEncoder::Divisor JpegEncoder::MakeDivisor(unsigned d)
{
    Divisor divisor;
    divisor.reciprocal = static_cast<std::uint32_t>((std::uint64_t{1} << 31) / d + 1);
    divisor.half = d / 2;
    return divisor;
}

// The same division split into two 16-bit factors for the vector path. For d of 2 or more, s is
// the smallest shift with 2^s >= d, which keeps the multiplier between 2^14 and 2^15. For d = 17,
// s is 5, the multiplier is 524288 / 17 rounded up to 30841, and the scale is 2048.
JpegEncoder::Divisor16 JpegEncoder::MakeDivisor16(unsigned d)
{
    // d = 1 would give s = 0 and a scale of 65536, which becomes 0 in 16 bits. The lower limit of
    // 1 gives 32768 for both factors instead.
    const int s = std::max(1, static_cast<int>(std::bit_width(d - 1)));
    Divisor16 divisor;
    divisor.multiplier = static_cast<std::uint16_t>(((std::uint64_t{1} << (14 + s)) + d - 1) / d);
    divisor.scale = static_cast<std::uint16_t>(1u << (16 - s));
    return divisor;
}

JpegEncoder::JpegEncoder(int quality)
{
    // The offsets ride on one table of each component.
    for (int v = 0; v < 256; ++v) {
        // Products are fixed point with 16 fraction bits, so a pixel costs three lookups, two
        // additions and one shift per component.
        m_ColourTables[kYR][v] = jpeg::kYWeights.r * v;
        m_ColourTables[kYG][v] = jpeg::kYWeights.g * v;
        m_ColourTables[kYB][v] = jpeg::kYWeights.b * v + jpeg::kYWeights.offset;
        m_ColourTables[kCbR][v] = jpeg::kCbWeights.r * v;
        m_ColourTables[kCbG][v] = jpeg::kCbWeights.g * v;
        m_ColourTables[kCbB][v] = jpeg::kCbWeights.b * v + jpeg::kCbWeights.offset;
        m_ColourTables[kCrR][v] = jpeg::kCrWeights.r * v + jpeg::kCrWeights.offset;
        m_ColourTables[kCrG][v] = jpeg::kCrWeights.g * v;
        m_ColourTables[kCrB][v] = jpeg::kCrWeights.b * v;
    }

    // A quality of zero or less means the lowest quality, as zero does.
    const int q = std::clamp(quality, 1, 100);
    m_nQuality = static_cast<std::int16_t>(q);
    // A percentage applied to the base tables: quality 25 gives 200, 50 gives 100, 75 gives 50 and
    // 100 gives 0. The lower clamp on q also keeps 5000 / q from dividing by zero.
    m_nScale = static_cast<std::uint16_t>(q < 50 ? 5000 / q : 200 - 2 * q);

    for (int i = 0; i < 64; ++i) {
        // The upper limit holds because the header sends each entry as one byte. The lower limit
        // keeps the divisors usable: at quality 100 the scale is 0 and every entry would otherwise
        // be 50 / 100 = 0.
        const int y = std::clamp((m_nScale * jpeg::kLuminanceQuant[i] + 50) / 100, 1, 255);
        const int c = std::clamp((m_nScale * jpeg::kChrominanceQuant[i] + 50) / 100, 1, 255);
        m_LuminanceTable[i] = static_cast<std::uint8_t>(y);
        m_ChrominanceTable[i] = static_cast<std::uint8_t>(c);
        // Folds the scaling left in by the transform into the divisor. With an AAN scale of 16384,
        // meaning 1.0, a table entry of 16 gives (262144 + 1024) >> 11 = 128, eight times the
        // entry. The header still carries the plain entry, since a decoder knows nothing of this
        // scaling.
        m_LuminanceDivisors[i] = static_cast<std::uint16_t>((jpeg::kAanScales[i] * y + 1024) >> 11);
        m_ChrominanceDivisors[i] =
            static_cast<std::uint16_t>((jpeg::kAanScales[i] * c + 1024) >> 11);
    }
    for (int i = 0; i < 64; ++i) {
        const Divisor y = MakeDivisor(m_LuminanceDivisors[i]);
        const Divisor c = MakeDivisor(m_ChrominanceDivisors[i]);
        m_Quantisers[0].reciprocal[i] = y.reciprocal;
        m_Quantisers[0].half[i] = y.half;
        m_Quantisers[1].reciprocal[i] = c.reciprocal;
        m_Quantisers[1].half[i] = c.half;
        for (int set = 0; set < 2; ++set) {
            const unsigned d = set == 0 ? m_LuminanceDivisors[i] : m_ChrominanceDivisors[i];
            const Divisor16 divisor = MakeDivisor16(d);
            m_Quantisers16[set].multiplier[i] = divisor.multiplier;
            m_Quantisers16[set].scale[i] = divisor.scale;
            m_Quantisers16[set].half[i] = static_cast<std::uint16_t>(d / 2);
        }
    }

    // The tables must be built before the loop below, which derives the vector path's codes from
    // them.
    BuildHuffman(kDcLuminanceTable, jpeg::kDcLuminance);
    BuildHuffman(kAcLuminanceTable, jpeg::kAcLuminance);
    BuildHuffman(kDcChrominanceTable, jpeg::kDcChrominance);
    BuildHuffman(kAcChrominanceTable, jpeg::kAcChrominance);

    // The vector path's AC codes, each ready to take its value bits. It codes without
    // looking for missing codes, so it runs only when every symbol that limited
    // coefficients can give has one, as in the tables of K.3.
    m_bAcComplete = true;
    for (int t = 0; t < 2; ++t) {
        const HuffmanTable& ac = m_Huffman[t == 0 ? kAcLuminanceTable : kAcChrominanceTable];
        for (int symbol = 0; symbol < 256; ++symbol) {
            const int s = symbol & 15;
            const int length = ac.length[symbol];
            // The low four bits of an AC symbol are the category and the high four the zero run.
            // With category 0 only 0xF0 (sixteen zeros) and 0x00 (end of block) are ever sent, so
            // other such symbols may lack a code.
            const bool needed =
                (s >= 1 && s <= static_cast<int>(std::bit_width(static_cast<unsigned>(kMaxAc)))) ||
                symbol == 0xF0 || symbol == 0x00;
            if (needed && length == 0) m_bAcComplete = false;
            // The shift leaves s zero bits below the code for the value bits, so code and value go
            // out together. A 5-bit code 11011 for symbol 0x12 is stored as 1101100 with length 7.
            m_AcCodes[t][symbol] = length == 0 ? 0 : ac.code[symbol] << s;
            m_AcLengths[t][symbol] = static_cast<std::uint8_t>(length == 0 ? 0 : length + s);
        }
    }
}

// Code lengths and canonical codes as T.81 Annex C generates them (Figures C.1, C.2),
// stored by symbol.
void JpegEncoder::BuildHuffman(int index, const jpeg::HuffmanLists& lists)
{
    HuffmanTable& table = m_Huffman[index];
    table.counts = lists.counts;
    table.symbolCount = lists.symbolCount;
    std::copy_n(lists.symbols.begin(), lists.symbolCount, table.symbols.begin());

    // Codes of one length are consecutive, and the shift after each length appends a zero bit. Two
    // codes of length 2 are 00 and 01; the next code, of length 3, is then 100.
    std::uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < lists.counts[length]; ++i, ++k) {
            const std::uint8_t symbol = lists.symbols[k];
            table.code[symbol] = code++;
            table.length[symbol] = static_cast<std::uint8_t>(length);
        }
        code <<= 1;
    }
}

// Writes everything up to the entropy-coded data, so m_nWidth and m_nHeight must already be set.
// Bytes that do not fit are dropped by the writer, and the caller learns of it from the overflow
// flag.
void JpegEncoder::WriteHeaders(JpegBitWriter& out) const
{
    out.WriteBe16(0xFFD8);  // SOI

    // APP0: JFIF 1.1, 300 x 300 dots per inch, no thumbnail.
    constexpr std::uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                      0x01, 0x01, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    for (const std::uint8_t b : kApp0) out.WriteByte(b);

    const std::array<std::uint8_t, 64>* tables[2] = {&m_LuminanceTable, &m_ChrominanceTable};
    for (int t = 0; t < 2; ++t) {
        out.WriteBe16(0xFFDB);
        // 67 bytes: the length field itself, the table id and 64 entries. Entries are stored in
        // natural order and sent in zig-zag order.
        out.WriteBe16(0x43);
        out.WriteByte(static_cast<std::uint8_t>(t));
        for (int k = 0; k < 64; ++k) out.WriteByte((*tables[t])[jpeg::kZigZag[k]]);
    }

    out.WriteBe16(0xFFC0);
    out.WriteBe16(0x11);
    out.WriteByte(8);
    out.WriteBe16(m_nHeight);
    out.WriteBe16(m_nWidth);
    // Three components as id, sampling and quantiser table. 0x22 gives luminance two blocks each
    // way per macroblock and 0x11 gives each chroma one, which must agree with the order in which
    // the scan codes its blocks.
    constexpr std::uint8_t kComponents[] = {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    for (const std::uint8_t b : kComponents) out.WriteByte(b);

    // The high digit is the class (0 for DC, 1 for AC) and the low digit the table id. Entry i
    // describes m_Huffman[i], so this order and the table indices must change together.
    constexpr std::uint8_t kClassAndId[4] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        const HuffmanTable& table = m_Huffman[i];
        out.WriteBe16(0xFFC4);
        out.WriteBe16(static_cast<unsigned>(19 + table.symbolCount));
        out.WriteByte(kClassAndId[i]);
        for (int length = 1; length <= 16; ++length) out.WriteByte(table.counts[length]);
        for (int k = 0; k < table.symbolCount; ++k) out.WriteByte(table.symbols[k]);
    }

    constexpr std::uint8_t kSos[] = {0xFF, 0xDA, 0x00, 0x0C, 3,    1,    0x00,
                                     2,    0x11, 3,    0x11, 0x00, 0x3F, 0x00};
    for (const std::uint8_t b : kSos) out.WriteByte(b);
}

void JpegEncoder::GatherMacroBlock(const std::uint8_t* pPixels, std::size_t nStride, int mbx,
                                   int mby, MacroBlock& mb) const
{
    // Past the right edge a row repeats its last pixel, past the bottom the last row repeats.
    std::array<std::size_t, 16> columns;
    // Byte offsets, worked out once for all sixteen rows. In a picture 20 pixels wide the second
    // macroblock reads pixels 16 to 19, then pixel 19 (offset 57) twelve more times.
    for (int x = 0; x < 16; ++x)
        columns[x] = 3 * static_cast<std::size_t>(std::min(mbx * 16 + x, m_nWidth - 1));

    const auto& yr = m_ColourTables[kYR];
    const auto& yg = m_ColourTables[kYG];
    const auto& yb = m_ColourTables[kYB];
    for (int y = 0; y < 16; ++y) {
        const int pictureRow = std::min(mby * 16 + y, m_nHeight - 1);
        // Memory holds the picture bottom-up.
        const std::uint8_t* row =
            pPixels + static_cast<std::size_t>(m_nHeight - 1 - pictureRow) * nStride;
        // Luminance blocks lie top left, top right, bottom left, bottom right. Row 9 goes to the
        // second line of blocks 2 and 3.
        std::int32_t* left = mb.blocks[(y / 8) * 2].data() + (y % 8) * 8;
        std::int32_t* right = mb.blocks[(y / 8) * 2 + 1].data() + (y % 8) * 8;
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = row + columns[x];
            // Pixel bytes are blue, green, red. Subtracting 128 centres the samples on zero, as
            // the transform in JPEG expects.
            left[x] = ((yr[p[2]] + yg[p[1]] + yb[p[0]]) >> 16) - 128;
            const std::uint8_t* q = row + columns[x + 8];
            right[x] = ((yr[q[2]] + yg[q[1]] + yb[q[0]]) >> 16) - 128;
        }
        if (y % 2 != 0) continue;

        // Chroma from the top-left pixel of each 2 x 2 group, not averaged.
        std::int32_t* cb = mb.blocks[4].data() + (y / 2) * 8;
        std::int32_t* cr = mb.blocks[5].data() + (y / 2) * 8;
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* p = row + columns[2 * x];
            cb[x] = ((m_ColourTables[kCbR][p[2]] + m_ColourTables[kCbG][p[1]] +
                      m_ColourTables[kCbB][p[0]]) >>
                     16) -
                    128;
            cr[x] = ((m_ColourTables[kCrR][p[2]] + m_ColourTables[kCrG][p[1]] +
                      m_ColourTables[kCrB][p[0]]) >>
                     16) -
                    128;
        }
    }
}

void JpegEncoder::CodeBlock(JpegBitWriter& writer, Block& block, int component)
{
    // A local copy keeps the bit state in registers; byte stores through the output
    // pointer could otherwise alias it.
    JpegBitWriter out = writer;
    CodeBlockWith(out, block, component);
    writer = out;
}

// Destroys the block: the samples are replaced by coefficients and then by quantised values. The
// DC prediction of the component moves on, so blocks must come in scan order.
void JpegEncoder::CodeBlockWith(JpegBitWriter& out, Block& block, int component)
{
    ForwardDct(block.data());

    const bool luminance = component == kY;
    const DivisorSet& quantiser = m_Quantisers[luminance ? 0 : 1];
    const HuffmanTable& dc = m_Huffman[luminance ? kDcLuminanceTable : kDcChrominanceTable];
    const HuffmanTable& ac = m_Huffman[luminance ? kAcLuminanceTable : kAcChrominanceTable];

    // Quantise in natural order, a form the compiler turns into vector code. AC
    // magnitudes beyond category 10 have no code in the standard tables; 8-bit samples
    // stay below that, but a stream must stay decodable whatever comes in.
    const Divisor dcDivisor{quantiser.reciprocal[0], quantiser.half[0]};
    // Taken before the loop, which overwrites block[0] and limits it like an AC value. DC may be
    // larger: a flat block of -128 transforms to -8192, and a divisor of 8 makes that -1024.
    const std::int32_t dcValue = Quantise(block[0], dcDivisor);
    for (int i = 0; i < 64; ++i) {
        const std::int32_t x = block[i];
        // sign is 0 or -1, so the xor and subtraction take the magnitude and later restore the
        // sign without a branch. With a divisor of 16, -37 becomes 37, then (37 + 8) / 16 = 2,
        // then -2.
        const std::int32_t sign = x >> 31;
        const std::uint32_t magnitude = static_cast<std::uint32_t>((x ^ sign) - sign);
        const std::uint32_t q = std::min<std::uint32_t>(
            DivideMagnitude(magnitude + quantiser.half[i], quantiser.reciprocal[i]), kMaxAc);
        block[i] = (static_cast<std::int32_t>(q) ^ sign) - sign;
    }

    // Zig-zag order, noting which AC coefficients are non-zero.
    std::array<std::int32_t, 64> zz;
    std::uint64_t nonZero = 0;
    zz[0] = dcValue;
    for (int k = 1; k < 64; ++k) {
        const std::int32_t v = block[jpeg::kZigZag[k]];
        zz[k] = v;
        nonZero |= std::uint64_t{v != 0} << k;
    }

    // A value is sent as its category s (the bit count of its magnitude) and its low s
    // bits, one less when negative.
    const auto category = [](std::int32_t v) {
        const std::int32_t sign = v >> 31;
        return std::bit_width(static_cast<std::uint32_t>((v ^ sign) - sign));
    };
    // For v = -5 the category is 3 and the bits are those of -6, 010; for v = 5 they are 101. A
    // leading 0 thus tells the decoder that the value is negative. Category 0 sends no bits.
    const auto lowBits = [](std::int32_t v, int s) {
        return static_cast<std::uint32_t>(v + (v >> 31)) & ((1u << s) - 1);
    };

    const std::int32_t diff = zz[0] - m_LastDc[component];
    m_LastDc[component] = zz[0];
    {
        const int s = category(diff);
        const int length = dc.length[s];
        if (length == 0) return;
        out.PutBits((dc.code[s] << s) | lowBits(diff, s), length + s);
    }

    // AC: run lengths of zeros in zig-zag order, sixteen zeros at a time as 0xF0.
    int last = 0;
    // Each pass takes the lowest set bit, so zeros cost no loop steps. If a value of 3 at position
    // 20 follows one at position 1, the run is 18: one 0xF0 goes out, the run drops to 2, and the
    // symbol is 0x22.
    while (nonZero != 0) {
        const int k = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        int run = k - last - 1;
        last = k;
        while (run > 15) {
            if (ac.length[0xF0] == 0) return;
            out.PutBits(ac.code[0xF0], ac.length[0xF0]);
            run -= 16;
        }
        const std::int32_t v = zz[k];
        const int s = category(v);
        const int symbol = run * 16 + s;
        const int length = ac.length[symbol];
        if (length == 0) return;
        out.PutBits((ac.code[symbol] << s) | lowBits(v, s), length + s);
    }
    // End of block stands for the zeros after the last coefficient. When position 63 is non-zero
    // the decoder already has all 64 values, and an extra code would be read as part of the next
    // block.
    if (last < 63) {
        if (ac.length[0x00] == 0) return;
        out.PutBits(ac.code[0x00], ac.length[0x00]);
    }
}

bool JpegEncoder::PathAvailable(Path path)
{
    return path == Path::kScalar || jpeg::Avx2Available();
}

JpegEncoder::Path JpegEncoder::FastestPath()
{
    return PathAvailable(Path::kAvx2) ? Path::kAvx2 : Path::kScalar;
}

// Returns false for null pointers, a size outside 1 to 65535 or an output that does not fit.
// nOutLength is set only on success on the scalar path, though pOut may hold part of a stream
// after a failure.
bool JpegEncoder::EncodeJpegWith(Path path, const std::uint8_t* pPixels, std::uint8_t* pOut,
                                 std::size_t nCapacity, int nWidth, int nHeight,
                                 std::size_t& nOutLength)
{
    if (pPixels == nullptr || pOut == nullptr) return false;
    // SOF0 holds each size in 16 bits.
    if (nWidth <= 0 || nHeight <= 0 || nWidth > 0xFFFF || nHeight > 0xFFFF) return false;
    m_nWidth = static_cast<std::uint16_t>(nWidth);
    m_nHeight = static_cast<std::uint16_t>(nHeight);

    JpegBitWriter out(pOut, nCapacity);
    WriteHeaders(out);
    // DC values are coded as differences, and a decoder starts each scan from zero, so nothing may
    // carry over from the previous picture.
    m_LastDc = {};

    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and a stride of 16.
    const std::size_t stride = (3 * static_cast<std::size_t>(nWidth) + 3) / 4 * 4;
    // A request for AVX2 falls through to the scalar code when the processor or the Huffman tables
    // do not allow it.
    if (path == Path::kAvx2 && PathAvailable(path) && m_bAcComplete) {
        const auto tables = [this](int set, int dc) {
            const DivisorSet16& q = m_Quantisers16[set];
            return jpeg::ComponentTables{q.multiplier.data(),
                                         q.scale.data(),
                                         q.half.data(),
                                         m_Huffman[dc].code.data(),
                                         m_Huffman[dc].length.data(),
                                         m_AcCodes[set].data(),
                                         m_AcLengths[set].data()};
        };
        jpeg::EncodeScanAvx2(out, pPixels, stride, nWidth, nHeight, tables(0, kDcLuminanceTable),
                             tables(1, kDcChrominanceTable));
        return Finish(out, nOutLength);
    }

    // Rounded up so that a partial macroblock at the edge is coded too: 20 pixels need two.
    const int rows = (nHeight + 15) / 16;
    const int columns = (nWidth + 15) / 16;
    MacroBlock mb;
    for (int mby = 0; mby < rows; ++mby) {
        for (int mbx = 0; mbx < columns; ++mbx) {
            GatherMacroBlock(pPixels, stride, mbx, mby, mb);
            for (int b = 0; b < 4; ++b) CodeBlock(out, mb.blocks[b], kY);
            CodeBlock(out, mb.blocks[4], kCb);
            CodeBlock(out, mb.blocks[5], kCr);
        }
        // The writer drops what does not fit, so a check once per macroblock row is enough; it
        // only saves coding the remaining rows.
        if (out.Overflowed()) return false;
    }
    return Finish(out, nOutLength);
}

bool JpegEncoder::Finish(JpegBitWriter& out, std::size_t& nOutLength)
{
    // Marker bytes bypass the bit accumulator, so pending bits must be written out first or they
    // would land after EOI. Overflow is tested last because the padding or the marker itself may
    // be what does not fit.
    out.PadAndFlush();
    out.WriteBe16(0xFFD9);  // EOI
    if (out.Overflowed()) return false;
    nOutLength = out.Length();
    return true;
}

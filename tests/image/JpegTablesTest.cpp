// The encoder's tables against the values T.81 publishes, written out here on their own.
#include "image/JpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Table K.1 and Table K.2, natural order.
constexpr int kK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kK2[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Figure A.6 as printed: the zig-zag index of each position, rows top to bottom.
constexpr int kZigZagIndex[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                  3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                  10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                  21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// K.3 to K.6 as DHT bits (codes of each length 1 ... 16) and values.
struct AnnexTable {
    const char* name;
    // Passed to JpegEncoder::Huffman to pick the table that is compared.
    int index;
    // Starts at length 1, so the count for length l is bits[l - 1]. The sixteen counts add up to
    // the size of values.
    std::vector<int> bits;
    // In code order, shortest codes first. A DC value is a category; an AC value holds the zero
    // run in its high four bits and the category in the low four, so 0x21 means two zeros and then
    // a one-bit value.
    std::vector<int> values;
};

std::vector<AnnexTable> AnnexTables()
{
    // Both DC tables list the categories 0 to 11 in the same order and differ only in how many
    // codes each length has.
    const std::vector<int> dcValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return {
        {"K.3 DC luminance",
         JpegEncoder::kDcLuminanceTable,
         {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
         dcValues},
        {"K.4 DC chrominance",
         JpegEncoder::kDcChrominanceTable,
         {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
         dcValues},
        {"K.5 AC luminance",
         JpegEncoder::kAcLuminanceTable,
         {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125},
         {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
          0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
          0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
          0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
          0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
          0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
          0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
          0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
          0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
          0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
          0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
        {"K.6 AC chrominance",
         JpegEncoder::kAcChrominanceTable,
         {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119},
         {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
          0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
          0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
          0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
          0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
          0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
          0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
          0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
          0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
          0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
          0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
    };
}

// Spells a code word as the Annex prints it, highest bit first. The loop runs over the stored
// length, so leading zeros stay: code 2 with length 3 gives "010". A length of 0 gives an empty
// string, which is how a symbol without a code shows up.
std::string CodeString(const JpegEncoder::HuffmanTable& table, int symbol)
{
    std::string s;
    for (int i = table.length[symbol] - 1; i >= 0; --i)
        s += ((table.code[symbol] >> i) & 1) ? '1' : '0';
    return s;
}

}  // namespace

TEST(JpegTables, HuffmanTablesHoldAnnexKBitsAndValues)
{
    const JpegEncoder encoder(100);
    for (const AnnexTable& t : AnnexTables()) {
        SCOPED_TRACE(t.name);
        const JpegEncoder::HuffmanTable& table = encoder.Huffman(t.index);
        // The encoder's counts are indexed by the length itself, the printed list from 0, hence
        // the shift by one.
        for (int length = 1; length <= 16; ++length)
            EXPECT_EQ(table.counts[length], t.bits[length - 1]) << length;
        // Must hold before the symbols are compared, since the loop below runs to the size of the
        // printed list.
        ASSERT_EQ(table.symbolCount, static_cast<int>(t.values.size()));
        for (std::size_t k = 0; k < t.values.size(); ++k)
            EXPECT_EQ(table.symbols[k], t.values[k]) << k;
    }
}

// Code words as Tables K.3 to K.6 print them; a symbol outside the lists has no code.
TEST(JpegTables, CanonicalCodesMatchThePrintedCodeWords)
{
    struct Case {
        int table;
        int symbol;
        const char* code;
    };
    // The expected words follow from the counts. In K.5 two codes of length 2 take 00 and 01, so
    // length 3 starts at 2 doubled, 100, for 0x03, and length 4 at 5 doubled, 1010, for 0x00. The
    // last three rows ask for symbols absent from the lists: DC category 12, AC category 11, and a
    // run of one zero with category 0.
    const Case cases[] = {
        {JpegEncoder::kDcLuminanceTable, 0, "00"},
        {JpegEncoder::kDcLuminanceTable, 1, "010"},
        {JpegEncoder::kDcLuminanceTable, 5, "110"},
        {JpegEncoder::kDcLuminanceTable, 6, "1110"},
        {JpegEncoder::kDcLuminanceTable, 11, "111111110"},
        {JpegEncoder::kDcChrominanceTable, 0, "00"},
        {JpegEncoder::kDcChrominanceTable, 2, "10"},
        {JpegEncoder::kDcChrominanceTable, 3, "110"},
        {JpegEncoder::kDcChrominanceTable, 11, "11111111110"},
        {JpegEncoder::kAcLuminanceTable, 0x00, "1010"},
        {JpegEncoder::kAcLuminanceTable, 0x01, "00"},
        {JpegEncoder::kAcLuminanceTable, 0x03, "100"},
        {JpegEncoder::kAcLuminanceTable, 0x04, "1011"},
        {JpegEncoder::kAcLuminanceTable, 0x11, "1100"},
        {JpegEncoder::kAcLuminanceTable, 0x12, "11011"},
        {JpegEncoder::kAcLuminanceTable, 0x09, "1111111110000010"},
        {JpegEncoder::kAcLuminanceTable, 0xF0, "11111111001"},
        {JpegEncoder::kAcLuminanceTable, 0xFA, "1111111111111110"},
        {JpegEncoder::kAcChrominanceTable, 0x00, "00"},
        {JpegEncoder::kAcChrominanceTable, 0x01, "01"},
        {JpegEncoder::kAcChrominanceTable, 0x04, "11000"},
        {JpegEncoder::kAcChrominanceTable, 0x11, "1011"},
        {JpegEncoder::kAcChrominanceTable, 0xF0, "1111111010"},
        {JpegEncoder::kAcChrominanceTable, 0xFA, "1111111111111110"},
        {JpegEncoder::kDcLuminanceTable, 12, ""},
        {JpegEncoder::kAcLuminanceTable, 0x0B, ""},
        {JpegEncoder::kAcChrominanceTable, 0x10, ""},
    };
    const JpegEncoder encoder(100);
    for (const Case& c : cases)
        EXPECT_EQ(CodeString(encoder.Huffman(c.table), c.symbol), c.code)
            << c.table << " symbol " << c.symbol;
}

// What DQT carries (zig-zag order) at each quality, and the divisors derived from it.
TEST(JpegTables, QuantisationTablesFollowTheQuality)
{
    struct Case {
        int quality;
        // The numerators are 0 or multiples of 100, so the division leaves no remainder and the
        // rounding term of the usual formula can be left out.
        int numerator;  // expected entry = clamp(K * numerator / 100, 1, 255), exact here
        // The quality that Quality() reports after limiting to 1 ... 100.
        int effective;
    };
    const Case cases[] = {
        {100, 0, 100},                 // every entry 1
        {150, 0, 100},                 // above 100 counts as 100
        {50, 100, 50},                 // K.1 and K.2 unchanged
        {25, 200, 25},                 // doubled, then limited to 255
        {1, 5000, 1},   {0, 5000, 1},  // zero counts as 1
        {-20, 5000, 1},                // and so does a negative quality
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const auto encoder = std::make_unique<JpegEncoder>(c.quality);
        EXPECT_EQ(encoder->Quality(), c.effective);

        std::vector<std::uint8_t> out(4096);
        // One grey pixel, three bytes of BGR and one byte that pads the row to 4. The picture does
        // not matter here, since only the tables in the headers are read.
        const std::uint8_t grey[4] = {128, 128, 128, 0};
        std::size_t length = 0;
        ASSERT_TRUE(encoder->EncodeJpeg(grey, out.data(), out.size(), 1, 1, length));
        for (int pos = 0; pos < 64; ++pos) {
            // Leads from a natural position to its place in the stream. Position 8, the first
            // entry of the second row, has index 2, so at quality 50 its value 12 is expected at
            // out[27].
            const int k = kZigZagIndex[pos];
            // At 5000 even the smallest entry, 10, becomes 500, so the whole table is limited to
            // 255; at 0 the lower limit makes every entry 1.
            const int y = std::clamp(kK1[pos] * c.numerator / 100, 1, 255);
            const int cbcr = std::clamp(kK2[pos] * c.numerator / 100, 1, 255);
            EXPECT_EQ(out[25 + k], y) << "luminance position " << pos;
            // The luminance entries end at offset 88. The five bytes before 94 are the marker,
            // length and table number of the second DQT segment.
            EXPECT_EQ(out[94 + k], cbcr) << "chrominance position " << pos;
        }
    }
}

// Recomputes the scales in floating point and from them the divisors, so an error in the stored
// integer table cannot hide behind the same table. Only the luminance divisors are compared.
TEST(JpegTables, DivisorsAreAanScaledTableEntries)
{
    // At 100 every entry is 1 and the divisor shows the scale alone; at 50 the entries are those
    // of K.1 unchanged.
    for (const int quality : {100, 50}) {
        SCOPED_TRACE(quality);
        const JpegEncoder encoder(quality);
        for (int u = 0; u < 8; ++u) {
            for (int v = 0; v < 8; ++v) {
                // The factor by which the AAN form of the DCT leaves output k too large, compared
                // with an orthonormal transform up to a common constant.
                const auto a = [](int k) {
                    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16);
                };
                // Scales are stored with 14 fraction bits: for u = 0, v = 1 the factor 1.38704
                // becomes 22725.
                const long aan = std::lround(16384.0 * a(u) * a(v));
                EXPECT_EQ(jpeg::kAanScales[u * 8 + v], aan) << u << "," << v;
                const long entry = quality == 100 ? 1 : kK1[u * 8 + v];
                // With the scale 22725 and the entry 11 at quality 50 this is (249975 + 1024) /
                // 2048 = 122. K.1 is not symmetric, so swapping u and v would pick a wrong entry,
                // here 12 instead of 11.
                EXPECT_EQ(encoder.LuminanceDivisors()[u * 8 + v], (aan * entry + 1024) / 2048)
                    << u << "," << v;
            }
        }
    }
}

// The reciprocal must agree with floor((|x| + d/2) / d) everywhere the encoder uses it:
// checked on both sides of every step of the quotient.
TEST(JpegTables, QuantiseByReciprocalEqualsDivision)
{
    // The range covers every divisor the tables can produce: the largest scale, 31521, with the
    // largest entry, 255, gives 3925. Zero is left out because it has no quotient.
    for (unsigned d = 1; d < 4096; ++d) {
        const JpegEncoder::Divisor divisor = JpegEncoder::MakeDivisor(d);
        const std::int32_t half = static_cast<std::int32_t>(d / 2);
        // For small d this runs through very many quotients, up to 524287 for d = 1. The products
        // stay just above 2^19 at most, far from overflow.
        for (std::int32_t q = 1; q * static_cast<std::int32_t>(d) - half < (1 << 19); ++q) {
            // For d = 5 half is 2 and the first x giving 1 is 3: (3 + 2) / 5 is 1, while (2 + 2) /
            // 5 is 0.
            const std::int32_t first =
                q * static_cast<std::int32_t>(d) - half;  // smallest x giving q
            ASSERT_EQ(JpegEncoder::Quantise(first, divisor), q) << "d " << d;
            // The largest x that still gives q - 1. Together with the check above, both ends of
            // each step are tested, so a reciprocal that is slightly too large or too small fails
            // at one of them.
            ASSERT_EQ(JpegEncoder::Quantise(first - 1, divisor), q - 1) << "d " << d;
            // Rounding works on the magnitude, so a negative x must give the mirrored result and
            // not the floor.
            ASSERT_EQ(JpegEncoder::Quantise(-first, divisor), -q) << "d " << d;
        }
    }
}

// The vector path's 16-bit form of the same division, on every sum below 2^14 that the
// DCT can give and every divisor the tables can give.
TEST(JpegTables, SixteenBitQuotientEqualsDivision)
{
    // Here n is the sum |x| + d/2 with the rounding term already in it, so the expected value is
    // the plain floor n / d. No sign is involved. The range is small enough to try every pair,
    // about 67 million, instead of only the edges of each step.
    for (unsigned d = 1; d < 4096; ++d) {
        const JpegEncoder::Divisor16 divisor = JpegEncoder::MakeDivisor16(d);
        for (std::uint32_t n = 0; n < (1u << 14); ++n)
            ASSERT_EQ(JpegEncoder::DivideMagnitude16(n, divisor), n / d) << "d " << d << " n " << n;
    }
}

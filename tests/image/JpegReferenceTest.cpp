// The encoder against a plain model of its algorithm written out step by step: pixel by
// pixel conversion, the IJG fast integer DCT, quantisation by division, Annex C codes,
// and the bit stream one bit at a time. The encoder is the fast form of the same steps,
// so every byte after the headers must agree.
#include "image/JpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/support/JpegCheck.h"
#include "tests/support/TestPictures.h"

namespace {

using Block = std::array<int, 64>;

// Maps a symbol to its code word, right-aligned in code, and to the number of bits in that word. A
// length of 0 marks a symbol without a code, for which Put writes nothing.
struct ModelTable {
    std::array<unsigned, 256> code{};
    std::array<int, 256> length{};
};

// Hands out codes in list order, counting up within one length and doubling the next code whenever
// the length grows. With the counts of K.3 the first symbol gets 00; length 3 then starts at 1
// doubled, 010, and runs to 110 over five symbols; length 4 starts at 7 doubled, 1110.
ModelTable ModelHuffman(const jpeg::HuffmanLists& lists)
{
    // T.81 Figures C.1 and C.2.
    std::vector<int> sizes;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < lists.counts[l]; ++i) sizes.push_back(l);
    ModelTable table;
    unsigned code = 0;
    int size = sizes.empty() ? 0 : sizes[0];
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        while (sizes[k] != size) {
            code <<= 1;
            ++size;
        }
        table.code[lists.symbols[k]] = code++;
        table.length[lists.symbols[k]] = size;
    }
    return table;
}

// Fixed-point product with c in 256ths, so 181 means about 0.707. The shift rounds a negative
// product down, not toward zero: Mul(-1, 181) is -1. A division here would change coefficients.
int Mul(int v, int c) { return (v * c) >> 8; }

// One pass in place over eight values spaced step apart: 1 walks a row, 8 a column. The
// butterflies read all eight inputs before the first result is stored. The results keep the AAN
// scale factors, which the divisors of Model take out.
void ModelDct1d(int* d, int step)
{
    int* p[8];
    for (int i = 0; i < 8; ++i) p[i] = d + i * step;
    const int t0 = *p[0] + *p[7], t7 = *p[0] - *p[7];
    const int t1 = *p[1] + *p[6], t6 = *p[1] - *p[6];
    const int t2 = *p[2] + *p[5], t5 = *p[2] - *p[5];
    const int t3 = *p[3] + *p[4], t4 = *p[3] - *p[4];
    const int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    *p[0] = t10 + t11;
    *p[4] = t10 - t11;
    const int z1 = Mul(t12 + t13, 181);
    *p[2] = t13 + z1;
    *p[6] = t13 - z1;
    const int s10 = t4 + t5, s11 = t5 + t6, s12 = t6 + t7;
    // Both rotations share this term. Each Mul drops its own fraction, so merging or regrouping
    // the products would change low bits and break the byte comparison.
    const int z5 = Mul(s10 - s12, 98);
    const int z2 = Mul(s10, 139) + z5;
    const int z4 = Mul(s12, 334) + z5;
    const int z3 = Mul(s11, 181);
    const int z11 = t7 + z3, z13 = t7 - z3;
    *p[5] = z13 + z2;
    *p[3] = z13 - z2;
    *p[1] = z11 + z4;
    *p[7] = z11 - z4;
}

class Model {
public:
    explicit Model(int quality)
    {
        int q = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
        // Quality 25 gives 200 percent, 75 gives 50, and 100 gives 0, where the clamp below lifts
        // every entry to 1.
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        for (int i = 0; i < 64; ++i) {
            const int y = std::clamp((scale * jpeg::kLuminanceQuant[i] + 50) / 100, 1, 255);
            const int c = std::clamp((scale * jpeg::kChrominanceQuant[i] + 50) / 100, 1, 255);
            // The scales count in 1/16384, so shifting by 11 instead of 14 keeps the factor 8 by
            // which the two DCT passes enlarge a coefficient: entry 16 at scale 16384 gives 128.
            // The smallest scale, 1247, with entry 1 still gives 1, so CodeBlock never divides by
            // zero.
            m_Divisor[0][i] = (jpeg::kAanScales[i] * y + 1024) >> 11;
            m_Divisor[1][i] = (jpeg::kAanScales[i] * c + 1024) >> 11;
        }
        m_Dc[0] = ModelHuffman(jpeg::kDcLuminance);
        m_Ac[0] = ModelHuffman(jpeg::kAcLuminance);
        m_Dc[1] = ModelHuffman(jpeg::kDcChrominance);
        m_Ac[1] = ModelHuffman(jpeg::kAcChrominance);
    }

    // Entropy-coded data and EOI of a bottom-up BGR picture.
    std::vector<std::uint8_t> Encode(const std::uint8_t* pixels, int width, int height)
    {
        // Rows are padded to a multiple of 4 bytes: 33 pixels take 99 bytes and a stride of 100.
        const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
        m_Bits.clear();
        int lastDc[3] = {0, 0, 0};
        // Pixel (x, y) of the upright picture, repeating the last column and row.
        const auto at = [&](int x, int y) {
            x = std::min(x, width - 1);
            y = std::min(y, height - 1);
            return pixels + static_cast<std::size_t>(height - 1 - y) * stride +
                   3 * static_cast<std::size_t>(x);
        };
        // The luma weights add up to 65536 and 32768 rounds to nearest, so white becomes 127. The
        // chroma weights add up to 0, so any grey gives 0. Their offset is 128 * 65536 + 32767;
        // one more would carry pure blue to 256 before the subtraction, outside the 8-bit range.
        const auto convert = [](const std::uint8_t* p, int kr, int kg, int kb, int offset) {
            return ((kr * p[2] + kg * p[1] + kb * p[0] + offset) >> 16) - 128;
        };
        for (int my = 0; my < (height + 15) / 16; ++my) {
            for (int mx = 0; mx < (width + 15) / 16; ++mx) {
                for (int b = 0; b < 4; ++b) {
                    Block block;
                    for (int j = 0; j < 8; ++j)
                        for (int i = 0; i < 8; ++i)
                            block[j * 8 + i] =
                                convert(at(mx * 16 + (b % 2) * 8 + i, my * 16 + (b / 2) * 8 + j),
                                        19595, 38470, 7471, 32768);
                    CodeBlock(block, 0, lastDc[0]);
                }
                Block cb, cr;
                for (int j = 0; j < 8; ++j) {
                    for (int i = 0; i < 8; ++i) {
                        // Chroma takes the top left pixel of each 2x2 group and does not average
                        // the four.
                        const std::uint8_t* p = at(mx * 16 + 2 * i, my * 16 + 2 * j);
                        cb[j * 8 + i] = convert(p, -11059, -21709, 32768, 8421375);
                        cr[j * 8 + i] = convert(p, 32768, -27439, -5329, 8421375);
                    }
                }
                // Cb and Cr share divisors and code tables, but each is predicted from its own
                // last DC.
                CodeBlock(cb, 1, lastDc[1]);
                CodeBlock(cr, 1, lastDc[2]);
            }
        }
        while (m_Bits.size() % 8 != 0) m_Bits.push_back(1);
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < m_Bits.size(); i += 8) {
            int byte = 0;
            for (int k = 0; k < 8; ++k) byte = byte * 2 + m_Bits[i + k];
            out.push_back(static_cast<std::uint8_t>(byte));
            // A data byte of 0xFF gets a zero after it so that a decoder does not take it for a
            // marker. EOI is appended after this loop and so stays unstuffed.
            if (byte == 0xFF) out.push_back(0);
        }
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    }

    // Largest quantised AC magnitude met before limiting, over all calls.
    int m_nLargestAc = 0;

private:
    void Put(unsigned value, int n)
    {
        for (int i = n - 1; i >= 0; --i) m_Bits.push_back((value >> i) & 1);
    }
    // Number of bits in the magnitude: 0 gives 0, -3 gives 2, 1023 gives 10 and 1024 gives 11.
    static int Category(int v)
    {
        int s = 0;
        for (int m = std::abs(v); m != 0; m >>= 1) ++s;
        return s;
    }
    // A negative value is sent as the complement of its magnitude in s bits: 5 goes out as 101, -5
    // as 010. With s = 0 nothing is written.
    void PutValue(int v, int s)
    {
        Put(static_cast<unsigned>(v < 0 ? v - 1 : v) & ((1u << s) - 1), s);
    }

    // Transforms the block in place, then codes it. Rows must go before columns, because the
    // rounding in Mul makes the two orders differ.
    void CodeBlock(Block& block, int table, int& lastDc)
    {
        for (int r = 0; r < 8; ++r) ModelDct1d(block.data() + r * 8, 1);
        for (int c = 0; c < 8; ++c) ModelDct1d(block.data() + c, 8);
        Block zz;
        for (int k = 0; k < 64; ++k) {
            const int n = jpeg::kZigZag[k];
            const int x = block[n], d = m_Divisor[table][n];
            // Rounds the magnitude to nearest and restores the sign below, so x and -x quantise
            // alike: with d = 16, 23 gives 1 and -24 gives -2.
            int q = (std::abs(x) + d / 2) / d;
            if (k > 0) {
                m_nLargestAc = std::max(m_nLargestAc, q);
                // Category 10 is the largest the AC tables code.
                q = std::min(q, 1023);
            }
            zz[k] = x < 0 ? -q : q;
        }
        // DC is not limited: at quality 100 a step from black, -1024, to white, 1016, is 2040,
        // which is category 11, the last one in the DC tables.
        const int diff = zz[0] - lastDc;
        lastDc = zz[0];
        const int s = Category(diff);
        Put(m_Dc[table].code[s], m_Dc[table].length[s]);
        PutValue(diff, s);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (zz[k] == 0) {
                ++run;
                continue;
            }
            // Symbol 0xF0 stands for sixteen zeros. A run of 35 writes it twice and leaves 3 for
            // the symbol below.
            for (; run > 15; run -= 16) Put(m_Ac[table].code[0xF0], m_Ac[table].length[0xF0]);
            const int sa = Category(zz[k]);
            Put(m_Ac[table].code[run * 16 + sa], m_Ac[table].length[run * 16 + sa]);
            PutValue(zz[k], sa);
            run = 0;
        }
        // End of block covers the trailing zeros, however many. When coefficient 63 is not zero,
        // run is 0 here and the symbol is left out.
        if (run > 0) Put(m_Ac[table].code[0], m_Ac[table].length[0]);
    }

    int m_Divisor[2][64] = {};
    ModelTable m_Dc[2], m_Ac[2];
    // One element per bit, 0 or 1, in stream order; Encode clears it at the start of each picture.
    std::vector<int> m_Bits;
};

std::vector<std::uint8_t> EncodeAll(JpegEncoder& encoder, const TestPicture& pic)
{
    std::vector<std::uint8_t> out(1 << 20);
    std::size_t length = 0;
    EXPECT_TRUE(
        encoder.EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height, length));
    out.resize(length);
    return out;
}

}  // namespace

TEST(JpegReference, EveryByteAfterTheHeadersMatchesThePlainModel)
{
    struct Case {
        const char* name;
        TestPicture picture;
        int quality;
    };
    const Case cases[] = {
        {"photo 320x240 q100", MakePhotoLike(320, 240), 100},
        {"pattern 176x144 q100", MakeTestPattern(176, 144), 100},
        {"pattern 100x50 q100, padded", MakeTestPattern(100, 50), 100},
        {"noise 47x33 q100, rows padded to 4 bytes", MakeNoise(47, 33, 5), 100},
        {"noise 1x1 q100", MakeNoise(1, 1, 9), 100},
        {"photo 176x144 q50", MakePhotoLike(176, 144), 50},
        {"pattern 33x17 q25", MakeTestPattern(33, 17), 25},
        {"noise 64x48 q1", MakeNoise(64, 48, 3), 1},
        {"noise 40x40 q75", MakeNoise(40, 40, 11), 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = std::make_unique<JpegEncoder>(c.quality);
        const std::vector<std::uint8_t> stream = EncodeAll(*encoder, c.picture);
        ASSERT_GT(stream.size(), JpegEncoder::kHeaderLength);
        const std::vector<std::uint8_t> actual(stream.begin() + JpegEncoder::kHeaderLength,
                                               stream.end());
        Model model(c.quality);
        const std::vector<std::uint8_t> expected =
            model.Encode(c.picture.bgr.data(), c.picture.width, c.picture.height);
        ASSERT_EQ(actual.size(), expected.size());
        // The first mismatch ends the test: after one wrong code length all later bits are
        // shifted, and further differences would say nothing.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(actual[i], expected[i]) << "entropy byte " << i;
    }
}

// An AC coefficient of 1024 or more has no code in the standard tables. The encoder
// limits it to 1023, so the stream stays decodable instead of losing the block's rest.
TEST(JpegReference, CoefficientsBeyondTheTablesStillGiveADecodableStream)
{
    const TestPicture pic = MakeExtremeBlocks(32, 16);
    // Quality 100 has the smallest divisors and so gives the largest quantised coefficients.
    Model model(100);
    const std::vector<std::uint8_t> expected = model.Encode(pic.bgr.data(), pic.width, pic.height);
    ASSERT_GE(model.m_nLargestAc, 1024);  // the picture does reach past the tables

    JpegEncoder encoder(100);
    const std::vector<std::uint8_t> stream = EncodeAll(encoder, pic);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin() + JpegEncoder::kHeaderLength, stream.end()),
              expected);
    const DecodedJpeg decoded = DecodeWithLibjpeg(stream.data(), stream.size());
    EXPECT_EQ(decoded.warnings, 0) << decoded.firstWarning;
    EXPECT_GE(MeasurePsnr(pic, decoded).luminance, 30.0);
}

/*
 * Checks the Blowfish starting tables and the block encryption against values obtained
 * independently of them. The tables are compared with digits of pi worked out here by big-number
 * arithmetic. Encryption is then run on known key, plaintext and ciphertext triples, whose hex
 * text passes through Hex and, for blocks, SwapHalves. The last two tests cover longer and shorter
 * buffers: blocks do not influence each other, a partial block is filled with zeros, and nothing
 * is written beyond the rounded-up length.
 */
#include "crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvela {
namespace {

// The hex digits of pi after the point, as 32-bit words, computed here
// independently of the shipped tables: Machin's formula in fixed point.
std::vector<uint32_t> PiFractionWords(size_t count)
{
    // Two guard words lie below the wanted digits, so the truncation error of thousands of
    // divisions stays out of the words returned.
    const size_t n = count + 3;  // integer word + fraction + guard words
    using Big = std::vector<uint32_t>;
    // Terms only shrink, so work starts at the first nonzero word.
    auto lead = [](const Big& a) {
        size_t i = 0;
        while (i < a.size() && a[i] == 0) ++i;
        return i;
    };
    // Long division from the most significant word down. The remainder is below d, so cur / d
    // always fits in 32 bits.
    auto divide = [&](Big& a, uint32_t d) {
        uint64_t rem = 0;
        for (size_t i = lead(a); i < a.size(); ++i) {
            const uint64_t cur = (rem << 32) | a[i];
            a[i] = uint32_t(cur / d);
            rem = cur % d;
        }
    };
    auto isZero = [&](const Big& a) { return lead(a) == a.size(); };
    // Adds or subtracts b in place, starting at the least significant word. With sign -1, 0 minus
    // 1 gives -1, which is stored as 0xFFFFFFFF with a carry of -1 into the next word up.
    auto addTo = [](Big& a, const Big& b, int sign) {
        int64_t carry = 0;
        for (size_t i = a.size(); i-- > 0;) {
            int64_t v = int64_t(a[i]) + sign * int64_t(b[i]) + carry;
            carry = 0;
            if (v < 0) {
                v += int64_t(1) << 32;
                carry = -1;
            } else if (v > 0xFFFFFFFFll) {
                v -= int64_t(1) << 32;
                carry = 1;
            }
            a[i] = uint32_t(v);
        }
    };
    // Sums scale * (1/x - 1/(3x^3) + 1/(5x^5) - ...) until the power term has shrunk to zero in n
    // words.
    auto atanInv = [&](uint32_t x, uint32_t scale) {
        Big sum(n, 0), term(n, 0), t(n, 0);
        term[0] = scale;
        divide(term, x);
        sum = term;
        int sign = -1;
        for (uint32_t k = 3; !isZero(term); k += 2, sign = -sign) {
            divide(term, x * x);
            // The division by k works on a copy, because term must remain the bare scale / x^k for
            // the next round.
            t = term;
            divide(t, k);
            addTo(sum, t, sign);
        }
        return sum;
    };
    // Machin: pi = 16 atan(1/5) - 4 atan(1/239).
    Big pi = atanInv(5, 16);
    addTo(pi, atanInv(239, 4), -1);
    EXPECT_EQ(pi[0], 3u);
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + long(count));
}

TEST(Blowfish, InitialTablesAreTheDigitsOfPi)
{
    // 18 P words come first, then four boxes of 256, so S[3][255] is word 18 + 768 + 255 = 1041,
    // the last of 1042.
    const auto pi = PiFractionWords(18 + 4 * 256);
    for (size_t i = 0; i < 18; ++i) ASSERT_EQ(kBlowfishInitP[i], pi[i]) << "P[" << i << "]";
    for (size_t b = 0; b < 4; ++b)
        for (size_t i = 0; i < 256; ++i)
            ASSERT_EQ(kBlowfishInitS[b][i], pi[18 + 256 * b + i]) << "S" << b << "[" << i << "]";

    // Well-known corner values, in case both derivations went wrong the same way.
    EXPECT_EQ(kBlowfishInitP[0], 0x243F6A88u);
    EXPECT_EQ(kBlowfishInitP[17], 0x8979FB1Bu);
    EXPECT_EQ(kBlowfishInitS[0][0], 0xD1310BA6u);
    EXPECT_EQ(kBlowfishInitS[3][255], 0x3AC372E6u);
}

std::vector<uint8_t> Hex(const std::string& s)
{
    std::vector<uint8_t> out;
    // An odd last digit is dropped.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Published vectors give blocks big-endian; our blocks are two little-endian halves.
std::vector<uint8_t> SwapHalves(std::vector<uint8_t> b)
{
    // Reverses each group of four bytes, 01 23 45 67 becoming 67 45 23 01, so applying it twice
    // restores the input.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

TEST(Blowfish, PublishedVectorsHoldWithHalfWordByteOrder)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        // The login uses 16-byte keys.
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    };
    for (const auto& c : cases) {
        const auto key = Hex(c.key);
        BlowfishContext ctx;
        // The key goes in as published; only the blocks need their halves swapped.
        ctx.SetKey(key.data(), key.size());
        const auto plain = SwapHalves(Hex(c.plain));
        std::vector<uint8_t> out(8, 0xAA);
        EXPECT_EQ(ctx.EncryptBuffer(plain.data(), out.data(), plain.size()), 8u);
        EXPECT_EQ(out, SwapHalves(Hex(c.cipher))) << "key " << c.key;
    }
}

TEST(Blowfish, BufferIsIndependentBlocks)
{
    const auto key = Hex("00112233445566778899AABBCCDDEEFF");
    BlowfishContext ctx;
    ctx.SetKey(key.data(), key.size());

    // Blocks 0 and 2 are equal, so with no chaining their ciphertexts are equal too.
    uint8_t in[32] = {'a', 'd', 'm', 'i', 'n', 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                      'a', 'd', 'm', 'i', 'n', 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t out[40];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(ctx.EncryptBuffer(in, out, 32), 32u);
    for (size_t b = 0; b < 4; ++b) {
        uint8_t one[8];
        EXPECT_EQ(ctx.EncryptBuffer(in + 8 * b, one, 8), 8u);
        EXPECT_EQ(std::memcmp(one, out + 8 * b, 8), 0) << "block " << b;
    }
    EXPECT_EQ(std::memcmp(out, out + 16, 8), 0);
    // Under one key, different plaintext blocks must encrypt differently.
    EXPECT_NE(std::memcmp(out + 8, out + 24, 8), 0);
    for (size_t i = 32; i < sizeof out; ++i)
        EXPECT_EQ(out[i], 0xAA) << "written past the buffer at " << i;
}

TEST(Blowfish, ShortInputIsPaddedWithZeros)
{
    const auto key = Hex("00112233445566778899AABBCCDDEEFF");
    BlowfishContext ctx;
    ctx.SetKey(key.data(), key.size());

    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const uint8_t padded[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    // Five input bytes produce a full block of eight, leaving four marker bytes to reveal an
    // overrun.
    uint8_t a[12];
    uint8_t b[8];
    std::memset(a, 0xAA, sizeof a);
    EXPECT_EQ(ctx.EncryptBuffer(five, a, 5), 8u);
    EXPECT_EQ(ctx.EncryptBuffer(padded, b, 8), 8u);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
    for (size_t i = 8; i < sizeof a; ++i) EXPECT_EQ(a[i], 0xAA);
}

}  // namespace
}  // namespace orvela

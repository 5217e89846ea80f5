/*
 * Checks the encryption of the login block and the layout of the block itself. Each byte is raised
 * to the exponent e modulo n on its own, and the result is written as a little-endian 32-bit word,
 * so byte i ends up at offset 4 * i. The expected values come from a separate integer calculation,
 * which also decrypts them again with the matching exponent d.
 */
#include "protocol/dvr/DvrPassword.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/WireBytes.h"

namespace orvela {
namespace {

// Integer modular power: the oracle for moduli whose squares stay exact in a double.
uint32_t PowMod(uint64_t m, uint32_t e, uint64_t n)
{
    // Taking 1 modulo n keeps the result right for n = 1, where everything is 0.
    uint64_t r = 1 % n;
    m %= n;
    while (e) {
        // Square and multiply: for e = 5, binary 101, r takes m and later m to the fourth. Both
        // factors stay below n, so the products fit in 64 bits for a 32-bit modulus.
        if (e & 1) r = r * m % n;
        m = m * m % n;
        e >>= 1;
    }
    return uint32_t(r);
}

std::array<uint8_t, kDvrLoginBlockSize> AllBytes(uint8_t first)
{
    std::array<uint8_t, kDvrLoginBlockSize> in{};
    // Starting from 3 this gives 3, 7, 11 and so on, with entry 63 at 255.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(first + 4 * i);
    return in;
}

// Exponent 0 gives 1 for every byte. With exponent 1 and n = 100, entry 25, which is 103, must
// come out as 3.
TEST(EncryptDvrPassword, ExponentZeroAndOne)
{
    const auto in = AllBytes(3);
    uint8_t out[kDvrPasswordPacketSize];
    EncryptDvrPassword(3233, 0, in.data(), out);
    for (size_t i = 0; i < kDvrLoginBlockSize; ++i)
        EXPECT_EQ(ReadLe32(out + 4 * i), 1u) << "byte " << i;

    // With e = 1 each byte is its own value modulo n (n = 100 folds the larger bytes).
    EncryptDvrPassword(100, 1, in.data(), out);
    for (size_t i = 0; i < kDvrLoginBlockSize; ++i)
        EXPECT_EQ(ReadLe32(out + 4 * i), in[i] % 100u) << "byte " << i;
}

TEST(EncryptDvrPassword, RsaPairsRoundTrip)
{
    struct Pair {
        uint32_t n, e, d;
    } const pairs[] = {
        {3233, 17, 2753},           // 61 x 53
        {8633, 5, 5069},            // 89 x 97
        {3001u * 8999u, 65537, 0},  // large: d computed below
    };
    // A copy, because the large pair gets its d filled in here.
    for (Pair p : pairs) {
        if (p.d == 0) {
            const uint64_t phi = uint64_t(3000) * 8998;
            for (uint64_t k = 1;; ++k)
                if ((k * phi + 1) % p.e == 0) {
                    // The smallest k that makes k * phi + 1 divisible by e gives d, so e * d
                    // leaves 1 modulo phi, as decryption needs.
                    p.d = uint32_t((k * phi + 1) / p.e);
                    break;
                }
        }
        std::array<uint8_t, kDvrLoginBlockSize> in{};
        std::memcpy(in.data(), "admin", 5);
        std::memcpy(in.data() + 32, "s3cret!", 7);
        // The largest byte value. The unused places stay 0, so both ends of the byte range are
        // covered.
        in[63] = 255;
        uint8_t out[kDvrPasswordPacketSize];
        EncryptDvrPassword(p.n, p.e, in.data(), out);
        for (size_t i = 0; i < kDvrLoginBlockSize; ++i) {
            const uint32_t c = ReadLe32(out + 4 * i);
            EXPECT_EQ(c, PowMod(in[i], p.e, p.n)) << "n " << p.n << " byte " << i;
            // The byte comes back only because it is smaller than n, which holds here: the
            // smallest modulus is 3233.
            EXPECT_EQ(PowMod(c, p.d, p.n), in[i]) << "n " << p.n << " byte " << i;
        }
    }
}

TEST(EncryptDvrPassword, LoginBlockLayout)
{
    // Left uninitialized, so the zeros checked below must have been written by MakeDvrLoginBlock.
    uint8_t block[kDvrLoginBlockSize];
    MakeDvrLoginBlock("admin", "pw", block);
    // Six bytes, so the zero after the name is compared too. The password field starts at offset
    // 32.
    EXPECT_EQ(std::memcmp(block, "admin\0", 6), 0);
    EXPECT_EQ(std::memcmp(block + 32, "pw\0", 3), 0);
    EXPECT_EQ(block[31], 0);
    EXPECT_EQ(block[63], 0);

    // 40-byte texts are cut at 32 bytes with no terminator.
    const char* forty = "0123456789012345678901234567890123456789";
    MakeDvrLoginBlock(forty, forty, block);
    EXPECT_EQ(std::memcmp(block, forty, 32), 0);
    EXPECT_EQ(std::memcmp(block + 32, forty, 32), 0);
}

}  // namespace
}  // namespace orvela

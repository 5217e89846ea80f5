#include "sim/videoserver/SimBlowfish.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Published vectors (key, plaintext, ciphertext as big-endian 64-bit numbers).
struct Vector {
    uint64_t key, plain, cipher;
};
constexpr Vector kVectors[] = {
    {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
    {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
    {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
};

void KeyBytes(uint64_t k, uint8_t out[8])
{
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(k >> (56 - 8 * i));
}

TEST(SimBlowfish, PiTablesStartAndEndWithThePublishedWords)
{
    const uint32_t* pi = sim::SimPiWords();
    EXPECT_EQ(pi[0], 0x243F6A88u);
    EXPECT_EQ(pi[17], 0x8979FB1Bu);         // last P word
    EXPECT_EQ(pi[18], 0xD1310BA6u);         // first word of the first S-box
    EXPECT_EQ(pi[18 + 1023], 0x3AC372E6u);  // last word of the fourth S-box
}

TEST(SimBlowfish, PublishedVectorsInBothByteOrders)
{
    for (const Vector& v : kVectors) {
        uint8_t key[8];
        KeyBytes(v.key, key);
        sim::SimBlowfish bf;
        bf.SetKey(key, sizeof key);
        uint32_t l = uint32_t(v.plain >> 32), r = uint32_t(v.plain);
        bf.Encrypt(l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.cipher) << std::hex << v.key;
        bf.Decrypt(l, r);
        EXPECT_EQ((uint64_t(l) << 32) | r, v.plain);

        // The login's block order: each half little-endian, so the vector's bytes are reversed
        // within each 4-byte half.
        uint8_t block[8], want[8];
        for (int i = 0; i < 8; ++i) {
            const int src = (i / 4) * 4 + 3 - i % 4;
            block[i] = uint8_t(v.plain >> (56 - 8 * src));
            want[i] = uint8_t(v.cipher >> (56 - 8 * src));
        }
        bf.EncryptLe(block, sizeof block);
        EXPECT_EQ(std::memcmp(block, want, 8), 0);
    }
}

TEST(SimBlowfish, SixteenByteKeyRoundTripsFourIndependentBlocks)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sim::SimBlowfish bf;
    bf.SetKey(key, sizeof key);
    uint8_t text[32] = "admin";
    std::memcpy(text + 16, text, 8);  // block 2 equals block 0
    uint8_t ct[32];
    std::memcpy(ct, text, 32);
    bf.EncryptLe(ct, 32);
    EXPECT_EQ(std::memcmp(ct, ct + 16, 8), 0);
    EXPECT_NE(std::memcmp(ct, text, 32), 0);
    bf.DecryptLe(ct, 32);
    EXPECT_EQ(std::memcmp(ct, text, 32), 0);
}

}  // namespace

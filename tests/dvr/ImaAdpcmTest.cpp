/*
 * Decodes short audio blocks and compares exact samples and the returned number of output bytes. A
 * block is a 16-bit initial sample, low byte first, followed by code bytes of two samples each,
 * and nothing may carry over from one block to the next.
 */
#include "protocol/dvr/ImaAdpcm.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvela {
namespace {

std::vector<int16_t> Decode(const std::vector<uint8_t>& block, int count, int* bytes = nullptr)
{
    ImaAdpcmState state;
    // The filler 0x7EEE would show up in the result if the decoder reported more samples than it
    // wrote. Its return value is in bytes, hence n / 2 below.
    std::vector<int16_t> out(size_t(count > 0 ? count : 0) + 4, int16_t(0x7EEE));
    const int n = DecodeImaAdpcm(state, out.data(), block.data(), block.size(), count);
    if (bytes) *bytes = n;
    out.resize(size_t(n / 2));
    return out;
}

// Outputs worked out from the formula: difference = (step/2 + 4 step [bit 2] + 2 step [bit 1]
// + step [bit 0]) / 4, the sum divided once. The common shift-based decoder differs at many
// step and code pairs: step 7, code 7 gives 13 here and 11 there.
TEST(DecodeImaAdpcm, Table)
{
    // In the first row code 7 at step 7 gives 13 and raises the index by 8 to step 16, where 7
    // adds 120 / 4 = 30, making 43. In the last row the index stops at 88, and each code 0 lowers
    // it by 1. At the first code 8 it is 86 with step 27086, and 13543 / 4 = 3385 takes 32767 down
    // to 29382.
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::vector<int16_t> samples;
    } const cases[] = {
        {"step 7 code 7 gives 13; low nibble first", {0x00, 0x00, 0x77, 0x21}, {13, 43, 55, 74}},
        {"sign bit subtracts", {0x64, 0x00, 0x8F, 0xC3}, {87, 85, 97, 83}},
        {"clamped at the top", {0xF8, 0x7F, 0x77, 0x77}, {32767, 32767, 32767, 32767}},
        {"clamped at the bottom", {0x08, 0x80, 0xFF, 0xFF}, {-32768, -32768, -32768, -32768}},
        {"step index held at 88",
         {0x00, 0x00, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x00, 0x88},
         {13, 43, 106, 242, 536, 1167, 2524, 5434, 11672, 25044, 32767, 32767, 32767, 32767, 29382,
          26305}},
    };
    for (const auto& c : cases) {
        int bytes = 0;
        EXPECT_EQ(Decode(c.block, int(c.samples.size()), &bytes), c.samples) << c.what;
        EXPECT_EQ(bytes, int(2 * c.samples.size())) << c.what;
    }
}

TEST(DecodeImaAdpcm, EveryBlockRestartsTheStepIndex)
{
    ImaAdpcmState state;
    int16_t out[8];
    const uint8_t loud[] = {0, 0, 0x77, 0x77, 0x77, 0x77};
    ASSERT_EQ(DecodeImaAdpcm(state, out, loud, sizeof loud, 8), 16);
    // Eight codes of 7 raise the index by 8 each, to 64. Carried into the next block, it would
    // make the first difference far larger than 13.
    EXPECT_GT(state.nIndex, 0);
    const uint8_t next[] = {0x00, 0x00, 0x77};
    ASSERT_EQ(DecodeImaAdpcm(state, out, next, sizeof next, 1), 2);
    EXPECT_EQ(out[0], 13) << "the second block must start from step index 0 and its own sample";
}

TEST(DecodeImaAdpcm, OnlyTheSamplesTheBlockHolds)
{
    int bytes = 0;
    const std::vector<int16_t> s = Decode({0x00, 0x00, 0x77}, 2000, &bytes);
    EXPECT_EQ(bytes, 4) << "one code byte holds two samples";
    EXPECT_EQ(s, (std::vector<int16_t>{13, 43}));
    EXPECT_EQ(Decode({0x00, 0x00}, 2000, &bytes).size(), 0u);
    EXPECT_EQ(Decode({0x00}, 2000, &bytes).size(), 0u) << "no initial sample";
}

}  // namespace
}  // namespace orvela

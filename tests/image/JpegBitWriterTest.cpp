/*
 * Checks the JPEG bit writer against hand-worked bytes and against a slow model that handles one
 * bit at a time. Both helpers take the same list of values and bit counts: one builds the expected
 * stream, the other runs the real writer in a buffer with guard bytes behind its capacity. The
 * writer must be flushed before its length and overflow state are read, since bits may still be
 * pending.
 */
#include "image/JpegBitWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The rules one bit at a time: bytes most significant bit first, a 0x00 after every
// 0xFF, the last byte filled with 1 bits.
std::vector<std::uint8_t> ModelStream(const std::vector<std::pair<std::uint32_t, int>>& puts)
{
    // For example {0x2A, 7} gives 0101010, one 1 is added, and the byte is 01010101 = 0x55.
    std::vector<int> bits;
    for (const auto& [value, n] : puts)
        for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    while (bits.size() % 8 != 0) bits.push_back(1);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (int j = 0; j < 8; ++j) byte = byte << 1 | bits[i + j];
        out.push_back(static_cast<std::uint8_t>(byte));
        // Padding is already in place here, so a last byte that becomes 0xFF through padding is
        // followed by 0x00 as well.
        if (byte == 0xFF) out.push_back(0x00);
    }
    return out;
}

std::vector<std::uint8_t> WriterStream(const std::vector<std::pair<std::uint32_t, int>>& puts,
                                       std::size_t capacity, bool& overflow)
{
    // The writer is told only the capacity; the 32 bytes behind it must keep their fill value.
    std::vector<std::uint8_t> buffer(capacity + 32, 0xA5);
    JpegBitWriter writer(buffer.data(), capacity);
    for (const auto& [value, n] : puts) writer.PutBits(value, n);
    writer.PadAndFlush();
    overflow = writer.Overflowed();
    for (std::size_t i = capacity; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xA5) << "written past capacity at " << i;
    buffer.resize(writer.Length());
    return buffer;
}

}  // namespace

TEST(JpegBitWriter, SmallCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, int>> puts;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"nothing pending writes nothing", {}, {}},
        {"one bit padded with ones", {{0, 1}}, {0x7F}},
        {"seven bits padded with one 1", {{0x2A, 7}}, {0x55}},
        {"a whole byte needs no padding", {{0xA5, 8}}, {0xA5}},
        {"0xFF from padding is stuffed", {{0x1F, 5}}, {0xFF, 0x00}},
        {"0xFF across two puts is stuffed", {{0xF, 4}, {0xF, 4}, {0x12, 8}}, {0xFF, 0x00, 0x12}},
        {"32 bits at once", {{0xDEADBEEF, 32}}, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected result, so the false must come from the writer.
        bool overflow = true;
        EXPECT_EQ(WriterStream(c.puts, 64, overflow), c.bytes);
        EXPECT_FALSE(overflow);
    }
}

// Long random sequences cross every accumulator boundary, with and without 0xFF bytes,
// and must give the model's stream; a capacity one short must overflow and stay inside.
TEST(JpegBitWriter, RandomSequencesMatchTheModel)
{
    // A fixed seed gives the same sequences on every run, so a failing round can be repeated.
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<std::uint32_t, int>> puts;
        const int count = 1 + static_cast<int>(next() % 400);
        // Half of the rounds are mostly ones, so that 0xFF bytes are frequent.
        const bool ones = round % 2 == 0;
        for (int i = 0; i < count; ++i) {
            const int n = 1 + static_cast<int>(next() % 32);
            // The AND of three words leaves roughly one bit in eight set, so its complement is
            // about seven eighths ones.
            const std::uint32_t value = ones ? ~(next() & next() & next()) : next();
            // Clears the bits above n, for example with mask 0x1F for n = 5. 32 is handled apart
            // because shifting a 32-bit value by 32 is undefined.
            puts.emplace_back(n == 32 ? value : value & ((1u << n) - 1), n);
        }
        const std::vector<std::uint8_t> expected = ModelStream(puts);
        bool overflow = true;
        // The capacity is exactly the stream's length, so the writer may not ask for spare room.
        EXPECT_EQ(WriterStream(puts, expected.size(), overflow), expected);
        EXPECT_FALSE(overflow);
        if (!expected.empty()) {
            (void)WriterStream(puts, expected.size() - 1, overflow);
            EXPECT_TRUE(overflow);
        }
    }
}

TEST(JpegBitWriter, MarkerBytesStopAtCapacity)
{
    std::uint8_t buffer[4] = {0, 0, 0, 0x99};
    JpegBitWriter writer(buffer, 3);
    writer.WriteBe16(0xFFD8);
    EXPECT_FALSE(writer.Overflowed());
    // One byte is free: 0xFF goes to index 2 and 0xD9 is dropped, leaving FF D8 FF. No 0x00
    // follows the first 0xFF, so markers are not stuffed.
    writer.WriteBe16(0xFFD9);
    EXPECT_TRUE(writer.Overflowed());
    EXPECT_EQ(writer.Length(), 3u);
    EXPECT_EQ(buffer[2], 0xFF);
    EXPECT_EQ(buffer[3], 0x99);
}

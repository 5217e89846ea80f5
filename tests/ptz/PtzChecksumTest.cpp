/*
 * Pins the checksum variants and the derived code table to exact byte values. A PtzChecksum gets
 * its selector at construction, and Compute then runs over a stretch of bytes given by its first
 * and last position, both counted from 1 and both included. PtzDerivedCode turns a code number and
 * four input bytes into one byte. An unknown number is answered with a fixed value, 00 for a
 * checksum and FF for a code.
 */
#include "ptz/PtzChecksum.h"

#include <gtest/gtest.h>

#include <vector>

#include "ptz/PtzDerivedCode.h"

namespace orvela {
namespace {

TEST(PtzChecksum, EveryVariant)
{
    // Over 01 02 the sum and the exclusive-or are both 3; 03 05 tells them apart (8, 6).
    const std::vector<uint8_t> a{0x01, 0x02};
    const std::vector<uint8_t> b{0x03, 0x05};
    const std::vector<uint8_t> c{0xFF, 0x02};
    const struct {
        int sel;
        // A reference will do even for the vector written inside the table: brace initialisation
        // of an aggregate keeps that temporary alive as long as the array.
        const std::vector<uint8_t>& bytes;
        uint8_t expected;
    } cases[] = {
        {1, a, 0xFC},
        {2, a, 0xFC},
        {3, a, 0xFD},
        {4, b, 0x06},
        {5, b, 0x08},
        {6, b, 0x08},
        {7, c, 0x01},  // the sum wraps to 01 and bit 7 is cleared
        {7, std::vector<uint8_t>{0x80, 0x05}, 0x05},
        {8, b, 0xF9},
        {9, a, 0x1D},
        {10, a, 0xFC},
        {11, b, 0xF9},
        {12, a, 0xA6},
        {0, a, 0x00},
        {13, a, 0x00},
        {-1, a, 0x00},  // no such variant
    };
    for (const auto& t : cases) {
        const PtzChecksum sum(t.sel);
        EXPECT_EQ(sum.Compute(t.bytes, 1, 2), t.expected) << "selector " << t.sel;
    }
}

TEST(PtzChecksum, CoversOnlyItsRun)
{
    const std::vector<uint8_t> bytes{0xFF, 0x01, 0x00, 0x04, 0x20, 0x00};
    const PtzChecksum sum(5);
    EXPECT_EQ(sum.Compute(bytes, 2, 6), 0x25);
    EXPECT_EQ(sum.Compute(bytes, 1, 6), 0x24);  // the sync byte wraps the sum
    EXPECT_EQ(sum.Compute(bytes, 2, 3), 0x01);
    EXPECT_EQ(sum.Compute(bytes, 4, 3), 0x00);  // an empty run
    // Variant 1 complements its result, so an empty run gives FF here where the plain sum gives
    // 00.
    EXPECT_EQ(PtzChecksum(1).Compute(bytes, 4, 3), 0xFF);
    EXPECT_EQ(sum.Compute(bytes, 5, 40), 0x20);  // positions past the bytes are not read
}

TEST(PtzDerivedCode, Table)
{
    const PtzCodeInputs ff{0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(PtzDerivedCode(1, ff), 0x32);
    EXPECT_EQ(PtzDerivedCode(2, ff), 0x35);
    EXPECT_EQ(PtzDerivedCode(3, ff), 0x35);
    EXPECT_EQ(PtzDerivedCode(4, ff), 0xF5);
    EXPECT_EQ(PtzDerivedCode(5, ff), 0x25);
    // 255 / 10 = 25 is added to '0' whole, so the result is 0x49 and not a digit.
    EXPECT_EQ(PtzDerivedCode(8, ff), 0x30 + 25);
    EXPECT_EQ(PtzDerivedCode(21, ff), 0xF8);
    EXPECT_EQ(PtzDerivedCode(22, ff), 0x0F);

    // Codes 9 and 10 spell B + 100 in hex and go on past 'F'.
    EXPECT_EQ(PtzDerivedCode(9, {0, 155, 0, 0}), 'F');
    // 156 + 100 = 0x100, whose upper part is 16, one past 'F'; 255 + 100 = 0x163 gives 22 and so
    // 0x4D.
    EXPECT_EQ(PtzDerivedCode(9, {0, 156, 0, 0}), 0x47);
    EXPECT_EQ(PtzDerivedCode(9, {0, 255, 0, 0}), 0x4D);
    EXPECT_EQ(PtzDerivedCode(10, {0, 10, 0, 0}), 'E');

    const PtzCodeInputs p{0x12, 0x2A, 0x10, 0x20};  // preset 42
    EXPECT_EQ(PtzDerivedCode(6, p), '4');
    EXPECT_EQ(PtzDerivedCode(7, p), '2');
    EXPECT_EQ(PtzDerivedCode(11, p), 0x40 + 10);
    EXPECT_EQ(PtzDerivedCode(12, p), 10);
    EXPECT_EQ(PtzDerivedCode(13, p), 2);
    EXPECT_EQ(PtzDerivedCode(14, p), '2');
    EXPECT_EQ(PtzDerivedCode(15, p), 'A');
    EXPECT_EQ(PtzDerivedCode(16, p), 0x90);
    EXPECT_EQ(PtzDerivedCode(17, p), 0x60);
    EXPECT_EQ(PtzDerivedCode(18, p), 0x90);
    EXPECT_EQ(PtzDerivedCode(19, p), 0xA0);
    EXPECT_EQ(PtzDerivedCode(20, p), 0x6A);
    EXPECT_EQ(PtzDerivedCode(23, p), 0x50);
    EXPECT_EQ(PtzDerivedCode(24, p), 0x60);
    EXPECT_EQ(PtzDerivedCode(25, p), 0x50);
    EXPECT_EQ(PtzDerivedCode(26, p), 0x60);
    // 0x60 from 0x20 and 0xF0 from 0x90 both fit 0x80 minus the fourth input: 128 - 144 = -16,
    // which a byte holds as 240.
    EXPECT_EQ(PtzDerivedCode(17, {0, 0, 0, 0x90}), 0xF0);  // kept modulo 256

    EXPECT_EQ(PtzDerivedCode(0, p), 0xFF);
    EXPECT_EQ(PtzDerivedCode(27, p), 0xFF);
}

}  // namespace
}  // namespace orvela

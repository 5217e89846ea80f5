/*
 * Checks the mapping between menu item ids and pairs of I/O module and output, both counted from
 * 1, and what is derived from such a pair: whether its item is enabled and the bytes of a DVR
 * request. The bit mask for an output number is checked as well.
 */
#include "ptz/IoOutputs.h"

#include <gtest/gtest.h>

namespace orvela {
namespace {

TEST(IoOutputs, MenuIds)
{
    // Modules start 32 ids apart and have 16 outputs: module 3, output 16 is 40084 + 64 + 15 =
    // 40163. From module 4 on the start is one lower, 40179 and not 40180. Ids in the gaps belong
    // to no output.
    struct Case {
        uint32_t id;
        int module, output;  // 0: not an output item
    } const cases[] = {
        {40084, 1, 1},  {40099, 1, 16}, {40100, 0, 0},
        {40116, 2, 1},  {40163, 3, 16}, {40179, 4, 1},  // module 4 starts one id early
        {40178, 0, 0},  {40194, 4, 16}, {40211, 5, 1},
        {40322, 8, 16}, {40323, 0, 0},  {40083, 0, 0},
    };
    for (const auto& c : cases) {
        int m = 0, n = 0;
        EXPECT_EQ(IoOutputOfMenuId(c.id, m, n), c.module != 0) << c.id;
        EXPECT_EQ(m, c.module) << c.id;
        EXPECT_EQ(n, c.output) << c.id;
        if (c.module) {
            EXPECT_EQ(IoOutputMenuId(m, n), c.id);
        }
    }
    EXPECT_EQ(IoOutputMenuId(9, 1), 0u);
    EXPECT_EQ(IoOutputMenuId(1, 17), 0u);
}

TEST(IoOutputs, EnabledItems)
{
    IoMsg io;
    io.nModules = 2;
    io.modules[0].m_nOutputCount = 4;
    io.modules[1].m_nOutputCount = 16;
    io.modules[2].m_nOutputCount = 16;  // beyond nModules: stays grey
    for (int m = 1; m <= 8; ++m)
        for (int n = 1; n <= 16; ++n) {
            const bool want = (m == 1 && n <= 4) || m == 2;
            EXPECT_EQ(IoOutputEnabled(kPtzMaskIoModules, io, m, n), want) << m << "/" << n;
            EXPECT_FALSE(IoOutputEnabled(0x7FF, io, m, n)) << "no bit 11 greys everything";
        }
    io.modules[0].m_nOutputCount = 20;
    EXPECT_TRUE(IoOutputEnabled(kPtzMaskIoModules, io, 1, 16)) << "a count of 20 enables all 16";
    io.nModules = 12;
    io.modules[8].m_nOutputCount = 16;
    // Module 3 got its count of 16 above and was grey only because nModules was 2.
    EXPECT_TRUE(IoOutputEnabled(kPtzMaskIoModules, io, 3, 1));
    EXPECT_FALSE(IoOutputEnabled(kPtzMaskIoModules, io, 9, 1)) << "modules above 8 are ignored";
}

TEST(IoOutputs, RequestBytes)
{
    int m = 0, n = 0;
    ASSERT_TRUE(IoOutputOfMenuId(40179, m, n));
    uint8_t module = 0, output = 0;
    ASSERT_TRUE(DvrIoRequestBytes(m, n, module, output));
    // The module byte counts from 0 and the output byte is the output plus 30, so output 1 gives
    // 31 and output 16 gives 46.
    EXPECT_EQ(module, 3);
    EXPECT_EQ(output, 31);
    ASSERT_TRUE(DvrIoRequestBytes(1, 16, module, output));
    EXPECT_EQ(output, 46);
    EXPECT_FALSE(DvrIoRequestBytes(0, 1, module, output));
    // Output n sets bit n - 1 for 1 to 32; numbers outside that range give an empty mask.
    EXPECT_EQ(VsOutputMask(16), 0x8000u);
    EXPECT_EQ(VsOutputMask(1), 1u);
    EXPECT_EQ(VsOutputMask(32), 0x80000000u);
    EXPECT_EQ(VsOutputMask(0), 0u);
    EXPECT_EQ(VsOutputMask(33), 0u);
}

}  // namespace
}  // namespace orvela

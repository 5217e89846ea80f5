/*
 * Maps the menu ids of the output items to module and output numbers and back, decides which items
 * are enabled, and forms the values of an output request. The functions keep no state; both id
 * mappings read one table of first ids, which keeps them inverse to each other.
 */
#include "ptz/IoOutputs.h"

#include <cstddef>

namespace orvela {

namespace {

// First id of each module's range; the spacing is not regular.
constexpr uint32_t kModuleFirstId[kIoMenuModules] = {40084, 40116, 40148, 40179,
                                                     40211, 40243, 40275, 40307};

}  // namespace

bool IoOutputOfMenuId(uint32_t id, int& module, int& output)
{
    for (int m = 0; m < kIoMenuModules; ++m) {
        // Id 40180 falls in the range 40179 to 40194 and gives module 4, output 2. An id in a gap,
        // such as 40100, matches no range.
        if (id >= kModuleFirstId[m] && id < kModuleFirstId[m] + kIoMenuOutputs) {
            module = m + 1;
            output = int(id - kModuleFirstId[m]) + 1;
            return true;
        }
    }
    return false;
}

uint32_t IoOutputMenuId(int module, int output)
{
    if (module < 1 || module > kIoMenuModules || output < 1 || output > kIoMenuOutputs) return 0;
    return kModuleFirstId[module - 1] + uint32_t(output - 1);
}

bool IoOutputEnabled(uint32_t ptzMenuBitMask, const IoMsg& io, int module, int output)
{
    if ((ptzMenuBitMask & kPtzMaskIoModules) == 0) return false;
    if (module < 1 || module > kIoMenuModules || module > int(io.nModules)) return false;
    if (output < 1 || output > kIoMenuOutputs) return false;
    return output <= io.modules[std::size_t(module - 1)].m_nOutputCount;
}

bool DvrIoRequestBytes(int module, int output, uint8_t& moduleByte, uint8_t& outputByte)
{
    if (module == 0) return false;
    moduleByte = uint8_t(module - 1);
    outputByte = uint8_t(output + 30);
    return true;
}

uint32_t VsOutputMask(int output)
{
    if (output < 1 || output > 32) return 0;
    return 1u << (output - 1);
}

}  // namespace orvela

#pragma once

#include <array>
#include <cstdint>

namespace orvela {

inline constexpr int kIoModuleSlots = 9;
inline constexpr int kIoPointsPerList = 16;
inline constexpr int kIoNameSlot = 17;

// One I/O module: its first list (not offered in any menu) and its outputs.
struct IoModule {
    int32_t m_nFirstCount = 0;
    int32_t m_nOutputCount = 0;
    std::array<std::array<char, kIoNameSlot>, kIoPointsPerList> m_FirstNames{};
    std::array<std::array<char, kIoNameSlot>, kIoPointsPerList> m_OutputNames{};
};

// The I/O module description (tIoMsg) of a server.
struct IoMsg {
    uint32_t m_nFirstWord = 0;
    uint16_t nModules = 0;
    std::array<IoModule, kIoModuleSlots> modules{};
};

}  // namespace orvela

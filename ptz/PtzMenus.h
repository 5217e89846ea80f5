#pragma once

// Which items of the "Control" menu a camera enables: the record and quality items by the kind
// of server, the PTZ items by the capability mask and the preset count.

#include <cstdint>
#include <functional>

namespace orvela {

inline constexpr uint32_t kPtzMaskPresets = 0x080;
inline constexpr uint32_t kPtzMaskRecordStart = 0x100;
inline constexpr uint32_t kPtzMaskRecordStop = 0x200;
inline constexpr uint32_t kPtzMaskIoModules = 0x800;

struct PtzMenuInput {
    bool m_bDvr = false;
    bool m_bCameraPtz = false;
    uint32_t m_nMask = 0;         // PtzMenuBitMask
    uint32_t m_nPresetCount = 0;  // compared unsigned
};

// Calls `set` for every item whose state it decides, in the order the menu is built; an item
// may be greyed and then enabled.
void BuildPtzMenuStates(const PtzMenuInput& in,
                        const std::function<void(uint32_t id, bool enabled)>& set);

}  // namespace orvela

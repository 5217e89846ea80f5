#pragma once
// Whatever a file declared, a read definition stays within its record and its builders
// within the work area. Shared by the hostile-file test and the fuzz target.

#include <cstdint>

#include "ptz/PtzDefinition.h"

namespace orvela::testing {

// The first broken property, or nullptr.
inline const char* PtzBoundsFault(PtzDefinition& d)
{
    const PtzRecord& r = d.Record();
    for (int t = 0; t <= static_cast<int>(PtzTable::Home); ++t) {
        const PtzCommandTable& table = r.Table(static_cast<PtzTable>(t));
        if (table.nCount > kPtzCommandsPerTable) return "table count";
        for (const PtzCommand& c : table.Commands)
            if (c.nCount > kPtzByteSlots) return "command byte count";
        int n = 0;
        const uint8_t* p = nullptr;
        int stop = 0;
        const int built = d.Build(static_cast<PtzTable>(t), n, p, stop);
        if (built < -1 || built > kPtzCommandsPerTable * (kPtzByteSlots - 1) ||
            (built >= 0 && built != n))
            return "built byte count";
        if (built > 0 && p == nullptr) return "built bytes";
        unsigned touch = 0;  // every byte given is read, so a sanitizer sees where they lie
        for (int i = 0; i < built; ++i) touch += p[i];
        (void)touch;
    }
    for (int k = 0; k < kPtzPresetCount; ++k)
        if (r.m_PresetGo[k].nLength < 0 || r.m_PresetGo[k].nLength > kPtzByteSlots ||
            r.m_PresetSet[k].nLength < 0 || r.m_PresetSet[k].nLength > kPtzByteSlots)
            return "preset string length";
    for (int k = -2; k <= kPtzPresetCount + 1; ++k) {
        int n = -1;
        const uint8_t* p = nullptr;
        const int got = d.GetPresetGo(k, n, p);
        if (got != n || n < 0 || n > kPtzByteSlots || p == nullptr) return "preset go";
        unsigned touch = 0;
        for (int i = 0; i < n; ++i) touch += p[i];
        (void)touch;
    }
    if (r.m_nAddrCount > kPtzAddrCount || r.m_nPresetCount > kPtzPresetCount ||
        r.m_nPanSpeeds > kPtzSpeedCount || r.m_nTiltSpeeds > kPtzSpeedCount ||
        r.m_nZoomSpeeds > kPtzSpeedCount || r.m_nBaudCount > kPtzBaudCount)
        return "list count";
    const PtzMenuBits bits = ComputePtzMenuBitMask(d);
    if ((bits.nMask & ~0xFFu) != 0 || bits.nPresetCount < 0 || bits.nPresetCount > kPtzPresetCount)
        return "menu bits";
    return nullptr;
}

}  // namespace orvela::testing

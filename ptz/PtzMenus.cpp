/*
 * Sets the menu in two steps: the DVR items follow m_bDvr and the record, PTZ and preset items are
 * greyed, then the ones the camera supports are enabled. The result thus owes nothing to the
 * menu's previous state. Record items need only their mask bit, PTZ and preset items also
 * m_bCameraPtz.
 */
#include "ptz/PtzMenus.h"

#include "platform/kernel/Trace.h"
#include "ptz/PtzDispatch.h"

namespace orvela {

namespace {

constexpr uint32_t kDvrOnlyIds[] = {40339, 40340, 40341, 40041, 40345};
constexpr uint32_t kRecordStartIds[] = {40343, 40346};
constexpr uint32_t kRecordStopIds[] = {40344, 40347};

struct BitItems {
    uint32_t m_nBit;
    uint32_t m_Ids[2];
    // Ids in use; it keeps the filler 0 of a single-item entry from reaching `set`.
    int m_nCount;
};
constexpr BitItems kBitItems[] = {
    {0x001, {IDM_PTZ_HOME, 0}, 1},
    {0x002, {IDM_PTZ_AUTO_FOCUS, 0}, 1},
    {0x004, {IDM_PTZ_UP, IDM_PTZ_DOWN}, 2},
    {0x008, {IDM_PTZ_LEFT, IDM_PTZ_RIGHT}, 2},
    {0x010, {IDM_PTZ_ZOOM_IN, IDM_PTZ_ZOOM_OUT}, 2},
    {0x020, {IDM_PTZ_NEAR, IDM_PTZ_FAR}, 2},
    {0x040, {IDM_PTZ_AUTO, 0}, 1},
};

}  // namespace

void BuildPtzMenuStates(const PtzMenuInput& in,
                        const std::function<void(uint32_t id, bool enabled)>& set)
{
    for (uint32_t id : kDvrOnlyIds) set(id, in.m_bDvr);
    for (uint32_t id : kRecordStartIds) set(id, false);
    for (uint32_t id : kRecordStopIds) set(id, false);
    for (const BitItems& items : kBitItems)
        for (int i = 0; i < items.m_nCount; ++i) set(items.m_Ids[i], false);
    for (uint32_t id : kPtzPresetIds) set(id, false);

    plat::Trace("PtzMenu:%d\n", in.m_bCameraPtz ? 1 : 0);
    plat::Trace("PresetCount:%d\n", int(in.m_nPresetCount));
    if (in.m_nMask & kPtzMaskRecordStart)
        for (uint32_t id : kRecordStartIds) set(id, true);
    if (in.m_nMask & kPtzMaskRecordStop)
        for (uint32_t id : kRecordStopIds) set(id, true);
    if (!in.m_bCameraPtz) return;
    // A mask of 0x005 enables home, up and down.
    for (const BitItems& items : kBitItems)
        if (in.m_nMask & items.m_nBit)
            for (int i = 0; i < items.m_nCount; ++i) set(items.m_Ids[i], true);
    // Preset k has index k - 1, so a count of 1 enables index 0 alone; larger counts stop at
    // kPtzMenuPresets.
    if (in.m_nMask & kPtzMaskPresets)
        for (uint32_t k = 1; k <= uint32_t(kPtzMenuPresets); ++k)
            if (in.m_nPresetCount >= k) set(kPtzPresetIds[k - 1], true);
}

}  // namespace orvela

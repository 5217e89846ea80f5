/*
 * Drops the held definition and zeroes the mask before loading, so a dome with PTZ disabled or a
 * failed allocation ends with no definition and an empty mask.
 */
#include "ptz/PtzDomeFollow.h"

#include <new>
#include <string_view>

namespace orvela {

namespace {

void Load(const PtzDomeState& state, const SrvDome& dome, const PtzFileReader& reader)
{
    state.m_pPtzDefinition.reset();
    state.PtzMenuBitMask = 0;
    if (dome.m_nPtzEnabled == 0) return;
    const std::string_view name(dome.m_szProtocol.data());
    std::unique_ptr<PtzDefinition> definition(
        new (std::nothrow) PtzDefinition(name, int(dome.address + 1), reader));
    if (!definition) return;
    const PtzMenuBits bits = ComputePtzMenuBitMask(*definition);
    state.PtzMenuBitMask = bits.nMask;
    state.PresetCount = uint32_t(bits.nPresetCount);
    state.m_pPtzDefinition = std::move(definition);
}

}  // namespace

void FollowDome(const PtzDomeState& state, const SrvDome& current, const SrvDome& previous,
                const PtzFileReader& reader)
{
    // With no definition held, even an unchanged record goes on to Load, so a failed allocation is
    // tried again with the next record.
    if (state.m_pPtzDefinition && SameDome(current, previous)) return;
    Load(state, current, reader);
}

}  // namespace orvela

#pragma once

// Keeps a camera's protocol definition in step with its dome record: loaded once, kept while
// the protocol name and address stay, loaded again when either changes. Called with the PTZ
// lock held, after each dome record is taken and before it becomes the previous one.

#include <atomic>
#include <cstdint>
#include <memory>

#include "protocol/videoserver/VsWire.h"
#include "ptz/PtzDefinition.h"

namespace orvela {

// What follows a dome record: the loaded definition (none at first) and what the menus read.
struct PtzDomeState {
    std::unique_ptr<PtzDefinition>& m_pPtzDefinition;
    std::atomic<uint32_t>& PtzMenuBitMask;
    std::atomic<uint32_t>& PresetCount;
};

// `reader` gives the definition files (the program folder unless a test says otherwise).
void FollowDome(const PtzDomeState& state, const SrvDome& current, const SrvDome& previous,
                const PtzFileReader& reader = ReadPtzProgramFile);

}  // namespace orvela

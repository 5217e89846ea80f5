/*
 * Maps held-key bits to PTZ actions and repeats them on a thread, reading the keys afresh in each
 * pass.
 */
#include "ptz/PtzThread.h"

#include <iterator>

#include "platform/kernel/Trace.h"
#include "ptz/PtzDispatch.h"

namespace orvela {

namespace {

// Indexed by bit number: bit 0 is ZoomIn, bit 8 is Right.
constexpr PtzAction kKeyActions[] = {
    PtzAction::ZoomIn, PtzAction::ZoomOut, PtzAction::Near, PtzAction::Far,   PtzAction::Up,
    PtzAction::Down,   PtzAction::Home,    PtzAction::Left, PtzAction::Right,
};

}  // namespace

bool PtzRequestOfKeys(uint32_t keys, PtzRequest& request)
{
    // __builtin_ctz is undefined for 0.
    if (keys == 0) return false;
    // Keys 0x30 give bit 4, so Up wins over Down.
    const int bit = __builtin_ctz(keys);
    if (bit >= int(std::size(kKeyActions))) return false;
    request = PtzRequest{kKeyActions[bit], 0};
    return true;
}

uint32_t PtzThread(PtzRoad& road)
{
    plat::Trace("Ptz Connecting Thread");
    while (road.ThreadRun()) {
        road.PollPermissions();
        // The flag may have been cleared during the poll.
        if (!road.ThreadRun()) break;
        const uint32_t keys = road.HeldKeys();
        PtzRequest request;
        bool ran = false;
        if (keys != 0 && road.CameraPtz()) {
            if (PtzRequestOfKeys(keys, request)) RunPtzAction(road, request);
            ran = true;
        }
        (void)road.Wait(ran ? kPtzKeyPauseMs : kPtzIdleMs);
    }
    return 0;
}

}  // namespace orvela

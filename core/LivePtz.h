#pragma once

// The PTZ work of a live view: the menu's actions, the menu states and the PTZ thread, each on
// the road of the session's kind of server.

#include <cstdint>

#include "ptz/PtzDispatch.h"
#include "ptz/PtzMenus.h"

namespace orvela {

class LiveSession;

// Starts the PTZ thread once per session; false when it could not be started.
[[nodiscard]] bool StartPtzThread(LiveSession& s);
// Runs the action of a PTZ menu item id as the menu does; false for other ids.
bool RunPtzMenuCommand(LiveSession& s, uint32_t id);
// Output n of module m as its menu item does: a DVR's side channel request; nothing is sent
// to a Video Server.
void RunIoOutput(LiveSession& s, int module, int output);
// A DVR: waits, at most timeoutMs, for a permission poll of the PTZ thread that begins after
// the call (so after a camera switch it asks for the new channel). 1 when it granted PTZ, 0
// when it refused, -1 when no poll decided in time or there is no logged-in side channel.
[[nodiscard]] int AwaitPtzPermission(LiveSession& s, uint32_t timeoutMs);
// What decides the "Control" menu's states for the current camera.
[[nodiscard]] PtzMenuInput PtzMenuInputOf(const LiveSession& s);

}  // namespace orvela

#pragma once

// The PTZ items of the "Control" menu and the actions they run, all under the PTZ lock. On a
// Video Server a movement is a start command, a wait of the command's stop time and a stop
// command; Home, presets and auto focus send their bytes alone. On a DVR every action is one
// side channel code.

#include <cstdint>

#include "ptz/PtzRoad.h"

namespace orvela {

inline constexpr uint32_t IDM_PTZ_UP = 40045;
inline constexpr uint32_t IDM_PTZ_DOWN = 40046;
inline constexpr uint32_t IDM_PTZ_LEFT = 40047;
inline constexpr uint32_t IDM_PTZ_RIGHT = 40048;
inline constexpr uint32_t IDM_PTZ_AUTO_FOCUS = 40049;
inline constexpr uint32_t IDM_PTZ_FAR = 40050;
inline constexpr uint32_t IDM_PTZ_NEAR = 40051;
inline constexpr uint32_t IDM_PTZ_ZOOM_IN = 40052;
inline constexpr uint32_t IDM_PTZ_ZOOM_OUT = 40053;
inline constexpr uint32_t IDM_PTZ_AUTO = 40055;
inline constexpr uint32_t IDM_PTZ_HOME = 40056;
inline constexpr int kPtzMenuPresets = 16;
// "GoPreset1" .. "GoPreset16" in menu order; 14 is out of line.
inline constexpr uint32_t kPtzPresetIds[kPtzMenuPresets] = {
    40067, 40068, 40069, 40070, 40071, 40072, 40073, 40074,
    40075, 40076, 40077, 40078, 40079, 40353, 40080, 40081,
};

enum class PtzAction {
    Up,
    Down,
    Left,
    Right,
    Far,
    Near,
    ZoomIn,
    ZoomOut,
    Auto,
    Home,
    AutoFocus,
    GoPreset
};

struct PtzRequest {
    PtzAction m_Action = PtzAction::Up;
    int m_nPreset = 0;  // GoPreset: 0 .. 15
};

// The request of a PTZ menu item; false for any other id.
[[nodiscard]] bool PtzRequestOfMenuId(uint32_t id, PtzRequest& request);

// How long a stop time (10 ms units) is waited: 1 .. 1000 as given, anything else 100 ms.
[[nodiscard]] uint32_t PtzStopWaitMs(int stopTime);

// The PTZ lock: 24 tries of 50 ms. False when all failed (the request is dropped).
[[nodiscard]] bool TakePtzLock(PtzRoad& road);

// The side channel code a DVR takes for a request; 0 when nothing is sent ("AutoFocus").
[[nodiscard]] int DvrPtzCode(const PtzRequest& request);

// Runs one action as its menu item does, on the road's kind of server. Reports nothing.
void RunPtzAction(PtzRoad& road, const PtzRequest& request);
// The menu's entry: runs the action of a PTZ item id; false for other ids.
bool OnPtzCommand(PtzRoad& road, uint32_t id);

}  // namespace orvela

#pragma once

// Dialog 102, the Live View window: it owns the LiveSession of a live connection, shows the
// picture and the camera box, turns commands and keys into actions on the session and
// answers the messages its worker threads post.
#include <cstdint>

#include "platform/ui/Dialog.h"

namespace orvela {

class LiveSession;

// The session of the open Live View window, or null. Commands act on it.
extern LiveSession* g_pLiveSession;
// The first paint with a session in the program's run fills the background once.
extern std::int32_t g_bFirstPaint;

// Live View commands.
inline constexpr plat::UINT IDM_LIVE_HIGH_QUALITY = 40339;
inline constexpr plat::UINT IDM_LIVE_MID_QUALITY = 40340;
inline constexpr plat::UINT IDM_LIVE_LOW_QUALITY = 40341;
inline constexpr plat::UINT IDM_LIVE_ROTATE = 40041;
inline constexpr plat::UINT IDM_LIVE_SNAPSHOT = 40040;
inline constexpr plat::UINT IDM_LIVE_FULL_SCREEN = 40355;
inline constexpr plat::UINT IDM_LIVE_RECORD_START = 40343;
inline constexpr plat::UINT IDM_LIVE_RECORD_STOP = 40344;
inline constexpr plat::UINT IDM_LIVE_RECORD_START_ALL = 40346;
inline constexpr plat::UINT IDM_LIVE_RECORD_STOP_ALL = 40347;
inline constexpr plat::UINT IDM_LIVE_SERVER_INFO = 40345;
inline constexpr plat::UINT IDM_LIVE_NEXT_CAM = 40357;
inline constexpr plat::UINT IDM_LIVE_PREV_CAM = 40358;
// Where "Server Info" goes back into the "Control" popup: before "Chage Camera".
inline constexpr plat::UINT kServerInfoPosition = 6;

plat::INT_PTR LiveViewDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM lParam);

// Moves the camera box one entry back (previous 1) or forward (previous 0), never past either
// end, and switches the server to that camera. Returns 1.
int SelectAdjacentCamera(LiveSession& s, int previous);

}  // namespace orvela

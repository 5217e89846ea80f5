#pragma once

// The Live View window's DVR road: starting the worker and the side channel, the camera
// box filled from the DVR's list, the worker's error box, and the output items.

#include <cstdint>

#include "platform/ui/Ui.h"

namespace orvela {

class LiveSession;
class LiveWindowSink;

// Starts the side channel (and with it the PTZ thread) and the worker, waits for the login,
// sets the picture size, fills the camera box and selects its entry. 0 when the login failed
// or no worker runs (the worker posts its own error), 1 otherwise.
[[nodiscard]] int StartDvrView(LiveWindowSink& face, LiveSession& s);
// After StartDvrView gave 0: true when the window ends itself (no worker ran, or it ended
// without an error); false when the worker's error, posted already, ends it after its box.
[[nodiscard]] bool DvrViewEndsWithoutError(LiveSession& s);
// 0 when the session has no ImageMutex, else 1.
int FillDvrCameraList(LiveWindowSink& face, LiveSession& s);
// The worker's error: its text in a box owned by the window.
void ShowDvrError(plat::HWND hDlg, int code);

// An output item: module and output from the id; the side channel request on a DVR.
void OnIoCommand(LiveSession& s, plat::UINT id);
// Enables the output items the server's I/O modules describe, greys the rest.
void BuildIoMenus(plat::HWND hDlg, LiveSession& s);

}  // namespace orvela

#pragma once

// Dialog 107, the playback window.
#include "platform/ui/Dialog.h"

namespace orvela {

plat::INT_PTR PlaybackDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM lParam);

}  // namespace orvela

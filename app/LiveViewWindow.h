#pragma once

// Dialog 102, the Live View window.
#include "platform/Dialog.h"

namespace orvela {

plat::INT_PTR LiveViewDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM lParam);

}  // namespace orvela

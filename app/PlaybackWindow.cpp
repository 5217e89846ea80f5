#include "app/PlaybackWindow.h"

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/MenuHelpers.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "platform/kernel/Text.h"

namespace orvela {

// Stands in for the playback window: stores the playback settings and closes on "Exit".
plat::INT_PTR PlaybackDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM)
{
    switch (msg) {
    case plat::WM_INITDIALOG: {
        (void)CreateDialogMenuBar(hDlg, IDM_PLAYBACK);
        SettingsTarget target;
        (void)SaveConnectSettings(target, plat::TextView(ConnectSettings.szHost),
                                  plat::TextView(ConnectSettings.szPort),
                                  plat::TextView(ConnectSettings.szUser),
                                  plat::TextView(ConnectSettings.szPassword),
                                  plat::TextView(ConnectSettings.szSnapshotDir), g_bPlaybackMode);
        return 1;
    }
    case plat::WM_COMMAND:
        if (plat::LOWORD(wParam) == IDM_RPB_EXIT) plat::EndDialog(hDlg, 0);
        return 1;
    default:
        return 0;
    }
}

}  // namespace orvela

#pragma once

// Dialog 101: the connection dialog for live view ("Live Connect", soft-key bar 104) and for
// playback ("Rpb Connect", bar 109, optionally with date and time pickers). Its outcome is in
// ConnectSettings, g_bConnectCancelled, g_nServerType, g_nSelectedDate and g_nSelectedTime.
#include "platform/ui/Dialog.h"

namespace orvela {

class ConnectDialog {
public:
    // The dialog procedure; give it to DialogBoxIndirectParam through a small lambda.
    plat::INT_PTR Proc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

private:
    plat::INT_PTR OnInitDialog(plat::HWND hDlg);
    void OnCommand(plat::HWND hDlg, plat::WPARAM wParam);
    void OnEscape(plat::HWND hDlg);
    void ReadPickers();
    void Finish(plat::HWND hDlg, int cancelled);

    plat::HWND m_hHost;
    plat::HWND m_hPort;
    plat::HWND m_hUser;
    plat::HWND m_hPassword;
    plat::HWND m_hSnapshotDir;
    plat::HWND m_hDate;
    plat::HWND m_hTime;
    plat::HWND m_hSnapshotLabel;
    plat::HWND m_hPathLabel;
    plat::HWND m_hTimeLabel;
    plat::HWND m_hDateLabel;
};

// Runs dialog 101 modally over the owner; always 0.
plat::INT_PTR RunConnectDialog(plat::HWND owner);

}  // namespace orvela

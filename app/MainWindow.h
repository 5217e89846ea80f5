#pragma once

// The main window of class "HelloApp": the welcome text, soft-key bar 103 and the "Type"
// menu that leads through the connection dialog to a view.
#include "platform/ui/Dialog.h"

namespace orvela {

inline constexpr const char16_t* kMainWindowClass = u"HelloApp";

// Posted to the main window when another copy asked for it to come to the front.
inline constexpr plat::UINT WM_BRING_TO_FRONT = plat::WM_APP + 1;

plat::LRESULT MainWndProc(plat::HWND hWnd, plat::UINT msg, plat::WPARAM wParam,
                          plat::LPARAM lParam);

// Registers class "HelloApp" with MainWndProc; nonzero on success (0 when already registered).
[[nodiscard]] int RegisterMainWindowClass(plat::HINSTANCE hInstance);
// Creates the main window titled g_szTitle, placed by the shell; null when creation fails.
[[nodiscard]] plat::HWND CreateMainWindow(plat::HINSTANCE hInstance);

// "Live", "Rpb" and "Rpb with time": the connection dialog, then the view it confirms. Any
// other command does nothing. Always handled (0).
plat::LRESULT OnTypeCommand(plat::HWND hWnd, plat::UINT commandId);

// Runs the dialog template `id` modally over the owner; -1 when there is no such template.
plat::INT_PTR RunDialogResource(plat::HWND owner, int id, const plat::DLGPROC& proc);

}  // namespace orvela

/*
 * Leads from an idle welcome window to the live or playback view. A menu command stores the chosen
 * mode in globals, runs the connection dialog and then, if the settings allow it, runs the view as
 * a modal dialog owned by this window. The decoder workspace is allocated while the window is
 * being created and freed when it is destroyed, so a view may borrow it through DecoderWorkspace
 * but must not outlive the window.
 */
#include "app/MainWindow.h"

#include <cstdint>
#include <memory>
#include <new>

#include "app/AppState.h"
#include "app/ConnectDialog.h"
#include "app/ConnectSettings.h"
#include "app/LiveViewWindow.h"
#include "app/PlaybackWindow.h"
#include "app/Resources.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Trace.h"
#include "platform/ui/Menu.h"

namespace orvela {

namespace {

constexpr plat::UINT kWelcomeFormat = plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE;
// The flags are 0x1, 0x4 and 0x20. Vertical centring takes effect only together with the
// single-line flag.
static_assert(kWelcomeFormat == 0x25);

// The owner of the block DecoderWorkspace lends.
std::unique_ptr<std::uint8_t[]> g_pWorkspaceBlock;

// The lent pointer is cleared along with the owner, so no reader of DecoderWorkspace is left with
// a freed block.
void FreeWorkspace()
{
    g_pWorkspaceBlock.reset();
    DecoderWorkspace = nullptr;
}

// Returning -1 for WM_CREATE makes the window creation fail, so CreateMainWindow gives null. Both
// failure paths free the workspace first.
plat::LRESULT OnCreate(plat::HWND hWnd)
{
    // A missing workspace is left for the views to find out.
    g_pWorkspaceBlock.reset(new (std::nothrow) std::uint8_t[kDecoderWorkspaceSize]);
    DecoderWorkspace = g_pWorkspaceBlock.get();

    plat::SHMENUBARINFO mbi;
    mbi.hwndParent = hWnd;
    mbi.nToolBarId = IDM_MAIN;
    mbi.hInstRes = g_hInstance;
    if (!plat::SHCreateMenuBar(&mbi)) {
        FreeWorkspace();
        return -1;
    }
    if (LoadString(g_hInstance, IDS_WELCOME, g_szWelcome, static_cast<int>(kWelcomeRoom)) == 0) {
        FreeWorkspace();
        return -1;
    }
    return 0;
}

void OnPaint(plat::HWND hWnd)
{
    plat::PAINTSTRUCT ps;
    plat::HDC hdc = plat::BeginPaint(hWnd, &ps);
    plat::RECT rc;
    plat::GetClientRect(hWnd, &rc);
    plat::DrawText(hdc, g_szWelcome, -1, &rc, kWelcomeFormat);
    plat::EndPaint(hWnd, &ps);
}

void RunConnectionThenView(plat::HWND hWnd, int viewId, const plat::DLGPROC& viewProc)
{
    (void)RunConnectDialog(hWnd);
    // The outcome of the connection dialog is read from globals, not from its return value: an
    // empty host or a cancel ends the command without a view.
    if (ConnectSettings.szHost[0] != u'\0' && g_bConnectCancelled != 1) {
        (void)RunDialogResource(hWnd, viewId, viewProc);
    }
}

}  // namespace

int RegisterMainWindowClass(plat::HINSTANCE hInstance)
{
    plat::WNDCLASS wc;
    // The welcome text is centred in the client area, so a change of either dimension has to
    // repaint the whole window, not just the uncovered strip.
    wc.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = hInstance;
    wc.hbrBackground = plat::GetStockObject(plat::WHITE_BRUSH);
    wc.lpszClassName = kMainWindowClass;
    return plat::RegisterClass(wc);
}

plat::HWND CreateMainWindow(plat::HINSTANCE hInstance)
{
    return plat::CreateWindowEx(0, kMainWindowClass, g_szTitle, plat::WS_CLIPCHILDREN,
                                plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                                plat::CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
}

plat::INT_PTR RunDialogResource(plat::HWND owner, int id, const plat::DLGPROC& proc)
{
    const plat::DialogTemplate* dialog = FindDialogTemplate(id);
    if (dialog == nullptr) return -1;
    return plat::DialogBoxIndirectParam(g_hInstance, *dialog, owner, proc, 0);
}

plat::LRESULT OnTypeCommand(plat::HWND hWnd, plat::UINT commandId)
{
    switch (commandId) {
    case IDM_TYPE_LIVE:
        g_bPlaybackMode = 0;
        RunConnectionThenView(hWnd, IDD_LIVEVIEW, LiveViewDialogProc);
        break;
    case IDM_TYPE_RPB:
    case IDM_TYPE_RPB_WITH_TIME:
        g_bPlaybackMode = 1;
        // Plain "Rpb" writes 0 here, which clears the choice of an earlier "Rpb with time".
        // StartPlayback passes on the selected date and time only when this is 1.
        g_bWithTime = commandId == IDM_TYPE_RPB_WITH_TIME ? 1 : 0;
        RunConnectionThenView(hWnd, IDD_PLAYBACK, PlaybackDialogProc);
        plat::SetFocus(hWnd);
        plat::PostMessage(hWnd, plat::WM_PAINT, 0, 0);
        break;
    default: break;
    }
    return 0;
}

plat::LRESULT MainWndProc(plat::HWND hWnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    switch (msg) {
    case plat::WM_CREATE: return OnCreate(hWnd);
    case plat::WM_PAINT: OnPaint(hWnd); return 0;
    case plat::WM_COMMAND: {
        const plat::UINT id = plat::LOWORD(wParam);
        if (id == IDM_EXIT) {
            plat::DestroyWindow(hWnd);
            return 0;
        }
        return OnTypeCommand(hWnd, id);
    }
    case WM_BRING_TO_FRONT:
        // The low bit also raises the dialogs the window owns.
        if (plat::SetForegroundWindow(plat::HWND(hWnd.id | 1u))) plat::Trace("Brought to front\n");
        return 0;
    case plat::WM_DESTROY:
        // The pointer is already null when the allocation failed or OnCreate gave the workspace
        // back.
        if (DecoderWorkspace != nullptr) FreeWorkspace();
        plat::PostQuitMessage(0);
        return 0;
    default: return plat::DefWindowProc(hWnd, msg, wParam, lParam);
    }
}

}  // namespace orvela

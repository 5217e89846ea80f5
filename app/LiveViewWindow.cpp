/*
 * Runs one live connection from the dialog's creation to its end. WM_INITDIALOG builds the
 * session, ties it to the window through g_LiveWindow and connects before it returns; the outcome
 * decides whether the menus are built or the window closes. Afterwards commands and keys act on
 * g_pLiveSession, which is null once the session has been released, so handlers test it first.
 * Messages posted to the window refresh the menus, show notices or repaint. WM_CLOSE and
 * WM_DESTROY both release the session, but only WM_DESTROY calls EndDialog.
 */
#include "app/LiveViewWindow.h"

#include <memory>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/DvrLiveView.h"
#include "app/LiveWindowSink.h"
#include "app/MenuHelpers.h"
#include "app/PaintLiveView.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveMessages.h"
#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "protocol/dvr/DvrWire.h"
#include "protocol/videoserver/VsConnect.h"

namespace orvela {

LiveSession* g_pLiveSession = nullptr;
std::int32_t g_bFirstPaint = 1;

namespace {

// The owner of the open window's session; g_pLiveSession observes it.
std::unique_ptr<LiveSession> g_pOwnedSession;
// While the session lives, the desktop's close stops it: this thread may be inside one of its
// waits (the mailbox, a PTZ stop time, a side channel exchange), where it takes no messages.
std::unique_ptr<plat::StopOnDesktopClose> g_pCloseStop;

constexpr plat::UINT kTextFormat = plat::DT_CENTER | plat::DT_VCENTER;

struct KeyBit {
    plat::UINT vk;
    std::uint32_t bits;
};
// One bit per key, but OnKey stores a single entry's bits at a time and does not join them: Up
// pressed while Left is held gives 0x010, not 0x090.
constexpr KeyBit kPtzKeys[] = {
    {'1', 0x001},
    {'3', 0x002},
    {'4', 0x004},
    {'6', 0x008},
    {plat::VK_UP, 0x010},
    {plat::VK_DOWN, 0x020},
    {plat::VK_RETURN, 0x040},
    {plat::VK_LEFT, 0x080},
    {plat::VK_RIGHT, 0x100},
};

bool IsDvr(const LiveSession& s) { return s.m_Identify.m_nSync == kDvrSync; }

plat::HMENU ControlPopup(plat::HWND hDlg)
{
    const plat::HWND bar = plat::SHFindMenuBar(hDlg);
    if (!bar) return nullptr;
    const plat::LRESULT menu = plat::SendMessage(bar, plat::SHCMBM_GETSUBMENU, 0,
                                                 static_cast<plat::LPARAM>(IDM_LIVE_CONTROL));
    return plat::HMENU(static_cast<std::uint32_t>(menu));
}

void BuildPtzMenus(plat::HWND hDlg, LiveSession& s)
{
    const plat::HMENU popup = ControlPopup(hDlg);
    if (!popup) return;
    BuildPtzMenuStates(PtzMenuInputOf(s), [popup](std::uint32_t id, bool enabled) {
        (void)plat::EnableMenuItem(
            popup, id, plat::MF_BYCOMMAND | (enabled ? plat::MF_ENABLED : plat::MF_GRAYED));
    });
}

void ReleaseLiveSession()
{
    // The owner is null after the first release, so the WM_DESTROY that follows a WM_CLOSE
    // releases nothing twice.
    if (!g_pOwnedSession) return;
    // The order matters: the close stop was given the session's m_LiveStop and must go before the
    // session, and the view is stopped while the session is still whole.
    g_pCloseStop.reset();
    (void)g_pOwnedSession->StopLiveView();
    g_pOwnedSession.reset();
    g_pLiveSession = nullptr;
    // The session painted through the face until it went.
    g_LiveWindow.Release();
}

void ShowBox(plat::HWND owner, const char16_t* text)
{
    (void)plat::MessageBox(owner, text, nullptr, plat::MB_OK);
}

// Puts the camera box into the bottom right corner at its own size and gives the label the rest of
// that row. In a client area of 240 by 294, a box of 100 by 22 goes to (140, 272) and the label
// gets 140 by 22 at (0, 272).
void LayOut(plat::HWND hDlg, LiveWindowSink& w)
{
    plat::RECT client;
    (void)plat::GetClientRect(hDlg, &client);
    w.m_hCameraCombo = plat::GetDlgItem(hDlg, IDC_CAMERA_COMBO);
    plat::RECT box;
    (void)plat::GetWindowRect(w.m_hCameraCombo, &box);
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    (void)plat::MoveWindow(w.m_hCameraCombo, client.right - width, client.bottom - height, width,
                           height, 1);
    (void)plat::MoveWindow(plat::GetDlgItem(hDlg, IDC_CAMERA_LABEL), 0, client.bottom - height,
                           client.right - width, height, 1);
}

void OnInitDialog(plat::HWND hDlg)
{
    (void)CreateDialogMenuBar(hDlg, IDM_LIVEVIEW);
    if (g_pLiveSession) return;
    g_pOwnedSession = std::make_unique<LiveSession>(&g_LiveWindow, DecoderWorkspace);
    LiveSession* s = g_pOwnedSession.get();
    g_pLiveSession = s;
    g_pCloseStop = std::make_unique<plat::StopOnDesktopClose>(s->m_LiveStop);

    (void)SaveConnectSettings(
        *s, plat::TextView(ConnectSettings.szHost), plat::TextView(ConnectSettings.szPort),
        plat::TextView(ConnectSettings.szUser), plat::TextView(ConnectSettings.szPassword),
        plat::TextView(ConnectSettings.szSnapshotDir), g_bPlaybackMode);
    // The face needs its window, combo box and memory DC before ConnectLive: from then on the
    // camera box is filled through it and stream threads may paint.
    g_LiveWindow.m_hWnd = hDlg;
    LayOut(hDlg, g_LiveWindow);

    const plat::HDC dc = plat::GetDC(hDlg);
    g_LiveWindow.m_hMemDC = plat::CreateCompatibleDC(dc);
    (void)plat::ReleaseDC(hDlg, dc);

    LiveConnectOutcome outcome = LiveConnectOutcome::Other;
    int dvrStarted = 0;
    {
        // This thread takes no messages until the connect (and a DVR's login) ends: a close
        // of the desktop window meanwhile ends it, and the program closes without a message
        // in the way.
        plat::StopOnDesktopClose stop(s->m_ConnectDeadline);
        outcome = ConnectLive(*s);
        if (outcome == LiveConnectOutcome::Dvr) dvrStarted = StartDvrView(g_LiveWindow, *s);
    }
    if (outcome == LiveConnectOutcome::Dvr && dvrStarted == 0 && s->m_ConnectDeadline.IsStopped()) {
        // Posted, not sent: the close is taken from the queue after this handler has returned,
        // when s is no longer in use here.
        plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        return;
    }
    // This also ends a DVR view whose login succeeded; after a stop, Connected is the one outcome
    // that goes on to the switch.
    if (outcome != LiveConnectOutcome::Connected && s->m_ConnectDeadline.IsStopped()) {
        plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        return;
    }
    switch (outcome) {
    case LiveConnectOutcome::Connected:
        plat::PostMessage(hDlg, WM_LIVE_MENUS, 0, 0);
        if (!StartPtzThread(*s)) plat::Trace("PTZ thread not started\n");
        break;
    case LiveConnectOutcome::NetworkUnavailable:
    case LiveConnectOutcome::ConnectFailed:
    case LiveConnectOutcome::TooManyUsers:
    case LiveConnectOutcome::LoginRefused:
        ShowBox(hDlg, OutcomeMessage(outcome));
        plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        break;
    case LiveConnectOutcome::Dvr:
        // A failed login is reported by the worker, whose error box then closes the window;
        // a view that has no worker to report ends here.
        if (dvrStarted)
            plat::PostMessage(hDlg, WM_LIVE_MENUS, 0, 0);
        else if (DvrViewEndsWithoutError(*s))
            plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        break;
    case LiveConnectOutcome::Other: break;
    }
}

// The new item keeps the command id and changes only its text, so IDM_LIVE_SERVER_INFO arrives
// whichever text is shown, and OnCommand tells the direction from m_nViewMode. Removing first
// keeps the id unique in the popup and makes the position count without the old item.
void SwapServerInfoItem(plat::HWND hDlg, const char16_t* text)
{
    const plat::HMENU popup = ControlPopup(hDlg);
    if (!popup) return;
    (void)plat::RemoveMenu(popup, IDM_LIVE_SERVER_INFO, plat::MF_BYCOMMAND);
    (void)plat::InsertMenu(popup, kServerInfoPosition, plat::MF_BYPOSITION | plat::MF_STRING,
                           IDM_LIVE_SERVER_INFO, text);
}

void OnCommand(plat::HWND hDlg, plat::UINT id)
{
    LiveSession* s = g_pLiveSession;
    if (!s) return;
    switch (id) {
    case IDM_LIVE_STOP: plat::PostMessage(hDlg, plat::WM_DESTROY, 0, 0); break;
    case IDM_LIVE_HIGH_QUALITY: PostDvrCommand(*s, kDvrQuality, {75, 1}); break;
    case IDM_LIVE_MID_QUALITY: PostDvrCommand(*s, kDvrQuality, {50, 2}); break;
    case IDM_LIVE_LOW_QUALITY: PostDvrCommand(*s, kDvrQuality, {30, 2}); break;
    case IDM_LIVE_ROTATE:
        if (s->m_hImageMutex.IsOpen()) {
            s->m_bRotated = s->m_bRotated ? 0 : 1;
            PostDvrCommand(*s, kDvrRotate, {s->m_bRotated.load()});
        }
        break;
    case IDM_LIVE_SNAPSHOT: s->m_bSnapshotRequest = 1; break;
    // Shows with the next picture: zero stretches it over the whole area above the camera box,
    // nonzero keeps its proportions between margins.
    case IDM_LIVE_FULL_SCREEN: s->m_bFitToWindow = s->m_bFitToWindow ? 0 : 1; break;
    case IDM_LIVE_RECORD_START: PostDvrCommand(*s, kDvrRecordCurrent, {}); break;
    case IDM_LIVE_RECORD_STOP: PostDvrCommand(*s, kDvrStopCurrent, {}); break;
    case IDM_LIVE_RECORD_START_ALL: PostDvrCommand(*s, kDvrRecordAll, {}); break;
    case IDM_LIVE_RECORD_STOP_ALL: PostDvrCommand(*s, kDvrStopAll, {}); break;
    case IDM_LIVE_SERVER_INFO:
        // PaintLiveView moves mode 1 on to 2 once it has cleared the window, so the test is for
        // nonzero, not for 1. The menu text names the view the next choice leads to: "ImageView"
        // while the status box is up.
        if (s->m_nViewMode != 0) {
            SwapServerInfoItem(hDlg, u"ServerInfo");
            s->m_nViewMode = 0;
        } else {
            s->m_nViewMode = 1;
            SwapServerInfoItem(hDlg, u"ImageView");
            PostDvrCommand(*s, kDvrCameraStatus, {});
        }
        break;
    case IDM_LIVE_NEXT_CAM:
    case IDM_LIVE_PREV_CAM:
        (void)SelectAdjacentCamera(*s, id == IDM_LIVE_PREV_CAM ? 1 : 0);
        plat::PostMessage(hDlg, WM_LIVE_MENUS, 0, 0);
        break;
    default:
        if (id >= IDM_IO_FIRST && id <= IDM_IO_LAST)
            OnIoCommand(*s, id);
        else
            (void)RunPtzMenuCommand(*s, id);
        break;
    }
}

void OnKey(plat::HWND hDlg, plat::UINT vk, bool down)
{
    LiveSession* s = g_pLiveSession;
    if (!s) return;
    if (down) {
        for (const KeyBit& k : kPtzKeys) {
            if (k.vk == vk) s->m_nPtzKeys = k.bits;
        }
        return;
    }
    // Any key that comes up clears the bits, even one outside the table or while another key is
    // still down.
    s->m_nPtzKeys = 0;
    // The camera steps on release, so a key held down, which repeats WM_KEYDOWN, still moves one
    // entry.
    if (vk == '7' || vk == '9') {
        (void)SelectAdjacentCamera(*s, vk == '7' ? 1 : 0);
        plat::PostMessage(hDlg, WM_LIVE_MENUS, 0, 0);
    }
}

// Draws outside WM_PAINT with a DC of its own and remembers nothing, so a later picture or fill
// covers the text for good.
void DrawNotice(plat::HWND hDlg, const char16_t* text, bool fill)
{
    const plat::HDC dc = plat::GetDC(hDlg);
    plat::RECT client;
    (void)plat::GetClientRect(hDlg, &client);
    if (fill) (void)plat::FillRect(dc, &client, plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME));
    (void)plat::DrawText(dc, text, -1, &client, kTextFormat);
    (void)plat::ReleaseDC(hDlg, dc);
}

void OnPaint(plat::HWND hDlg)
{
    plat::PAINTSTRUCT ps;
    const plat::HDC dc = plat::BeginPaint(hDlg, &ps);
    plat::RECT client;
    (void)plat::GetClientRect(hDlg, &client);
    const plat::HBRUSH background = plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME);
    if (LiveSession* s = g_pLiveSession) {
        // A stream thread may paint as well; the lock keeps the two from using the face's margins
        // and the session's picture state at once. It ends with this block, before EndPaint.
        plat::MutexLock lock(s->m_hPaintMutex);
        // Later paints skip the fill so the last picture stays on the screen: without a new frame,
        // PaintLiveView draws nothing in view mode 0.
        if (g_bFirstPaint == 1) {
            g_bFirstPaint = 0;
            (void)plat::FillRect(dc, &client, background);
        }
        (void)g_LiveWindow.PaintLiveView(*s);
    } else {
        (void)plat::FillRect(dc, &client, background);
    }
    (void)plat::EndPaint(hDlg, &ps);
}

}  // namespace

int SelectAdjacentCamera(LiveSession& s, int previous)
{
    PostDvrCommand(s, kDvrCameraList, {});

    const plat::HWND combo = g_LiveWindow.m_hCameraCombo;
    const plat::LRESULT current = plat::SendMessage(combo, plat::CB_GETCURSEL, 0, 0);
    if (current == plat::CB_ERR) {
        (void)plat::SetFocus(g_LiveWindow.m_hWnd);
        return 1;
    }
    const plat::LRESULT count = plat::SendMessage(combo, plat::CB_GETCOUNT, 0, 0);
    plat::LRESULT index = previous ? current - 1 : current + 1;
    // Past an end the index comes back to it: with 4 entries, next from 3 gives 4 and then 3,
    // previous from 0 gives -1 and then 0. The switch is still made, to that same camera.
    if (index > count - 1) index = count - 1;
    if (index < 0) index = 0;
    (void)plat::SendMessage(combo, plat::CB_SETCURSEL, static_cast<plat::WPARAM>(index), 0);

    // CB_SETCURSEL raises no selection notice, so the switch has to be made here. A DVR is told a
    // channel; otherwise the entry index itself is passed on.
    if (IsDvr(s)) {
        s.m_nSelCamera = static_cast<int>(index);
        PostDvrCommand(s, kDvrSelectCamera,
                       {DvrChannelOfEntry(s.m_DvrCameraList.data(), static_cast<int>(index))});
    } else {
        (void)SwitchToCameraEntry(s, static_cast<int>(index));
    }
    (void)plat::SetFocus(g_LiveWindow.m_hWnd);
    return 1;
}

plat::INT_PTR LiveViewDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM lParam)
{
    switch (msg) {
    case plat::WM_INITDIALOG: OnInitDialog(hDlg); return 1;
    case plat::WM_COMMAND: OnCommand(hDlg, plat::LOWORD(wParam)); return 1;
    case plat::WM_GETDLGCODE: {
        // Arrows and Enter arrive here, once as the key goes down and once as it comes up.
        const auto* key = reinterpret_cast<const plat::MSG*>(lParam);
        if (key && (key->message == plat::WM_KEYDOWN || key->message == plat::WM_KEYUP))
            OnKey(hDlg, static_cast<plat::UINT>(wParam), key->message == plat::WM_KEYDOWN);
        return 0;
    }
    case plat::WM_KEYDOWN:
    case plat::WM_KEYUP:
        OnKey(hDlg, static_cast<plat::UINT>(wParam), msg == plat::WM_KEYDOWN);
        return 1;
    case WM_LIVE_MENUS:
        if (LiveSession* s = g_pLiveSession) {
            BuildPtzMenus(hDlg, *s);
            BuildIoMenus(hDlg, *s);
        }
        return 1;
    case WM_LIVE_DVR_ERROR:
        // Only while the view that failed is open: after a stop nothing is shown.
        if (g_pLiveSession) {
            ShowDvrError(hDlg, static_cast<int>(wParam));
            plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        }
        return 1;
    // Invalidated without erasing, so the old picture stays until the new one is painted over it.
    case WM_LIVE_DVR_PAINT: (void)plat::InvalidateRect(hDlg, nullptr, 0); return 1;
    case WM_LIVE_VIDEO_LOST: DrawNotice(hDlg, kVideoLostText, true); return 1;
    case WM_LIVE_BAD_RESOLUTION:
        if (LiveSession* s = g_pLiveSession) (void)SelectCamera(*s, 0);
        DrawNotice(hDlg, kBadResolutionText, false);
        return 1;
    case WM_LIVE_DISCONNECT:
        if (LiveSession* s = g_pLiveSession; s && s->m_bDisconnected == 0) {
            // Marked before the box: the other stream thread's notice arrives while it is up.
            s->m_bDisconnected = 1;
            ShowBox(nullptr, kDisconnectText);
            plat::PostMessage(hDlg, plat::WM_DESTROY, 0, 0);
        }
        return 1;
    case plat::WM_PAINT: OnPaint(hDlg); return 1;
    case plat::WM_CLOSE:
        // The posted WM_DESTROY finds no session left and just ends the dialog. Without a session,
        // a close posts nothing and is left to the default handling.
        if (g_pLiveSession) {
            ReleaseLiveSession();
            plat::PostMessage(hDlg, plat::WM_DESTROY, 0, 0);
        }
        return 0;  // the default handling closes the window
    case plat::WM_DESTROY:
        ReleaseLiveSession();
        (void)plat::EndDialog(hDlg, 0);
        return 0;
    default: return 0;
    }
}

}  // namespace orvela

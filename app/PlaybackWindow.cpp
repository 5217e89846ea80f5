#include "app/PlaybackWindow.h"

#include <cstdio>
#include <new>
#include <thread>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/MenuHelpers.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Trace.h"
#include "platform/ui/Menu.h"

namespace orvela {

PlaybackView* g_pPlaybackView = nullptr;
int g_bKeyToggle[4] = {};

namespace {

// The window thread: only it touches the list box and the menus.
std::thread::id g_WindowThread;

constexpr int kNetworkAttempts = 2;
constexpr size_t kCameraNameUnits = 81;  // 80 characters and the terminator
constexpr int kInitialWidth = 320;
constexpr int kInitialHeight = 240;

// Up to `count` digits from `at`; a character that is not a digit ends the number.
uint16_t Digits(const char* text, int at, int count)
{
    unsigned v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') break;
        v = v * 10 + unsigned(c - '0');
    }
    // Callers ask for at most four digits, so the largest value is 9999 and the narrowing loses
    // nothing.
    return uint16_t(v);
}

plat::HMENU ControlPopup(plat::HWND hDlg)
{
    // The bar answers the message with the handle of the popup under the "Control" soft key. The
    // result is null when the dialog has no bar, and callers then leave the menu alone.
    const plat::HWND bar = plat::SHFindMenuBar(hDlg);
    if (!bar) return {};
    const plat::LRESULT menu = plat::SendMessage(bar, plat::SHCMBM_GETSUBMENU, 0,
                                                 static_cast<plat::LPARAM>(IDM_RPB_CONTROL));
    return plat::HMENU(static_cast<uint32_t>(menu));
}

// The item to replace is looked up by its command id. If the menu already shows the wanted item,
// the other id is not found and nothing changes, so repeated calls in one direction do no harm.
void SwapPlayItem(plat::HWND hDlg, bool toStop)
{
    const plat::HMENU popup = ControlPopup(hDlg);
    if (!popup) return;
    (void)ReplaceMenuItem(popup, toStop ? IDM_RPB_PLAY : IDM_RPB_STOP,
                          plat::MF_BYCOMMAND | plat::MF_STRING,
                          toStop ? IDM_RPB_STOP : IDM_RPB_PLAY, toStop ? u"Stop" : u"Play");
}

// The global is cleared before the delete, so a handler that runs during the destructor finds no
// view. A second call does nothing, which WM_DESTROY relies on after WM_CLOSE.
void ReleasePlayback()
{
    PlaybackView* v = g_pPlaybackView;
    if (!v) return;
    g_pPlaybackView = nullptr;
    delete v;
}

int ListCount(plat::HWND list)
{
    return static_cast<int>(plat::SendMessage(list, plat::LB_GETCOUNT, 0, 0));
}
int ListSelection(plat::HWND list)
{
    return static_cast<int>(plat::SendMessage(list, plat::LB_GETCURSEL, 0, 0));
}
void SelectRow(plat::HWND list, int row)
{
    (void)plat::SendMessage(list, plat::LB_SETCURSEL, static_cast<plat::WPARAM>(row), 0);
}

// The dialog's 115 units are wider than the screen it is sized to, so the list at its
// template's units would run past the right edge: it keeps its left margin on the right too.
void FitListOnScreen(plat::HWND hDlg, plat::HWND list)
{
    plat::RECT dialog{}, box{}, client{};
    if (!plat::GetWindowRect(hDlg, &dialog) || !plat::GetWindowRect(list, &box) ||
        !plat::GetClientRect(hDlg, &client))
        return;
    const int left = box.left - dialog.left;
    const int top = box.top - dialog.top;
    const int width = client.right - 2 * left;
    if (box.right - dialog.left > client.right - left && width > 0)
        if (!plat::MoveWindow(list, left, top, width, box.bottom - box.top, 1))
            plat::Trace("playback: the record list could not be fitted to the screen\n");
}

// Start: true when the window stays open.
bool StartPlayback(PlaybackView& v)
{
    // The settings built below hold pointers into these local buffers, so they are valid only
    // until this function returns.
    char host[60] = {};
    char port[20] = {};
    char user[40] = {};
    char password[40] = {};
    (void)plat::WideToCodePage(plat::TextView(ConnectSettings.szHost), host);
    (void)plat::WideToCodePage(plat::TextView(ConnectSettings.szPort), port);
    (void)plat::WideToCodePage(plat::TextView(ConnectSettings.szUser), user);
    (void)plat::WideToCodePage(plat::TextView(ConnectSettings.szPassword), password);
    PlaybackSettings s;
    s.m_pHost = host;
    s.m_pPort = port;
    s.m_pUser = user;
    s.m_pPassword = password;
    s.m_nServerType = g_nServerType;
    if (g_bWithTime) {
        s.m_nStartDay = g_nSelectedDate;
        s.m_nStartTime = static_cast<uint32_t>(g_nSelectedTime);
    }
    // A workspace that could not be allocated when the main window was created shows up here and
    // closes the view.
    if (!v.Presentation().Open() || DecoderWorkspace == nullptr) return false;
    if (!v.Presentation().SetUp(kInitialWidth, kInitialHeight)) return false;
    switch (v.Context().Start(s)) {
    case PlaybackStart::Started: return true;
    case PlaybackStart::NoClient:
        (void)plat::MessageBox(v.Window(), u"Alloc myRemotePb Error", nullptr, plat::MB_OK);
        // The window stays open after this message, unlike after a failed start, which makes
        // OnInitDialog close it.
        return true;
    case PlaybackStart::Failed: break;
    }
    return false;
}

void OnInitDialog(plat::HWND hDlg)
{
    (void)CreateDialogMenuBar(hDlg, IDM_PLAYBACK);
    FitListOnScreen(hDlg, plat::GetDlgItem(hDlg, IDC_RECORD_LIST));
    if (g_pPlaybackView) return;
    g_WindowThread = std::this_thread::get_id();
    PlaybackView* v = new (std::nothrow) PlaybackView(hDlg, DecoderWorkspace);
    if (!v) return;
    g_pPlaybackView = v;
    int up = 0;
    for (int i = 0; i < kNetworkAttempts && !up; ++i) up = BringUpNetwork();
    if (!up) {
        (void)plat::MessageBox(hDlg, u"Network Unavailable", nullptr, plat::MB_OK);
        plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        return;
    }
    const bool started = StartPlayback(*v);
    // Saved whether or not the start succeeded.
    (void)SaveConnectSettings(
        *v, plat::TextView(ConnectSettings.szHost), plat::TextView(ConnectSettings.szPort),
        plat::TextView(ConnectSettings.szUser), plat::TextView(ConnectSettings.szPassword),
        plat::TextView(ConnectSettings.szSnapshotDir), 1);
    if (!started) (void)plat::SendMessage(hDlg, plat::WM_CLOSE, 0, 0);
}

void OnPlay(plat::HWND hDlg, PlaybackView& v)
{
    // Without a selected row all six values stay 0 and are passed to Play like that.
    uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const int sel = ListSelection(v.ListBox());
    if (sel != static_cast<int>(plat::LB_ERR)) {
        char16_t wide[kRowTextRoom] = {};
        char text[kRowTextRoom] = {};
        (void)plat::ListBoxGetText(v.ListBox(), sel, wide, kRowTextRoom);
        (void)plat::WideToCodePage(plat::TextView(wide), text);
        // The offsets follow the "hh:mm:ss yyyy/mm/dd" layout that RecordRowText writes: the hour
        // is at 0, the minute at 3, the second at 6, the year at 9, the month at 14 and the day at
        // 17. A change to one side needs the same change on the other.
        hour = Digits(text, 0, 2);
        minute = Digits(text, 3, 2);
        second = Digits(text, 6, 2);
        year = Digits(text, 9, 4);
        month = Digits(text, 14, 2);
        day = Digits(text, 17, 2);
    }
    // Hidden before playing starts, because PaintPicture draws nothing while the list counts as
    // visible. Without a selection the list goes only once Play reports Playing.
    if (sel != static_cast<int>(plat::LB_ERR)) v.HideList();
    if (v.Context().Play(year, month, day, hour, minute, second) == PlayOutcome::Playing)
        v.HideList();
    SwapPlayItem(hDlg, true);
}

void OnCameraNames(plat::HWND hDlg, PlaybackView& v)
{
    const plat::HMENU popup = ControlPopup(hDlg);
    const plat::HMENU cameras = popup ? plat::GetSubMenu(popup, kRpbCameraPosition) : plat::HMENU{};
    if (!cameras) return;
    // Each item keeps its id, the base plus the camera number, and gets the server's name as its
    // text. For an empty name ReplaceMenuItem only removes the item, so that camera disappears
    // from the menu.
    for (int n = 1; n <= kRpbCameraCount; ++n) {
        const plat::UINT id = IDM_RPB_CAMERA_BASE + static_cast<plat::UINT>(n);
        char16_t name[kCameraNameUnits] = {};
        const char* narrow = v.Context().CameraName(n);
        (void)plat::CodePageToWide(
            std::string_view(narrow, plat::TextLength(narrow, kRpbCameraNameRoom)), name);
        (void)ReplaceMenuItem(cameras, id, plat::MF_BYCOMMAND | plat::MF_STRING, id, name);
    }
}

// Every second query of a key finds its toggle set and acts.
void OnArrowKey(PlaybackView& v, plat::UINT vk)
{
    const plat::HWND list = v.ListBox();
    const int count = ListCount(list);
    const int sel = ListSelection(list);
    const bool none = sel == static_cast<int>(plat::LB_ERR);
    int* toggle = nullptr;
    switch (vk) {
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
        toggle = &g_bKeyToggle[vk == plat::VK_LEFT ? 2 : 3];
        if (*toggle) {
            if (vk == plat::VK_LEFT)
                v.Context().PreviousPage();
            else
                v.Context().NextPage();
        }
        SelectRow(list, 0);
        break;
    case plat::VK_UP:
        toggle = &g_bKeyToggle[0];
        if (*toggle) SelectRow(list, none ? 0 : sel == 0 ? count - 1 : sel - 1);
        break;
    case plat::VK_DOWN:
        toggle = &g_bKeyToggle[1];
        if (*toggle) SelectRow(list, none || sel >= count - 1 ? 0 : sel + 1);
        break;
    default: return;
    }
    *toggle = *toggle ? 0 : 1;
}

void OnCommand(plat::HWND hDlg, plat::UINT id)
{
    if (id == IDM_RPB_EXIT) {
        plat::PostMessage(hDlg, plat::WM_KILLFOCUS, 0, 0);
        plat::PostMessage(hDlg, plat::WM_CLOSE, 0, 0);
        return;
    }
    PlaybackView* v = g_pPlaybackView;
    if (!v) return;
    if (!v->NamesLoaded()) {
        v->m_PendingInput.emplace_back(plat::WM_COMMAND, id);
        return;
    }
    switch (id) {
    case IDM_RPB_NEXT: v->Context().NextPage(); break;
    case IDM_RPB_PREV: v->Context().PreviousPage(); break;
    case IDM_RPB_PLAY: OnPlay(hDlg, *v); break;
    case IDM_RPB_STOP:
        v->Context().StopPlay();
        SwapPlayItem(hDlg, false);
        break;
    default:
        if (id > IDM_RPB_CAMERA_BASE && id <= IDM_RPB_CAMERA_BASE + kRpbCameraCount)
            v->Context().ChangeCameraItem(static_cast<int>(id - IDM_RPB_CAMERA_BASE));
        break;
    }
}

bool IsArrowKey(plat::WPARAM vk)
{
    return vk == plat::VK_LEFT || vk == plat::VK_RIGHT || vk == plat::VK_UP || vk == plat::VK_DOWN;
}

// The presses that came before the camera names, in their order; a command may close the
// window, after which the rest is dropped.
void CarryOutPendingInput(plat::HWND hDlg)
{
    for (size_t i = 0;; ++i) {
        PlaybackView* v = g_pPlaybackView;
        if (!v || i >= v->m_PendingInput.size()) break;
        const auto [msg, wParam] = v->m_PendingInput[i];
        if (msg == plat::WM_COMMAND)
            OnCommand(hDlg, static_cast<plat::UINT>(wParam));
        else
            OnArrowKey(*v, static_cast<plat::UINT>(wParam));
    }
    if (PlaybackView* v = g_pPlaybackView) v->m_PendingInput.clear();
}

}  // namespace

void RecordRowText(uint32_t start, uint32_t day, char16_t (&text)[kRowTextRoom])
{
    // The remainders keep the numbers within 6 and 8 digits, and the zero padding fills them up,
    // so each digit has a fixed place. A start of 93005 becomes "093005" and is shown as
    // "09:30:05". The row is 19 characters and a terminator.
    char t[16];
    char d[16];
    std::snprintf(t, sizeof t, "%06u", unsigned(start % 1000000u));
    std::snprintf(d, sizeof d, "%08u", unsigned(day % 100000000u));
    const char row[kRowTextRoom] = {t[0], t[1], ':',  t[2], t[3], ':',  t[4], t[5], ' ',  d[0],
                                    d[1], d[2], d[3], '/',  d[4], d[5], '/',  d[6], d[7], 0};
    for (int i = 0; i < kRowTextRoom; ++i) text[i] = static_cast<char16_t>(row[i]);
}

PlaybackView::PlaybackView(plat::HWND hWnd, void* workspace)
    : m_hWnd(hWnd),
      m_hList(plat::GetDlgItem(hWnd, IDC_RECORD_LIST)),
      m_Presentation(hWnd, workspace),
      m_Context(*this)
{
}

PlaybackView::~PlaybackView()
{
    // Every thread that reaches this view ends before any of it goes.
    m_Context.Teardown();
    m_Presentation.Release();
}

bool PlaybackView::OnWindowThread() const { return std::this_thread::get_id() == g_WindowThread; }

// A start of 0 marks an empty row. FromRowZero gives up if row 0 is empty; otherwise leading empty
// rows are skipped. Starts of 0, 0, 80000, 90000, 0 then give first = 2 and list two rows, since
// the listing ends at the next empty one. A page with nothing to show leaves the old list in
// place.
void PlaybackView::UiTimeDisplay(PageShow show, const PageRows& rows)
{
    m_Context.RefreshScreen(true);
    int first = 0;
    if (show == PageShow::FromRowZero) {
        if (rows[0].m_nStart == 0) return;
    } else {
        while (first < kPageRows && rows[size_t(first)].m_nStart == 0) ++first;
        if (first == kPageRows) return;
    }
    // Deleting from the end keeps the indexes of the remaining rows unchanged.
    for (int i = ListCount(m_hList) - 1; i >= 0; --i)
        (void)plat::SendMessage(m_hList, plat::LB_DELETESTRING, static_cast<plat::WPARAM>(i), 0);
    for (int i = first; i < kPageRows && rows[size_t(i)].m_nStart != 0; ++i) {
        char16_t text[kRowTextRoom];
        RecordRowText(rows[size_t(i)].m_nStart, rows[size_t(i)].m_nDay, text);
        (void)plat::SendMessage(m_hList, plat::LB_ADDSTRING, 0,
                                reinterpret_cast<plat::LPARAM>(text));
    }
}

void PlaybackView::ShowPostedPage()
{
    // Each posted message takes one page, oldest first. The page is moved out of the queue under
    // the lock but shown after it is released, so a thread posting the next page does not wait for
    // the list box.
    std::pair<PageShow, PageRows> page;
    {
        std::lock_guard<std::mutex> lock(m_PageLock);
        if (m_PostedPages.empty()) return;
        page = m_PostedPages.front();
        m_PostedPages.pop_front();
    }
    UiTimeDisplay(page.first, page.second);
}

void PlaybackView::ShowList()
{
    // The client area is painted over first, so no part of the last picture stays visible around
    // the list.
    const plat::HDC dc = plat::GetDC(m_hWnd);
    plat::RECT client{};
    (void)plat::GetClientRect(m_hWnd, &client);
    (void)plat::FillRect(dc, &client, plat::GetSysColorBrush(plat::COLOR_WINDOW));
    (void)plat::ReleaseDC(m_hWnd, dc);
    plat::ShowWindow(m_hList, plat::SW_SHOW);
    m_bListVisible = true;
}

void PlaybackView::HideList()
{
    plat::ShowWindow(m_hList, plat::SW_HIDE);
    m_bListVisible = false;
}

void PlaybackView::PlayStopped()
{
    // On the window thread the message is sent, so screen and menu are up to date on return.
    // Another thread must not wait like that: the window thread may itself be in Teardown, waiting
    // for that thread to end.
    if (OnWindowThread())
        (void)plat::SendMessage(m_hWnd, WM_RPB_PLAY_STOPPED, 0, 0);
    else
        plat::PostMessage(m_hWnd, WM_RPB_PLAY_STOPPED, 0, 0);
}

void PlaybackView::ShowPage(PageShow show)
{
    if (OnWindowThread()) {
        UiTimeDisplay(show, m_Context.Page());
        return;
    }
    // Once the context is closing, no further page is queued for a view that is about to go.
    if (m_Context.Closing()) return;
    {
        std::lock_guard<std::mutex> lock(m_PageLock);
        // The queue holds its own copy of the rows, so later paging in the context does not alter
        // a page that waits to be shown.
        m_PostedPages.emplace_back(show, m_Context.Page());
    }
    plat::PostMessage(m_hWnd, WM_RPB_SHOW_PAGE, 0, 0);
}

void PlaybackView::CameraNamesLoaded() { plat::PostMessage(m_hWnd, WM_RPB_CAMERA_NAMES, 0, 0); }

void PlaybackView::SetUpPicture(int width, int height)
{
    if (m_Presentation.NeedsSetUp(width, height))
        (void)m_Presentation.SetUp(PlaybackPresentation::SetUpWidth(width), height);
}

void PlaybackView::DecodeFrame(uint8_t* frame, uint32_t length)
{
    (void)m_Presentation.DecodeFrame(frame, length);
}

void PlaybackView::PaintPicture()
{
    // Under RpbMutex: a Stop's refresh is not painted over by the frame in hand.
    plat::MutexLock lock(m_Context.m_hRpbMutex);
    // Frames that arrive while the list is visible are still decoded, but not drawn over it.
    if (!m_bListVisible) m_Presentation.Paint();
}

void PlaybackView::WorkerEnded(const char16_t* text)
{
    (void)plat::MessageBox(plat::HWND{}, text, nullptr, plat::MB_OK);
}

plat::INT_PTR PlaybackDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM)
{
    switch (msg) {
    case plat::WM_INITDIALOG: OnInitDialog(hDlg); return 1;
    case plat::WM_COMMAND: OnCommand(hDlg, plat::LOWORD(wParam)); return 0;
    case plat::WM_GETDLGCODE:
        if (PlaybackView* v = g_pPlaybackView; v && IsArrowKey(wParam)) {
            if (v->NamesLoaded())
                OnArrowKey(*v, static_cast<plat::UINT>(wParam));
            else
                v->m_PendingInput.emplace_back(plat::WM_GETDLGCODE, wParam);
        }
        return 0;
    case WM_RPB_CAMERA_NAMES:
        if (PlaybackView* v = g_pPlaybackView) {
            OnCameraNames(hDlg, *v);
            v->m_bNamesLoaded = true;
            CarryOutPendingInput(hDlg);
        }
        return 1;
    case WM_RPB_PLAY_STOPPED:
        if (PlaybackView* v = g_pPlaybackView) {
            v->Context().RefreshScreen(false);
            SwapPlayItem(hDlg, false);
        }
        return 1;
    case WM_RPB_SHOW_PAGE:
        if (PlaybackView* v = g_pPlaybackView) v->ShowPostedPage();
        return 1;
    case 0x134: (void)plat::SetFocus(hDlg); return 0;
    case plat::WM_CLOSE:
        if (g_pPlaybackView) {
            ReleasePlayback();
            plat::PostMessage(hDlg, plat::WM_DESTROY, 0, 0);
        }
        return 0;
    case plat::WM_DESTROY:
        ReleasePlayback();
        (void)plat::EndDialog(hDlg, 0);
        return 0;
    default:
        if (msg != plat::WM_KILLFOCUS && msg != plat::WM_SETFOCUS) (void)plat::SetFocus(hDlg);
        return 0;
    }
}

}  // namespace orvela

/*
 * Runs the connection dialog and leaves its result in globals instead of a return value.
 * RunConnectDialog keeps a ConnectDialog on its stack and routes the messages to Proc.
 * OnInitDialog fetches the control handles that the later handlers need, shapes the dialog for
 * live view or playback and puts the stored settings into the boxes. The change notices of the
 * boxes copy their text into ConnectSettings, whether it was typed or set by code. Finish ends the
 * dialog for both connecting and cancelling.
 */
#include "app/ConnectDialog.h"

#include <string>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/MenuHelpers.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "platform/credentials/Credentials.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/Text.h"

namespace orvela {

namespace {

constexpr char16_t kEscape = 27;

struct BoxField {
    int id;
    char16_t* field;
    std::size_t room;
};

const BoxField* FindBoxField(int id)
{
    // Pairs a box with its place in ConnectSettings. The room counts the terminator, so it can go
    // straight to GetDlgItemText as the buffer size.
    static const BoxField s_Fields[] = {
        {IDC_HOST, ConnectSettings.szHost, kConnectTextRoom},
        {IDC_PORT, ConnectSettings.szPort, kConnectTextRoom},
        {IDC_USER, ConnectSettings.szUser, kConnectTextRoom},
        {IDC_PASSWORD, ConnectSettings.szPassword, kConnectTextRoom},
        {IDC_SNAPSHOT_DIR, ConnectSettings.szSnapshotDir, kSnapshotDirRoom},
    };
    for (const BoxField& f : s_Fields) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

void SetIfNotEmpty(plat::HWND box, const char16_t* text)
{
    // Skipping an empty text sends no change notice, so the matching ConnectSettings field keeps
    // what it held.
    if (text[0] != u'\0') plat::SetWindowText(box, text);
}

}  // namespace

plat::INT_PTR ConnectDialog::Proc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                  plat::LPARAM lParam)
{
    switch (msg) {
    case plat::WM_INITDIALOG: return OnInitDialog(hDlg);
    case plat::WM_COMMAND:
        OnCommand(hDlg, wParam);
        plat::DefWindowProc(hDlg, msg, wParam, lParam);
        return 1;
    case plat::WM_CHAR:
        if (static_cast<char16_t>(wParam) == kEscape) OnEscape(hDlg);
        return 1;
    case plat::WM_KEYUP: return 1;
    case plat::WM_PAINT: {
        plat::PAINTSTRUCT ps;
        plat::HDC hdc = plat::BeginPaint(hDlg, &ps);
        plat::RECT rc;
        plat::GetClientRect(hDlg, &rc);
        plat::FillRect(hdc, &rc, plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME));
        plat::EndPaint(hDlg, &ps);
        return 1;
    }
    case plat::WM_CREATE: return 0;
    default:
        // Any other message keeps the chosen date and time current.
        ReadPickers();
        return 0;
    }
}

plat::INT_PTR ConnectDialog::OnInitDialog(plat::HWND hDlg)
{
    m_hHost = plat::GetDlgItem(hDlg, IDC_HOST);
    m_hPort = plat::GetDlgItem(hDlg, IDC_PORT);
    m_hUser = plat::GetDlgItem(hDlg, IDC_USER);
    m_hPassword = plat::GetDlgItem(hDlg, IDC_PASSWORD);
    m_hSnapshotDir = plat::GetDlgItem(hDlg, IDC_SNAPSHOT_DIR);
    m_hDate = plat::GetDlgItem(hDlg, IDC_DATE);
    m_hTime = plat::GetDlgItem(hDlg, IDC_TIME);
    m_hSnapshotLabel = plat::GetDlgItem(hDlg, IDC_SNAPSHOT_LABEL);
    m_hPathLabel = plat::GetDlgItem(hDlg, IDC_PATH_LABEL);
    m_hTimeLabel = plat::GetDlgItem(hDlg, IDC_TIME_LABEL);
    m_hDateLabel = plat::GetDlgItem(hDlg, IDC_DATE_LABEL);

    // Picks the settings file as well as the layout, so both follow the same mode.
    const int playback = g_bPlaybackMode ? 1 : 0;
    if (!playback) {
        (void)CreateDialogMenuBar(hDlg, IDM_LIVE_CONNECT);
        plat::SetWindowText(hDlg, u"Live Connect");
        plat::ShowWindow(m_hDateLabel, plat::SW_HIDE);
        plat::ShowWindow(m_hTimeLabel, plat::SW_HIDE);
        plat::ShowWindow(m_hDate, plat::SW_HIDE);
        plat::ShowWindow(m_hTime, plat::SW_HIDE);
    } else {
        (void)CreateDialogMenuBar(hDlg, IDM_PLAYBACK_CONNECT);
        plat::SetWindowText(hDlg, u"Rpb Connect");
        plat::ShowWindow(m_hSnapshotLabel, plat::SW_HIDE);
        plat::ShowWindow(m_hPathLabel, plat::SW_HIDE);
        plat::ShowWindow(m_hSnapshotDir, plat::SW_HIDE);
        // Hiding the pickers does not remove them: ReadPickers still queries their handles.
        if (!g_bWithTime) {
            plat::ShowWindow(m_hDateLabel, plat::SW_HIDE);
            plat::ShowWindow(m_hTimeLabel, plat::SW_HIDE);
            plat::ShowWindow(m_hDate, plat::SW_HIDE);
            plat::ShowWindow(m_hTime, plat::SW_HIDE);
        }
    }

    // Setting a box's text makes it report a change, which fills ConnectSettings.
    tConnectSettings stored;
    if (ReadSettingsFile(playback, stored) >= 0) {
        SetIfNotEmpty(m_hHost, stored.szHost);
        SetIfNotEmpty(m_hPort, stored.szPort);
        SetIfNotEmpty(m_hUser, stored.szUser);
        SetIfNotEmpty(m_hPassword, stored.szPassword);
        SetIfNotEmpty(m_hSnapshotDir, stored.szSnapshotDir);
        // A password in the file wins; the credential store is asked when the file has none, with
        // the settings file's path as the key.
        if (stored.szPassword[0] == u'\0') {
            std::u16string secret;
            if (plat::LoadCredential(SettingsFilePath(playback), secret)) {
                char16_t field[kConnectTextRoom] = {};
                plat::CopyText(field, secret);
                SetIfNotEmpty(m_hPassword, field);
            }
        }
    }
    return 1;
}

void ConnectDialog::OnCommand(plat::HWND hDlg, plat::WPARAM wParam)
{
    const plat::UINT id = plat::LOWORD(wParam);
    // A change in a box outside the table falls through to the menu ids below.
    if (plat::HIWORD(wParam) == plat::EN_CHANGE) {
        if (const BoxField* f = FindBoxField(static_cast<int>(id))) {
            plat::GetDlgItemText(hDlg, f->id, f->field, static_cast<int>(f->room));
            // The box itself stays empty; the default goes into the setting alone.
            if (f->id == IDC_SNAPSHOT_DIR && ConnectSettings.szSnapshotDir[0] == u'\0') {
                plat::CopyText(ConnectSettings.szSnapshotDir, kDefaultSnapshotDir);
            }
            return;
        }
    }
    switch (id) {
    case IDM_CONNECT_CANCEL:
    case IDM_RPB_CONNECT_EXIT: Finish(hDlg, 1); break;
    case IDM_CONNECT_CONNECT: Finish(hDlg, 0); break;
    // These items choose the server and confirm in one step, so the type is stored before the
    // dialog ends. IDM_CONNECT_CONNECT leaves g_nServerType as it was.
    case IDM_RPB_TESMO_DVR:
        g_nServerType = kServerTypeDvr;
        Finish(hDlg, 0);
        break;
    case IDM_RPB_TESMO_VIDEO_SERVER:
        g_nServerType = kServerTypeVideoServer;
        Finish(hDlg, 0);
        break;
    // Clearing works through the focused control; for a text box the change notice then empties
    // its setting too, or puts in the default for the snapshot folder.
    case IDM_CONNECT_CLEAR:
    case IDM_RPB_CLEAR: plat::SetWindowText(plat::GetFocus(), u""); break;
    default: break;
    }
}

// Makes Escape act as a backspace at the end of the focused text, wherever the caret is.
void ConnectDialog::OnEscape(plat::HWND hDlg)
{
    (void)hDlg;
    const plat::HWND focus = plat::GetFocus();
    // The whole text, so that a long text loses only its last character.
    std::u16string text(static_cast<std::size_t>(plat::GetWindowTextLength(focus)) + 1, u'\0');
    const int n = plat::GetWindowText(focus, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (text.empty()) return;
    text.pop_back();
    // A character outside the basic plane is two units; drop both.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    // The focus may be on a picker or another control, whose text must not be rewritten. For the
    // five boxes the new text reaches ConnectSettings through the change notice.
    if (focus == m_hHost || focus == m_hPort || focus == m_hUser || focus == m_hPassword ||
        focus == m_hSnapshotDir) {
        plat::SetWindowText(focus, text.c_str());
    }
}

void ConnectDialog::ReadPickers()
{
    if (!m_hDate || !m_hTime) return;
    plat::SystemTime date;
    plat::SystemTime time;
    const auto get = [](plat::HWND picker, plat::SystemTime& st) {
        return plat::SendMessage(picker, plat::DTM_GETSYSTEMTIME, 0,
                                 reinterpret_cast<plat::LPARAM>(&st)) == plat::GDT_VALID;
    };
    // Both reads must succeed before either value is stored, so date and time stay a matching
    // pair.
    if (!get(m_hDate, date) || !get(m_hTime, time)) return;
    // 17 May 2024, 14:30:05 gives 20240517 here and 17143005 below. The largest time value,
    // 31235959, still fits in 32 bits.
    g_nSelectedDate = (date.wYear * 100 + date.wMonth) * 100 + date.wDay;
    g_nSelectedTime = ((date.wDay * 100 + time.wHour) * 100 + time.wMinute) * 100 + time.wSecond;
}

void ConnectDialog::Finish(plat::HWND hDlg, int cancelled)
{
    // The pickers tell no one when they change, so confirm with what they show now.
    if (!cancelled) ReadPickers();
    plat::EndDialog(hDlg, 0);
    // The caller learns the outcome from this flag, since RunConnectDialog returns 0 either way.
    g_bConnectCancelled = cancelled;
}

plat::INT_PTR RunConnectDialog(plat::HWND owner)
{
    const plat::DialogTemplate* dialog = FindDialogTemplate(IDD_CONNECT);
    if (dialog == nullptr) return 0;
    // Can live on the stack because the modal call below returns after the dialog has ended, so
    // the captured reference stays valid.
    ConnectDialog state;
    (void)plat::DialogBoxIndirectParam(
        g_hInstance, *dialog, owner,
        [&state](plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
            return state.Proc(h, m, w, l);
        },
        0);
    return 0;
}

}  // namespace orvela

#pragma once

// Modal dialogs from templates held as data, and the controls they hold: label, edit box,
// drop-down combo box, list box, date picker and time picker.
//
// Layout: dialog units become pixels with base units of 9 x 16 pixels (x = dlu * 9 / 4,
// y = dlu * 16 / 8), which lays the handheld's templates out on the 240-pixel-wide screen.
// A combo box is always 20 pixels high when closed; its template height is the height of its
// dropped list.
//
// Keys in a dialog loop: for the arrow keys and Enter the loop first sends WM_GETDLGCODE to the
// focused window (wParam the key code, lParam the MSG), on key-down and again on key-up, so one
// press gives two queries. When the focused window is the dialog itself, or the control answers
// DLGC_WANTARROWS / DLGC_WANTALLKEYS, the key message is then delivered to it; otherwise up and
// down move the focus to the previous / next control with WS_TABSTOP, and the others do nothing.
// Edit boxes hand a typed Escape character (27) to their dialog.
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/ui/Ui.h"

namespace plat {

// --- Templates --------------------------------------------------------------------------------
inline constexpr const char16_t* WC_STATIC = u"STATIC";
inline constexpr const char16_t* WC_EDIT = u"EDIT";
inline constexpr const char16_t* WC_COMBOBOX = u"COMBOBOX";
inline constexpr const char16_t* WC_LISTBOX = u"LISTBOX";
inline constexpr const char16_t* DATETIMEPICK_CLASS = u"SysDateTimePick32";

inline constexpr int IDC_STATIC = -1;

inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;

struct DialogItemTemplate {
    int id = IDC_STATIC;
    const char16_t* className = WC_STATIC;
    const char16_t* text = u"";
    short x = 0;  // dialog units
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD style = 0;  // WS_CHILD | WS_VISIBLE are always added
};

struct DialogTemplate {
    const char16_t* caption = u"";
    DWORD style = 0;
    short x = 0;  // dialog units; the dialog is centred on the screen whatever x and y say
    short y = 0;
    short cx = 0;
    short cy = 0;
    const char16_t* fontName = u"System";  // the text always uses the platform font
    WORD pointSize = 10;
    std::vector<DialogItemTemplate> items;
};

using DLGPROC = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

// Creates the dialog owned by the calling thread, sends WM_INITDIALOG (lParam = initParam;
// returning nonzero puts the focus on the first WS_TABSTOP control), disables the owner and
// runs a nested message loop until EndDialog is called or the dialog is destroyed. Returns the
// EndDialog result (0 when destroyed without one), -1 when the dialog cannot be made.
// The procedure returns nonzero for messages it handled; the others get the default handling
// (WM_CLOSE destroys the dialog, WM_PAINT erases with the dialog colour).
INT_PTR DialogBoxIndirectParam(HINSTANCE hInstance, const DialogTemplate& dialog, HWND owner,
                               DLGPROC proc, LPARAM initParam);
// Marks the dialog ended; its loop returns the result once the current message is handled.
BOOL EndDialog(HWND hDlg, INT_PTR result);

[[nodiscard]] HWND GetDlgItem(HWND hDlg, int id);
BOOL SetDlgItemText(HWND hDlg, int id, const char16_t* text);
UINT GetDlgItemText(HWND hDlg, int id, char16_t* buffer, int maxCount);
// Dialog units to pixels, as the layout above.
BOOL MapDialogRect(HWND hDlg, RECT* rect);

struct INITCOMMONCONTROLSEX {
    DWORD dwSize = 8;
    DWORD dwICC = 0;
};
inline constexpr DWORD ICC_DATE_CLASSES = 0x00000100;
// The controls are always available; kept for the start-up sequence.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// --- Control styles and notifications ------------------------------------------------------------
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;

inline constexpr DWORD ES_PASSWORD = 0x0020;  // characters shown as '*'
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
// Edit box selection: EM_GETSEL answers MAKELONG(start, end); EM_SETSEL takes start and end
// (-1 for the end of the text); the caret goes to the end given.
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;

inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;

inline constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;  // d/m/yyyy
inline constexpr DWORD DTS_APPCANPARSE = 0x0010;
inline constexpr DWORD DTS_RIGHTALIGN = 0x0020;
inline constexpr DWORD DTS_TIMEFORMAT = 0x0009;  // hh:mm:ss

// Sent to the parent as WM_COMMAND, MAKEWPARAM(control id, code), lParam the control.
inline constexpr WORD EN_CHANGE = 0x0300;  // also when the text is set by the program
inline constexpr WORD CBN_SELCHANGE = 1;   // the user changed the selection
inline constexpr WORD LBN_SELCHANGE = 1;   // the user changed the selection (LBS_NOTIFY)

// --- Combo box messages
// ---------------------------------------------------------------------------
inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT CB_ADDSTRING = 0x0143;     // lParam text; gives the index
inline constexpr UINT CB_DELETESTRING = 0x0144;  // wParam index; gives the count left
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;  // CB_ERR when nothing is selected
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;  // wParam index (-1 clears); CB_ERR when out of range
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;

// --- List box messages
// ------------------------------------------------------------------------------
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LB_ADDSTRING = 0x0180;  // lParam text; rows stay in the order added
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;  // gives the count left, LB_ERR when out of range
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;  // wParam index (-1 clears)
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;

// Row text with the size of the buffer given, instead of the unbounded LB_GETTEXT and
// CB_GETLBTEXT: copies at most maxCount - 1 units and a terminator; -1 for a bad index.
// Callable from any thread (sent to the control's owner).
int ListBoxGetText(HWND hList, int index, char16_t* buffer, int maxCount);
int ComboBoxGetText(HWND hCombo, int index, char16_t* buffer, int maxCount);

// --- Date and time pickers
// --------------------------------------------------------------------------- A picker starts at
// the current local time. "Set text" does not change it. Up and down change the field under the
// cursor, left and right move the cursor.
inline constexpr UINT DTM_GETSYSTEMTIME = 0x1001;  // lParam SystemTime*; gives GDT_VALID
inline constexpr UINT DTM_SETSYSTEMTIME = 0x1002;  // wParam GDT_VALID, lParam const SystemTime*
inline constexpr LRESULT GDT_ERROR = -1;
inline constexpr LRESULT GDT_VALID = 0;

}  // namespace plat

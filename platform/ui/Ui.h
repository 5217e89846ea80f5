#pragma once

// Windows, message queues, timers, focus, keys, painting and message boxes.
//
// Threads: every thread that creates a window gets its own message queue, and that thread
// owns the window: only message loops running on it (GetMessage, PeekMessage, a modal
// dialog, a message box, the test pumps of Backend.h) call the window's procedure.
// PostMessage may be called from any thread. SendMessage calls the procedure directly on the
// owner thread; from any other thread it queues the call and blocks until the owner's loop has
// run it (or the window is destroyed, which gives 0), then returns the procedure's result.
// A thread waiting in a message loop runs calls sent to it before anything posted.
//
// Window handles are ids that are never reused: a message posted or sent to a window that
// has been destroyed is dropped (PostMessage gives 0, SendMessage gives 0).
//
// WM_PAINT is made by the loop when the queue is empty and a window of the thread was
// invalidated, as WM_TIMER is made when a timer is due (timers with a callback run the
// callback on the window's owner thread instead).
#include <functional>

#include "platform/gfx/UiTypes.h"
#include "platform/kernel/Deadline.h"

namespace plat {

// --- Messages ---------------------------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// --- Window styles ------------------------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

// A top-level window created with CW_USEDEFAULT fills the screen between the title bar and
// the soft-key bar, as the handheld's shell placed its main windows.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// --- Keys
// ----------------------------------------------------------------------------------------- Digit
// and letter keys are their ASCII codes ('0'..'9', 'A'..'Z').
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;  // left soft key
inline constexpr UINT VK_F2 = 0x71;  // right soft key

// Answers to WM_GETDLGCODE: which keys a window wants instead of the dialog's navigation.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;  // selects its whole text when moved into
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;

// --- Message boxes ----------------------------------------------------------------------------
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// --- Records
// ----------------------------------------------------------------------------------------
using WNDPROC = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
using TIMERPROC = std::function<void(HWND, UINT, UINT_PTR, DWORD)>;

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc;
    HINSTANCE hInstance;
    HBRUSH hbrBackground;  // erases invalidated areas in BeginPaint; null: no erase
    const char16_t* lpszClassName = nullptr;
};

// WM_CREATE's lParam points to this record.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance;
    HWND hwndParent;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    DWORD style = 0;
    const char16_t* lpszName = nullptr;
    const char16_t* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct MSG {
    HWND hwnd;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase = 0;
    RECT rcPaint;
};

// --- Window classes and windows -------------------------------------------------------------
// Nonzero on success; 0 when the name is missing or already registered.
[[nodiscard]] int RegisterClass(const WNDCLASS& wc);

// The calling thread becomes the window's owner. Coordinates of a child are relative to its
// parent's client area; a top-level window's are screen coordinates. WM_CREATE is sent before
// this returns; -1 from it destroys the window and gives a null handle. hMenu of a child is
// its control id.
[[nodiscard]] HWND CreateWindowEx(DWORD exStyle, const char16_t* className,
                                  const char16_t* windowName, DWORD style, int x, int y, int width,
                                  int height, HWND parent, HMENU hMenu, HINSTANCE hInstance,
                                  void* param);

// Sends WM_DESTROY to the window and then to its children, and frees them all. Destroying a
// modal dialog (or a window under one) ends that dialog's loop. Called on a foreign thread it
// is done by the owner thread, as a sent message.
BOOL DestroyWindow(HWND hWnd);

[[nodiscard]] BOOL IsWindow(HWND hWnd);
[[nodiscard]] BOOL IsWindowVisible(HWND hWnd);
[[nodiscard]] BOOL IsWindowEnabled(HWND hWnd);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hWnd, int cmdShow);
// Paints the window now if it has an invalid area (owner thread only).
BOOL UpdateWindow(HWND hWnd);
// Returns whether the window was disabled before. A disabled window gets no input.
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint);

// The client area always starts at (0, 0); windows have no frame inside their rectangle.
BOOL GetClientRect(HWND hWnd, RECT* rect);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND hWnd, RECT* rect);

[[nodiscard]] HWND GetParent(HWND hWnd);
[[nodiscard]] int GetDlgCtrlID(HWND hWnd);

BOOL SetWindowText(HWND hWnd, const char16_t* text);
// Copies at most maxCount - 1 units and a terminator; returns the units copied.
int GetWindowText(HWND hWnd, char16_t* buffer, int maxCount);
[[nodiscard]] int GetWindowTextLength(HWND hWnd);

// Top-level windows only; a null class or title matches any.
[[nodiscard]] HWND FindWindow(const char16_t* className, const char16_t* windowName);
// Raises the window above the other top-level windows. A handle with its lowest bit set is
// accepted (and means the same window), as callers on the handheld passed it.
BOOL SetForegroundWindow(HWND hWnd);

// Default handling: WM_CLOSE destroys the window, WM_PAINT validates, WM_SETTEXT and
// WM_GETTEXT keep the window text, WM_GETDLGCODE answers 0; everything else gives 0.
LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// While one lives, the user's close of the desktop window also stops `deadline` (before the
// main window gets WM_CLOSE): a connect that runs inside a window's initialisation, where the
// thread takes no messages, ends at once instead of keeping the program from closing.
class StopOnDesktopClose {
public:
    explicit StopOnDesktopClose(Deadline& deadline);
    ~StopOnDesktopClose();
    StopOnDesktopClose(const StopOnDesktopClose&) = delete;
    StopOnDesktopClose& operator=(const StopOnDesktopClose&) = delete;

private:
    Deadline& m_Deadline;
};

// --- Messages and loops -------------------------------------------------------------------------
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Ends the calling thread's GetMessage loop with this exit code.
void PostQuitMessage(int exitCode);

// Waits for the next message of the calling thread; 0 once WM_QUIT is taken, else 1.
// Input from the backend reaches this loop while the thread owns the topmost window.
// The filter arguments are not supported and must be null / 0.
[[nodiscard]] BOOL GetMessage(MSG* msg, HWND filter, UINT minFilter, UINT maxFilter);
// PM_REMOVE without a filter takes the next message as GetMessage would (without waiting);
// with a filter or PM_NOREMOVE only posted messages are looked at.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
[[nodiscard]] BOOL PeekMessage(MSG* msg, HWND filter, UINT minFilter, UINT maxFilter,
                               UINT removeFlags);
// Posts WM_CHAR for a WM_KEYDOWN of a keypad key that types a character (digits, space,
// Backspace, Enter, Escape). Letters and other characters arrive as WM_CHAR of their own.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);

// --- Timers
// --------------------------------------------------------------------------------------- Any
// thread may start or stop a timer; it fires on the window's owner thread: the callback is called
// there, or WM_TIMER (wParam the id) is posted when the callback is empty. A timer already running
// under the same window and id is restarted. Returns the id, 0 on failure.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hWnd, UINT_PTR id);

// --- Focus
// ------------------------------------------------------------------------------------------ Focus
// is kept per thread. Keys from the backend go to the focused window of the thread that owns the
// topmost window, or to that topmost window when its focus lies elsewhere. Setting the focus to the
// window that has it does nothing; otherwise WM_KILLFOCUS and WM_SETFOCUS are sent. Returns the
// window that had the focus.
HWND SetFocus(HWND hWnd);
[[nodiscard]] HWND GetFocus();

// --- Painting
// --------------------------------------------------------------------------------------- A null
// rect invalidates the whole client area; erase makes the next BeginPaint fill the area with the
// class background brush.
BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase);
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);

// --- Message box
// ------------------------------------------------------------------------------------ Shows text
// in a box above every window with one OK button and runs a loop on the calling thread until OK is
// pressed (Enter, Escape, the left soft key or a tap on OK); returns IDOK. Works from any thread,
// also while other threads sit in their own modal loops. A null or empty caption shows the
// platform's default title, "Error". The owner is not disabled.
int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

}  // namespace plat

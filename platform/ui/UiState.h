#pragma once

// Internal state of the window layer, shared by its source files only.
//
// Locks: Ui().lock guards the window table, the z-order, classes and menus; it is the drawing
// lock of the layer below (GfxState.h), which guards device contexts, bitmaps and surfaces.
// Each ThreadQueue has its own mutex for its queues and timers. Order: the UI lock may be held
// while taking a queue mutex, never the reverse, and no window procedure or callback is ever called
// with either held.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/gfx/GfxState.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"

namespace plat::detail {

// A call made by SendMessage from a thread other than the window's owner.
struct SentCall {
    MSG msg;
    LRESULT result = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable cv;

    void Complete(LRESULT value);
};

struct Timer {
    std::uint32_t hwnd = 0;
    UINT_PTR id = 0;
    UINT elapseMs = 0;
    std::uint64_t dueMs = 0;  // on the steady clock
    TIMERPROC proc;
};

struct ThreadQueue {
    std::thread::id thread = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentCall>> sent;
    std::vector<Timer> timers;
    std::vector<std::uint32_t> paints;  // windows invalidated since their last WM_PAINT
    bool quit = false;
    int quitCode = 0;
    std::atomic<std::uint32_t> focus{0};
    bool closed = false;  // the thread has ended

    void Wake();
    ~ThreadQueue();
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
bool IsCurrentThread(const ThreadQueue& q);

enum class WindowKind { Normal, Dialog, MenuBar, Popup, MessageBox };

// Per-class state of a built-in control; lives and dies with its window, used on the owner
// thread only.
struct ControlData {
    virtual ~ControlData() = default;
};

struct BarButton {
    UINT idCommand = 0;
    std::u16string label;
    bool enabled = true;
    int popupIndex = kNoPopup;
};

struct Window {
    std::uint32_t id = 0;
    WindowKind kind = WindowKind::Normal;
    std::u16string className;
    WNDPROC proc;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect;  // parent client coordinates for a child, screen coordinates otherwise
    std::uint32_t parent = 0;
    std::uint32_t owner = 0;
    int ctrlId = 0;
    std::shared_ptr<ThreadQueue> queue;
    HBRUSH background;
    bool visible = false;
    bool enabled = true;
    bool invalid = false;
    bool erase = false;
    bool destroying = false;
    Surface surface;
    std::vector<std::uint32_t> children;  // bottom to top
    std::unique_ptr<ControlData> data;

    // Dialog
    DLGPROC dlgProc;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    // Soft-key bar (kind MenuBar) and the window's own bar
    std::uint32_t menuBar = 0;
    std::uint32_t barMenu = 0;
    BarButton buttons[2];
    // Popup menu: the menu shown, the highlighted row, the bar it came from, its parent popup
    std::uint32_t popupMenu = 0;
    int popupSel = -1;
    std::uint32_t popupBar = 0;
    std::uint32_t popupParent = 0;
    // A combo box's dropped list (kind Popup): the combo it belongs to
    std::uint32_t dropCombo = 0;

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

struct MenuItem {
    std::u16string text;
    UINT id = 0;
    UINT flags = 0;         // MF_GRAYED, MF_DISABLED, MF_SEPARATOR
    std::uint32_t sub = 0;  // popup opened by the item
};

struct Menu {
    std::vector<MenuItem> items;
};

struct UiState {
    std::mutex& lock = Gfx().lock;  // the drawing lock
    std::unordered_map<std::uint32_t, std::shared_ptr<Window>> windows;
    std::vector<std::uint32_t> zorder;  // top-level windows, bottom to top
    std::unordered_map<std::u16string, WNDCLASS> classes;
    std::unordered_map<std::uint32_t, Menu> menus;
    std::unordered_map<UINT, MenuBarTemplate> barResources;
    std::vector<std::weak_ptr<ThreadQueue>> queues;
    std::uint32_t nextWindowId = 2;  // even ids: the low bit may be set by callers
};

UiState& Ui();

// All below: call with Ui().lock held unless the name ends in Unlocked (which takes it).
Window* FindWindowLocked(std::uint32_t id);
Window* TopLevelOfLocked(std::uint32_t id);
// Topmost visible top-level window of any kind, or null.
Window* TopmostLocked();
// The window the shell shows title and soft keys for (not a popup menu or message box).
Window* ActiveWindowLocked();
void InvalidateLocked(Window& w, bool erase);
void WakeAllQueuesLocked();
bool IsDescendantLocked(std::uint32_t ancestor, std::uint32_t id);

// The UI lock taken for a block, with one window of the table looked up under it: null when
// the id names no window, valid for as long as this lives.
class LockedWindow {
public:
    explicit LockedWindow(std::uint32_t id) : m_pWindow(FindWindowLocked(id)) {}

    [[nodiscard]] Window* get() const { return m_pWindow; }
    Window* operator->() const { return m_pWindow; }
    Window& operator*() const { return *m_pWindow; }
    explicit operator bool() const { return m_pWindow != nullptr; }

private:
    std::lock_guard<std::mutex> m_Guard{Ui().lock};  // taken before the lookup
    Window* m_pWindow;
};

std::shared_ptr<Window> GetWindowShared(HWND h);

// Calls the window procedure on this thread (the caller is the owner).
LRESULT CallWindowProcNow(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// One step of a message loop on the calling thread. Runs sent calls and due timer callbacks;
// takes input when allowed. Gives 1 with a message to dispatch (taken off the queue), 0 when
// nothing came before waitMs passed (0: do not wait).
bool NextMessage(ThreadQueue& q, MSG* out, int waitMs);
// Translate, dialog key handling and dispatch, as every loop of ours does.
void HandleLoopMessage(const MSG& msg);
// Runs the calling thread's loop until done() or the modal deadline; 0 when the deadline hit.
// A WM_QUIT taken ends it too and is posted again for the outer loop.
bool RunModalLoop(const std::function<bool()>& done);

// Input translation, run by the loop that took the event.
void InstallBuiltinClasses();

// Dialog key handling; 1 when the message was consumed.
bool DialogPreTranslate(const MSG& msg);

// Popup menus and soft keys (MenuBar.cpp).
void PressSoftKeyNow(int index);
void ChooseMenuItemNow(UINT id);
void CloseAllPopupsNow();
bool AnyPopupOpenLocked();

// Steady milliseconds.
std::uint64_t NowMs();

// Private messages of the layer (outside the ranges windows use).
inline constexpr UINT kMsgDestroyWindow = 0x7F00;  // DestroyWindow asked from another thread
inline constexpr UINT kMsgGetItemText = 0x7F01;    // wParam index, lParam ItemTextRequest*

struct ItemTextRequest {
    char16_t* buffer = nullptr;
    int maxCount = 0;
};

HWND CreateWindowInternal(WindowKind kind, DWORD exStyle, const char16_t* className,
                          const char16_t* windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU hMenu, void* param, WNDPROC procOverride);

// The user closed the desktop window (SDL's quit event, or a test saying so): the program's
// main window gets WM_CLOSE, as from the system. Any thread.
void CloseDesktopWindow();
RECT ScreenRectLocked(const Window& w);

}  // namespace plat::detail

// The window table: creation and destruction, geometry, text, visibility, focus and painting.
#include <algorithm>
#include <cstring>

#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

UiState& Ui()
{
    // Never destroyed: threads may still reach it while the process exits.
    static UiState* state = [] {
        // Runs once, on the first call of Ui(). It takes the drawing lock itself, and a std::mutex
        // cannot be taken twice by one thread, so that first call must not come from code already
        // holding the lock. `lock_guard guard(Ui().lock)` is fine, as Ui() has returned before the
        // lock is taken.
        auto* ui = new UiState;
        std::lock_guard<std::mutex> guard(ui->lock);
        // Lets the drawing layer reach a window's surface by id without knowing the window table.
        // It must be called with the lock held, and the pointer is good only until the lock is
        // dropped.
        Gfx().windowSurfaceLocked = [](std::uint32_t id) -> Surface* {
            Window* w = FindWindowLocked(id);
            return w ? &w->surface : nullptr;
        };
        return ui;
    }();
    return *state;
}

// The table owns the window, so the raw pointer must not be kept past the lock. Id 0 means no
// window.
Window* FindWindowLocked(std::uint32_t id)
{
    if (!id) return nullptr;
    auto it = Ui().windows.find(id);
    return it == Ui().windows.end() ? nullptr : it->second.get();
}

// Takes the lock itself, so it must not be called with it held. The shared pointer keeps the
// record alive after the lock is dropped, even if the window leaves the table meanwhile.
std::shared_ptr<Window> GetWindowShared(HWND h)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    auto it = Ui().windows.find(h.id);
    return it == Ui().windows.end() ? nullptr : it->second;
}

// Climbs parent links only through WS_CHILD windows, so an owner is not followed. If a parent is
// no longer in the table, the last window found is the answer.
Window* TopLevelOfLocked(std::uint32_t id)
{
    Window* w = FindWindowLocked(id);
    while (w && (w->style & WS_CHILD) && w->parent) {
        Window* p = FindWindowLocked(w->parent);
        if (!p) break;
        w = p;
    }
    return w;
}

// A window counts as its own descendant. The climb ends at the first window without WS_CHILD, so a
// dialog owned by a window is not a descendant of it.
bool IsDescendantLocked(std::uint32_t ancestor, std::uint32_t id)
{
    Window* w = FindWindowLocked(id);
    while (w) {
        if (w->id == ancestor) return true;
        if (!(w->style & WS_CHILD)) return false;
        w = FindWindowLocked(w->parent);
    }
    return false;
}

Window* TopmostLocked()
{
    auto& z = Ui().zorder;
    // The z-order runs bottom to top, so the search starts at its end.
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = FindWindowLocked(*it);
        if (w && w->visible) return w;
    }
    return nullptr;
}

Window* ActiveWindowLocked()
{
    auto& z = Ui().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = FindWindowLocked(*it);
        if (w && w->visible && (w->kind == WindowKind::Normal || w->kind == WindowKind::Dialog))
            return w;
    }
    return nullptr;
}

// Adds the origin of each ancestor up to the top-level window, whose own rectangle is already in
// screen coordinates. A child at (10, 20)-(60, 40) in a top-level window whose origin is (0, 30)
// gives (10, 50)-(60, 70).
RECT ScreenRectLocked(const Window& w)
{
    RECT r = w.rect;
    const Window* cur = &w;
    while ((cur->style & WS_CHILD) && cur->parent) {
        const Window* p = FindWindowLocked(cur->parent);
        if (!p) break;
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
        cur = p;
    }
    return r;
}

void InvalidateLocked(Window& w, bool erase)
{
    // Sticky: a later call with erase false does not cancel an erase already asked for; BeginPaint
    // clears it.
    w.erase = w.erase || erase;
    if (!w.queue) return;
    std::lock_guard<std::mutex> guard(w.queue->lock);
    // A window still marked invalid is listed again if its id has left the paint list, so the
    // owner's loop gets another chance to paint it.
    if (!w.invalid ||
        std::find(w.queue->paints.begin(), w.queue->paints.end(), w.id) == w.queue->paints.end())
        w.queue->paints.push_back(w.id);
    w.invalid = true;
    // The owner thread may be asleep in its message loop with nothing else to wake it for the
    // paint.
    w.queue->cv.notify_all();
}

namespace {

int LayerOf(WindowKind kind)
{
    switch (kind) {
    case WindowKind::Popup: return 1;
    case WindowKind::MessageBox: return 2;
    default: return 0;
    }
}

// Also places new windows, whose id is not yet in the list. With A and B normal, P a popup and M a
// message box, raising A in [A, B, P, M] first leaves [B, P, M], then steps down past M and P and
// gives [B, A, P, M].
void RaiseLocked(Window& w)
{
    auto& z = Ui().zorder;
    z.erase(std::remove(z.begin(), z.end(), w.id), z.end());
    // On top of its own layer, below windows of higher layers.
    auto pos = z.end();
    while (pos != z.begin()) {
        Window* below = FindWindowLocked(*(pos - 1));
        if (!below || LayerOf(below->kind) <= LayerOf(w.kind)) break;
        --pos;
    }
    z.insert(pos, w.id);
    TouchScreenLocked();
    WakeAllQueuesLocked();
}

// A window whose class has no background brush starts out white.
std::uint32_t SurfaceFill(const Window& w)
{
    const COLORREF c = w.background ? BrushColor(w.background) : RGB(255, 255, 255);
    return ToPixel(c);
}

void DestroyTree(HWND h);

}  // namespace

// Fills in the record and enters it in the table under the lock, then drops the lock to send
// WM_CREATE, because the procedure may call functions that take it. An unregistered class is
// accepted only with procOverride, and a child needs a living parent; otherwise the result is
// null.
HWND CreateWindowInternal(WindowKind kind, DWORD exStyle, const char16_t* className,
                          const char16_t* windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU hMenu, void* param, WNDPROC procOverride)
{
    InstallBuiltinClasses();
    auto q = CurrentQueue();
    auto w = std::make_shared<Window>();
    CREATESTRUCT cs;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        std::u16string cls = className ? className : u"";
        auto it = Ui().classes.find(cls);
        if (it == Ui().classes.end() && !procOverride) return nullptr;
        Window* p = FindWindowLocked(parent.id);
        if ((style & WS_CHILD) && !p) return nullptr;
        w->kind = kind;
        w->className = cls;
        w->proc = procOverride ? procOverride : it->second.lpfnWndProc;
        if (it != Ui().classes.end()) w->background = it->second.hbrBackground;
        w->text = windowName ? windowName : u"";
        w->style = style;
        w->exStyle = exStyle;
        // The parent argument has two meanings: the container for a child, the owner for any other
        // window. Only a child takes hMenu, as its control id.
        if (style & WS_CHILD) {
            if (x == CW_USEDEFAULT) x = 0;
            if (y == CW_USEDEFAULT) y = 0;
            if (width == CW_USEDEFAULT) width = p->Width();
            if (height == CW_USEDEFAULT) height = p->Height();
            w->parent = parent.id;
            w->ctrlId = static_cast<int>(hMenu.id);
        } else {
            const RECT& a = kWorkArea;
            if (x == CW_USEDEFAULT) x = a.left;
            if (y == CW_USEDEFAULT) y = a.top;
            if (width == CW_USEDEFAULT) width = a.right - a.left;
            if (height == CW_USEDEFAULT) height = a.bottom - a.top;
            w->owner = parent.id;
        }
        // Negative sizes become 0, so Width() and Height() do not start below zero.
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->queue = q;
        w->visible = (style & WS_VISIBLE) != 0;
        w->enabled = (style & WS_DISABLED) == 0;
        w->id = Ui().nextWindowId;
        // Steps by two to keep every id even (2, 4, 6), which leaves the low bit free for callers;
        // SetForegroundWindow masks it off.
        Ui().nextWindowId += 2;
        // A soft-key bar gets no surface, no z-order entry and no paint request of its own.
        if (kind != WindowKind::MenuBar)
            w->surface.Resize(w->Width(), w->Height(), SurfaceFill(*w));
        Ui().windows.emplace(w->id, w);
        if (style & WS_CHILD)
            p->children.push_back(w->id);
        else if (kind != WindowKind::MenuBar)
            RaiseLocked(*w);
        if (kind != WindowKind::MenuBar) InvalidateLocked(*w, true);
        TouchScreenLocked();
        // The record carries the position and size after defaults were filled in, not the raw
        // arguments. It lives on this stack frame, so a window procedure must not keep the pointer
        // after WM_CREATE.
        cs.lpCreateParams = param;
        cs.hwndParent = parent;
        cs.cx = w->Width();
        cs.cy = w->Height();
        cs.x = x;
        cs.y = y;
        cs.style = style;
        cs.lpszName = windowName;
        cs.lpszClass = className;
        cs.dwExStyle = exStyle;
    }
    const HWND h(w->id);
    if (CallWindowProcNow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed its own window during WM_CREATE without returning -1.
    return IsWindow(h) ? h : nullptr;
}

namespace {

// Runs on the owner's thread in a fixed order: owned windows, WM_DESTROY to this window, its
// children, then removal from the table. During WM_DESTROY the window and its children can
// therefore still be looked up.
void DestroyTree(HWND h)
{
    std::vector<std::uint32_t> owned;
    std::vector<std::uint32_t> children;
    {
        LockedWindow w(h.id);
        // Ends re-entry, for example when a WM_DESTROY handler calls DestroyWindow on the same
        // window again.
        if (!w || w->destroying) return;
        w->destroying = true;
        for (auto& [id, other] : Ui().windows)
            if (other->owner == h.id && !(other->style & WS_CHILD)) owned.push_back(id);
        // Ids are copied because the lock is dropped while procedures run, and each child removes
        // itself from the parent's list as it goes. An id that has vanished by its turn is simply
        // not found.
        children = w->children;
    }
    // Owned windows may belong to other threads, so they go through DestroyWindow, which hands the
    // work to the right one.
    for (std::uint32_t id : owned) DestroyWindow(HWND(id));
    CallWindowProcNow(h, WM_DESTROY, 0, 0);
    for (std::uint32_t id : children) DestroyTree(HWND(id));

    std::shared_ptr<Window> keep;  // freed after the lock is dropped
    std::vector<std::shared_ptr<SentCall>> orphaned;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        auto it = Ui().windows.find(h.id);
        if (it == Ui().windows.end()) return;
        keep = it->second;
        Ui().windows.erase(it);
        auto& z = Ui().zorder;
        z.erase(std::remove(z.begin(), z.end(), h.id), z.end());
        if (Window* p = FindWindowLocked(keep->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), h.id), c.end());
        }
        ForgetWindowDcsLocked(h.id);
        ThreadQueue& q = *keep->queue;
        {
            // Taking the queue mutex inside the UI lock follows the permitted order.
            std::lock_guard<std::mutex> qguard(q.lock);
            auto& t = q.timers;
            t.erase(std::remove_if(t.begin(), t.end(),
                                   [&](const Timer& timer) { return timer.hwnd == h.id; }),
                    t.end());
            auto& s = q.sent;
            // Calls still waiting for this window will not be run, so they are collected here to
            // release the threads blocked on them.
            for (auto sit = s.begin(); sit != s.end();) {
                if ((*sit)->msg.hwnd == h) {
                    orphaned.push_back(*sit);
                    sit = s.erase(sit);
                } else {
                    ++sit;
                }
            }
            auto& p = q.paints;
            p.erase(std::remove(p.begin(), p.end(), h.id), p.end());
        }
        // The focus is cleared without WM_KILLFOCUS, since the window can no longer receive it.
        if (q.focus.load() == h.id) q.focus = 0;
        TouchScreenLocked();
        WakeAllQueuesLocked();
    }
    // Done after both locks are dropped; the waiting senders get 0 as their result.
    for (auto& call : orphaned) call->Complete(0);
}

}  // namespace

}  // namespace plat::detail

namespace plat {

using namespace detail;

// Stores a copy of the record under its own copy of the name. A second registration of a name
// leaves the first one untouched and gives 0.
int RegisterClass(const WNDCLASS& wc)
{
    if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc) return 0;
    std::lock_guard<std::mutex> guard(Ui().lock);
    auto [it, inserted] = Ui().classes.emplace(wc.lpszClassName, wc);
    (void)it;
    return inserted ? 1 : 0;
}

HWND CreateWindowEx(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                    DWORD style, int x, int y, int width, int height, HWND parent, HMENU hMenu,
                    HINSTANCE, void* param)
{
    return CreateWindowInternal(WindowKind::Normal, exStyle, className, windowName, style, x, y,
                                width, height, parent, hMenu, param, nullptr);
}

// Copies the queue pointer out so the lock is free before any procedure runs.
BOOL DestroyWindow(HWND hWnd)
{
    std::shared_ptr<ThreadQueue> q;
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        q = w->queue;
    }
    if (!IsCurrentThread(*q)) {
        SendMessage(hWnd, kMsgDestroyWindow, 0, 0);
        // The sent message's result is not used, since 0 could also mean the call was dropped;
        // whether the window still exists decides.
        return IsWindow(hWnd) ? 0 : 1;
    }
    DestroyTree(hWnd);
    return 1;
}

BOOL IsWindow(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    return FindWindowLocked(hWnd.id) ? 1 : 0;
}

// A child is visible only if it and every ancestor up to its top-level window are. The final 0
// covers an unknown id or a missing parent.
BOOL IsWindowVisible(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    for (Window* w = FindWindowLocked(hWnd.id); w; w = FindWindowLocked(w->parent)) {
        if (!w->visible) return 0;
        if (!(w->style & WS_CHILD)) return 1;
    }
    return 0;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    LockedWindow w(hWnd.id);
    return w && w->enabled ? 1 : 0;
}

// Any command other than SW_HIDE shows the window. Its place in the z-order and the focus stay as
// they are, and no message is sent.
BOOL ShowWindow(HWND hWnd, int cmdShow)
{
    bool before = false;
    const bool show = cmdShow != SW_HIDE;
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        before = w->visible;
        if (before == show) return before ? 1 : 0;
        w->visible = show;
        if (show) InvalidateLocked(*w, true);
        TouchScreenLocked();
        WakeAllQueuesLocked();
    }
    return before ? 1 : 0;
}

BOOL UpdateWindow(HWND hWnd)
{
    bool paint = false;
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        // Painting must run on the owner's thread, so a call from another thread leaves the window
        // invalid for the owner's loop and still returns 1.
        paint = w->invalid && IsCurrentThread(*w->queue);
    }
    if (paint) CallWindowProcNow(hWnd, WM_PAINT, 0, 0);
    return 1;
}

BOOL EnableWindow(HWND hWnd, BOOL enable)
{
    bool wasDisabled = false;
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        wasDisabled = !w->enabled;
        // No change means no repaint and no WM_ENABLE.
        if (w->enabled == (enable != 0)) return wasDisabled ? 1 : 0;
        w->enabled = enable != 0;
        // The style bit is kept in step with the enabled flag, as both record the same state.
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        InvalidateLocked(*w, true);
    }
    // Sent with the lock dropped, because the procedure may need it.
    SendMessage(hWnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled ? 1 : 0;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL)
{
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        const bool resized = w->Width() != width || w->Height() != height;
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        // The surface is replaced only on a change of size; a pure move keeps it, though both
        // cases repaint and send WM_SIZE.
        if (resized && w->kind != WindowKind::MenuBar)
            w->surface.Resize(w->Width(), w->Height(), SurfaceFill(*w));
        InvalidateLocked(*w, true);
        for (std::uint32_t c : w->children)
            if (Window* child = FindWindowLocked(c)) InvalidateLocked(*child, true);
        TouchScreenLocked();
    }
    // Width goes in the low word and height in the high word: 240 by 268 arrives as 0x010C00F0.
    SendMessage(hWnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
    return 1;
}

BOOL GetClientRect(HWND hWnd, RECT* rect)
{
    if (!rect) return 0;
    LockedWindow w(hWnd.id);
    if (!w) return 0;
    *rect = RECT{0, 0, w->Width(), w->Height()};
    return 1;
}

BOOL GetWindowRect(HWND hWnd, RECT* rect)
{
    if (!rect) return 0;
    LockedWindow w(hWnd.id);
    if (!w) return 0;
    *rect = ScreenRectLocked(*w);
    return 1;
}

// Gives the container of a child but the owner of any other window, and a null handle when there
// is none.
HWND GetParent(HWND hWnd)
{
    LockedWindow w(hWnd.id);
    if (!w) return nullptr;
    return HWND((w->style & WS_CHILD) ? w->parent : w->owner);
}

int GetDlgCtrlID(HWND hWnd)
{
    LockedWindow w(hWnd.id);
    return w ? w->ctrlId : 0;
}

BOOL SetWindowText(HWND hWnd, const char16_t* text)
{
    if (!IsWindow(hWnd)) return 0;
    // Goes through the window procedure so that a control can react to its new text. Called from
    // another thread, it waits for the owner's loop. Null text is sent as an empty string.
    return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? 1 : 0;
}

int GetWindowText(HWND hWnd, char16_t* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    LockedWindow w(hWnd.id);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    // Reads the table directly, without sending WM_GETTEXT, so DefWindowProc can use it to answer
    // that message. For "Settings" and maxCount 5, n is min(8, 4) = 4: the buffer gets "Sett" and
    // a terminator.
    const int n = std::min<int>(static_cast<int>(w->text.size()), maxCount - 1);
    std::copy_n(w->text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

int GetWindowTextLength(HWND hWnd)
{
    LockedWindow w(hWnd.id);
    return w ? static_cast<int>(w->text.size()) : 0;
}

HWND FindWindow(const char16_t* className, const char16_t* windowName)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    // Searches from the bottom up, so of several matches the lowest in the z-order wins. Dialogs,
    // popups and message boxes are passed over.
    for (std::uint32_t id : Ui().zorder) {
        Window* w = FindWindowLocked(id);
        if (!w || w->kind != WindowKind::Normal) continue;
        if (className && w->className != className) continue;
        if (windowName && w->text != windowName) continue;
        return HWND(id);
    }
    return nullptr;
}

namespace {

std::mutex g_CloseStopsLock;
// Holds plain pointers, so each Deadline must outlive the StopOnDesktopClose that listed it.
std::vector<Deadline*> g_CloseStops;  // guarded by g_CloseStopsLock

}  // namespace

StopOnDesktopClose::StopOnDesktopClose(Deadline& deadline) : m_Deadline(deadline)
{
    std::lock_guard<std::mutex> guard(g_CloseStopsLock);
    g_CloseStops.push_back(&m_Deadline);
}

StopOnDesktopClose::~StopOnDesktopClose()
{
    std::lock_guard<std::mutex> guard(g_CloseStopsLock);
    std::erase(g_CloseStops, &m_Deadline);
}

void detail::CloseDesktopWindow()
{
    {
        std::lock_guard<std::mutex> guard(g_CloseStopsLock);
        // Stopped under the list's lock: a StopOnDesktopClose being destroyed on another thread
        // waits here, so its deadline is still listed and alive while Stop() runs.
        for (Deadline* d : g_CloseStops) d->Stop();
    }
    // The main window is the bottom top-level window nobody owns; dialogs and message boxes
    // above it are owned or of another kind, and close with it.
    HWND main;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        for (std::uint32_t id : Ui().zorder) {
            Window* w = FindWindowLocked(id);
            if (w && w->kind == WindowKind::Normal && w->owner == 0 && !w->destroying) {
                main = HWND(id);
                break;
            }
        }
    }
    if (main) PostMessage(main, WM_CLOSE, 0, 0);
}

BOOL SetForegroundWindow(HWND hWnd)
{
    // Clears the tag bit, so handle 7 is looked up as window 6.
    LockedWindow w(hWnd.id & ~1u);
    if (!w || (w->style & WS_CHILD) || w->kind == WindowKind::MenuBar) return 0;
    RaiseLocked(*w);
    // Windows it owns (its dialogs) stay above it.
    std::vector<std::uint32_t> owned;
    // Collected first because raising changes the list being walked. Going bottom to top keeps the
    // dialogs' order: [main, d1, d2] becomes [d1, d2, main], then [main, d1, d2] again.
    for (std::uint32_t id : Ui().zorder) {
        Window* o = FindWindowLocked(id);
        if (o && o->owner == w->id) owned.push_back(id);
    }
    for (std::uint32_t id : owned) RaiseLocked(*FindWindowLocked(id));
    return 1;
}

LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Beginning the paint is what clears the invalid flag, even though nothing is drawn here.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // The brush is copied out under the lock, as GetClientRect below takes that same lock.
        HBRUSH brush;
        {
            LockedWindow w(hWnd.id);
            if (!w || !w->background) return 0;
            brush = w->background;
        }
        RECT rc;
        GetClientRect(hWnd, &rc);
        FillRect(HDC(static_cast<std::uint32_t>(wParam)), &rc, brush);
        return 1;
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        w->text = text ? text : u"";
        InvalidateLocked(*w, true);
        TouchScreenLocked();
        return 1;
    }
    case WM_GETTEXT:
        return GetWindowText(hWnd, reinterpret_cast<char16_t*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLength(hWnd);
    default: return 0;
    }
}

// The rectangle is ignored and the whole client area is invalidated, which matches the full
// rcPaint that BeginPaint reports.
BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL erase)
{
    LockedWindow w(hWnd.id);
    if (!w) return 0;
    InvalidateLocked(*w, erase != 0);
    return 1;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps)
{
    if (!ps) return nullptr;
    bool erase = false;
    {
        LockedWindow w(hWnd.id);
        if (!w) return nullptr;
        erase = w->erase;
        // Flags are cleared before any drawing, so an invalidation made while the window paints is
        // kept for another WM_PAINT.
        w->erase = false;
        w->invalid = false;
        ps->rcPaint = RECT{0, 0, w->Width(), w->Height()};
    }
    ps->hdc = GetDC(hWnd);
    ps->fErase = 0;
    if (erase && ps->hdc)
        ps->fErase = CallWindowProcNow(hWnd, WM_ERASEBKGND, ps->hdc.id, 0) ? 0 : 1;
    return ps->hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps)
{
    if (!ps) return 0;
    // Only gives back the device context from BeginPaint; the window was already validated there.
    ReleaseDC(hWnd, ps->hdc);
    return 1;
}

HWND SetFocus(HWND hWnd)
{
    auto q = CurrentQueue();
    const HWND old(q->focus.load());
    if (hWnd) {
        LockedWindow w(hWnd.id);
        // Only a window of the calling thread can take the focus; for any other the result is null
        // and the focus stays put. A null handle skips this check and clears the focus.
        if (!w || w->queue != q) return nullptr;
    }
    if (old == hWnd) return old;
    // Stored before the messages go out, so GetFocus called from either handler already gives the
    // new window. Each message carries the other window's id in wParam.
    q->focus = hWnd.id;
    if (old) SendMessage(old, WM_KILLFOCUS, hWnd.id, 0);
    if (hWnd) SendMessage(hWnd, WM_SETFOCUS, old.id, 0);
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        TouchScreenLocked();
    }
    return old;
}

HWND GetFocus()
{
    auto q = CurrentQueue();
    const HWND h(q->focus.load());
    return IsWindow(h) ? h : nullptr;
}

}  // namespace plat

// The input queue and the routing of each event to the window it is meant for.
#include "platform/ui/Input.h"

#include <deque>

#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// Events join one shared queue through PushInput, and the thread that owns the topmost window
// takes them one at a time with TakeInput, which passes each to Handle. Handle posts keys,
// characters and taps as window messages, while soft keys, menu choices and calls run directly on
// the taking thread. The headless functions build events and push them, or count and clear the
// queue. Where both locks are held, Ui().lock is taken before g_InputLock; the reverse order could
// deadlock.
std::mutex g_InputLock;
std::deque<InputEvent> g_Input;

// The thread that may take input: the owner of the topmost window; any thread when none shows.
bool MayTakeLocked(const ThreadQueue& q)
{
    Window* top = TopmostLocked();
    return !top || top->queue.get() == &q;
}

// Where keys and characters go: the focus of the topmost window's thread when it lies in that
// window, else the topmost window itself.
HWND KeyTargetLocked()
{
    Window* top = TopmostLocked();
    if (!top) return nullptr;
    const std::uint32_t focus = top->queue->focus.load();
    std::uint32_t target = top->id;
    if (focus && IsDescendantLocked(top->id, focus)) target = focus;
    Window* w = FindWindowLocked(target);
    // A disabled target swallows the key: it is dropped, not passed to the topmost window instead.
    if (!w || !w->enabled) return nullptr;
    return HWND(target);
}

// The deepest visible, enabled child under a point given in the window's client coordinates.
Window* HitChildLocked(Window& w, int& x, int& y)
{
    // Later children are tried first, so where two overlap the later one gets the tap.
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        Window* c = FindWindowLocked(*it);
        if (!c || !c->visible) continue;
        // Right and bottom edges are exclusive: a child from 10 to 50 is hit at x = 49 but not at
        // x = 50.
        if (x < c->rect.left || x >= c->rect.right || y < c->rect.top || y >= c->rect.bottom)
            continue;
        // A disabled child ends the search, so the tap is lost rather than reaching a sibling or
        // the parent beneath.
        if (!c->enabled) return nullptr;
        // The caller's x and y are changed in place, level by level: a tap at (60, 45) on a child
        // placed at (50, 40) becomes (10, 5).
        x -= c->rect.left;
        y -= c->rect.top;
        return HitChildLocked(*c, x, y);
    }
    return &w;
}

// Picks one outcome under Ui().lock and carries it out after the release, because the mutex is not
// recursive and a callee that locked it again would hang.
void DoTap(int x, int y)
{
    HWND target;
    int cx = 0;
    int cy = 0;
    bool closePopups = false;
    int softKey = -1;
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Window* top = TopmostLocked();
        if (!top) return;
        const bool inside = x >= top->rect.left && x < top->rect.right && y >= top->rect.top &&
                            y < top->rect.bottom;
        if (top->kind == WindowKind::Popup) {
            // A tap on any open popup goes to it; elsewhere it closes the menu.
            Window* hit = nullptr;
            for (auto it = Ui().zorder.rbegin(); it != Ui().zorder.rend(); ++it) {
                Window* w = FindWindowLocked(*it);
                if (w && w->kind == WindowKind::Popup && x >= w->rect.left && x < w->rect.right &&
                    y >= w->rect.top && y < w->rect.bottom) {
                    hit = w;
                    break;
                }
            }
            if (!hit) {
                closePopups = true;
            } else {
                target = HWND(hit->id);
                cx = x - hit->rect.left;
                cy = y - hit->rect.top;
            }
        } else if (inside) {
            cx = x - top->rect.left;
            cy = y - top->rect.top;
            Window* hit = top->enabled ? HitChildLocked(*top, cx, cy) : nullptr;
            if (hit) target = HWND(hit->id);
        } else if (y >= kScreenHeight - kSoftKeyBarHeight) {
            // Reached only when the tap is outside the topmost window, so a window covering the
            // bar takes the tap itself. On a 240-pixel-wide screen x = 119 gives key 0 and x = 120
            // gives key 1.
            softKey = x < kScreenWidth / 2 ? 0 : 1;
        }
    }
    // The closing tap is used up here; no window beneath the menu receives a click.
    if (closePopups) {
        CloseAllPopupsNow();
        return;
    }
    if (softKey >= 0) {
        PressSoftKeyNow(softKey);
        return;
    }
    if (!target) return;
    const LPARAM pos = MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy));
    PostMessage(target, WM_LBUTTONDOWN, 1, pos);
    PostMessage(target, WM_LBUTTONUP, 0, pos);
}

void Handle(const InputEvent& e)
{
    switch (e.kind) {
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp: {
        // The soft key acts on the press and its release is swallowed, so one stroke acts once and
        // neither half reaches a window.
        if (e.value == VK_F1 || e.value == VK_F2) {
            if (e.kind == InputEvent::Kind::KeyDown) PressSoftKeyNow(e.value == VK_F1 ? 0 : 1);
            return;
        }
        HWND target;
        {
            std::lock_guard<std::mutex> guard(Ui().lock);
            target = KeyTargetLocked();
        }
        if (!target) return;
        if (e.kind == InputEvent::Kind::KeyDown)
            PostMessage(target, WM_KEYDOWN, e.value, 1);
        else
            PostMessage(target, WM_KEYUP, e.value, static_cast<LPARAM>(0xC0000001u));
        return;
    }
    // Characters are events of their own: a KeyDown produces no WM_CHAR here, so text has to be
    // queued as Char.
    case InputEvent::Kind::Char: {
        HWND target;
        {
            std::lock_guard<std::mutex> guard(Ui().lock);
            target = KeyTargetLocked();
        }
        if (target) PostMessage(target, WM_CHAR, e.value, 1);
        return;
    }
    case InputEvent::Kind::SoftKey: PressSoftKeyNow(static_cast<int>(e.value)); return;
    case InputEvent::Kind::Choose: ChooseMenuItemNow(e.value); return;
    case InputEvent::Kind::Tap: DoTap(e.x, e.y); return;
    case InputEvent::Kind::Call:
        if (e.fn) e.fn();
        return;
    }
}

}  // namespace

void PushInput(InputEvent event)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    // Call events keep window 0, so they run even when the window that was topmost at queuing has
    // gone.
    if (event.kind != InputEvent::Kind::Call) {
        Window* top = TopmostLocked();
        event.window = top ? top->id : 0;
    }
    {
        std::lock_guard<std::mutex> input(g_InputLock);
        g_Input.push_back(std::move(event));
    }
    // Every thread is woken because the taker is settled only in TakeInput, by whichever window is
    // topmost then.
    WakeAllQueuesLocked();
}

// The locks are taken in turn, not together, so the answer can be out of date on return; TakeInput
// checks both conditions again.
bool InputWaitingFor(const ThreadQueue& q)
{
    {
        std::lock_guard<std::mutex> guard(g_InputLock);
        if (g_Input.empty()) return false;
    }
    std::lock_guard<std::mutex> guard(Ui().lock);
    return MayTakeLocked(q);
}

// True means an event left the queue, even if it was dropped unhandled, so a caller that repeats
// until false does not stop at a dropped one.
bool TakeInput(ThreadQueue& q)
{
    InputEvent e;
    {
        // Both locks, so two threads cannot each take one event of a sequence.
        std::lock_guard<std::mutex> guard(Ui().lock);
        std::lock_guard<std::mutex> input(g_InputLock);
        if (g_Input.empty() || !MayTakeLocked(q)) return false;
        e = std::move(g_Input.front());
        g_Input.pop_front();
        // Only a window that no longer exists drops the event. If it is merely covered, the event
        // goes to whatever is topmost now.
        if (e.window && !FindWindowLocked(e.window)) return true;  // its window has gone
    }
    // Runs with both locks released, since handling takes Ui().lock itself and a queued function
    // may push more input.
    Handle(e);
    return true;
}

}  // namespace plat::detail

namespace plat::headless {

using detail::InputEvent;
using detail::PushInput;

void Tap(int x, int y)
{
    InputEvent e;
    e.kind = InputEvent::Kind::Tap;
    e.x = x;
    e.y = y;
    PushInput(std::move(e));
}

void KeyDown(UINT vk)
{
    InputEvent e;
    e.kind = InputEvent::Kind::KeyDown;
    e.value = vk;
    PushInput(std::move(e));
}

void KeyUp(UINT vk)
{
    InputEvent e;
    e.kind = InputEvent::Kind::KeyUp;
    e.value = vk;
    PushInput(std::move(e));
}

void Key(UINT vk)
{
    KeyDown(vk);
    KeyUp(vk);
}

void PressSoftKey(int index)
{
    InputEvent e;
    e.kind = InputEvent::Kind::SoftKey;
    e.value = static_cast<UINT>(index);
    PushInput(std::move(e));
}

void ChooseMenuItem(UINT id)
{
    InputEvent e;
    e.kind = InputEvent::Kind::Choose;
    e.value = id;
    PushInput(std::move(e));
}

// Queues one event per UTF-16 unit, so a character outside the basic plane arrives as two WM_CHAR
// messages.
void TypeText(std::u16string_view text)
{
    for (char16_t c : text) {
        InputEvent e;
        e.kind = InputEvent::Kind::Char;
        e.value = c;
        PushInput(std::move(e));
    }
}

// The function keeps its place among the other events and runs on the thread that takes it.
void Call(std::function<void()> fn)
{
    InputEvent e;
    e.kind = InputEvent::Kind::Call;
    e.fn = std::move(fn);
    PushInput(std::move(e));
}

// An event is removed before it is handled, so 0 does not mean that the last one has finished.
std::size_t PendingInput()
{
    std::lock_guard<std::mutex> guard(detail::g_InputLock);
    return detail::g_Input.size();
}

void ClearInput()
{
    // Declared before the guard, so the dropped events and their functions are destroyed after the
    // lock is released.
    std::deque<InputEvent> dropped;
    std::lock_guard<std::mutex> guard(detail::g_InputLock);
    dropped.swap(detail::g_Input);
}

}  // namespace plat::headless

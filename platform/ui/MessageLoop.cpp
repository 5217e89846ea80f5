// Per-thread queues, posted and sent messages, timers and the loops that run them.
#include <algorithm>
#include <chrono>

#include "platform/kernel/Clock.h"
#include "platform/ui/Input.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

namespace {

// Carries messages from any thread to the thread that owns the target window. PostMessage and
// SendMessage find the window's queue under the UI lock and add to it under the queue's own lock;
// NextMessage takes work out in a fixed order: sent calls, posted messages, quit, timers, paints,
// input. The public loops, the modal loop and the test pumps all draw from NextMessage, and window
// procedures are reached through CallWindowProcNow. Code here that holds both locks takes the UI
// lock first, and it releases both before running a procedure or a timer callback.
std::atomic<int> g_nLoopDeadlineMs{0};
// Stays true after a modal loop runs out of time until SetLoopDeadline clears it.
std::atomic<bool> g_bDeadlineHit{false};

// Keeps the calling thread's queue alive for the thread's life and closes it at the end, so
// callers still waiting on it are released.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue) return;
        std::deque<std::shared_ptr<SentCall>> pending;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            // SendMessage tests this flag under the same lock before it queues, so a call is
            // either in the list swapped out below or refused; no sender is left waiting.
            queue->closed = true;
            pending.swap(queue->sent);
        }
        for (auto& call : pending) call->Complete(0);
    }
};

thread_local QueueHolder t_Queue;

bool Matches(const MSG& m, HWND filter, UINT minFilter, UINT maxFilter)
{
    if (filter && m.hwnd != filter) return false;
    // Two zeros mean no range. Otherwise both ends are included: 0x0100 to 0x0102 accepts
    // WM_KEYDOWN, WM_KEYUP and WM_CHAR.
    if (minFilter == 0 && maxFilter == 0) return true;
    return m.message >= minFilter && m.message <= maxFilter;
}

}  // namespace

// The steady clock does not jump when the system time is set, so deadlines and timers built on it
// hold. Only differences between two values mean anything.
std::uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The first completion wins; a later one leaves the result the sender may already have read.
void SentCall::Complete(LRESULT value)
{
    std::lock_guard<std::mutex> guard(lock);
    if (done) return;
    result = value;
    done = true;
    cv.notify_all();
}

// NextMessage holds this lock from its last check until it sleeps, so a wake cannot slip in
// between the two.
void ThreadQueue::Wake()
{
    std::lock_guard<std::mutex> guard(lock);
    cv.notify_all();
}

ThreadQueue::~ThreadQueue()
{
    for (auto& call : sent) call->Complete(0);
}

// Creates the queue on a thread's first call and registers it, dropping entries of dead queues on
// the way. That first call takes the UI lock, so the caller must not hold it.
std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_Queue.queue) {
        auto q = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> guard(Ui().lock);
        auto& list = Ui().queues;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const std::weak_ptr<ThreadQueue>& w) { return w.expired(); }),
                   list.end());
        list.push_back(q);
        t_Queue.queue = q;
    }
    return t_Queue.queue;
}

bool IsCurrentThread(const ThreadQueue& q) { return q.thread == std::this_thread::get_id(); }

void WakeAllQueuesLocked()
{
    for (auto& weak : Ui().queues) {
        if (auto q = weak.lock()) q->Wake();
    }
}

LRESULT CallWindowProcNow(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kMsgDestroyWindow) return DestroyWindow(h);
    WNDPROC proc;
    {
        LockedWindow w(h.id);
        if (!w || !w->proc) return 0;
        proc = w->proc;
    }
    return proc(h, msg, wParam, lParam);
}

namespace {

// Runs the calls other threads sent to this one; 1 when there was any.
bool RunSentCalls(ThreadQueue& q)
{
    bool any = false;
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.sent.empty()) return any;
            call = q.sent.front();
            // Removed before it runs, so a nested loop inside the procedure cannot run the same
            // call twice.
            q.sent.pop_front();
        }
        any = true;
        const MSG& m = call->msg;
        call->Complete(CallWindowProcNow(m.hwnd, m.message, m.wParam, m.lParam));
    }
}

// Fires due timers: callbacks run here, the others give a WM_TIMER in out.
bool RunTimers(ThreadQueue& q, MSG* out, bool* gotMessage)
{
    const std::uint64_t now = NowMs();
    Timer fired;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        auto it = std::find_if(q.timers.begin(), q.timers.end(),
                               [now](const Timer& t) { return t.dueMs <= now; });
        if (it == q.timers.end()) return false;
        // Missed ticks are skipped rather than made up: due at 100 with a period of 10 and now
        // 150, the next is 151, not 110.
        it->dueMs = std::max(it->dueMs + it->elapseMs, now + 1);
        // A copy, because the callback runs unlocked and may restart or kill this very timer.
        fired = *it;
    }
    if (fired.proc) {
        fired.proc(HWND(fired.hwnd), WM_TIMER, fired.id, plat::GetTickCount());
        return true;
    }
    out->hwnd = HWND(fired.hwnd);
    out->message = WM_TIMER;
    out->wParam = fired.id;
    out->lParam = 0;
    out->time = plat::GetTickCount();
    *gotMessage = true;
    return true;
}

// Takes window ids off the paint list until one still exists and is still invalid; stale ids are
// dropped for good.
bool TakePaint(ThreadQueue& q, MSG* out)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    std::uint32_t id = 0;
    {
        std::lock_guard<std::mutex> qguard(q.lock);
        while (!q.paints.empty()) {
            std::uint32_t candidate = q.paints.front();
            q.paints.erase(q.paints.begin());
            Window* w = FindWindowLocked(candidate);
            if (w && w->invalid) {
                id = candidate;
                break;
            }
        }
    }
    if (!id) return false;
    *out = MSG{};
    out->hwnd = HWND(id);
    out->message = WM_PAINT;
    out->time = plat::GetTickCount();
    return true;
}

std::uint64_t NextTimerDue(ThreadQueue& q)
{
    std::lock_guard<std::mutex> guard(q.lock);
    std::uint64_t due = UINT64_MAX;
    for (const Timer& t : q.timers) due = std::min(due, t.dueMs);
    return due;
}

}  // namespace

// Returns true with a message in out, or false when waitMs has passed with nothing to deliver. A
// wait of 0 or less still makes at least one full pass. It must run on the thread that owns q,
// since it runs procedures and callbacks.
bool NextMessage(ThreadQueue& q, MSG* out, int waitMs)
{
    const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(std::max(waitMs, 0));
    for (;;) {
        RunSentCalls(q);
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (!q.posted.empty()) {
                *out = q.posted.front();
                q.posted.pop_front();
                return true;
            }
            // Quit is looked at only once the posted messages are gone, and taking it clears the
            // flag, so it is delivered once per PostQuitMessage.
            if (q.quit) {
                *out = MSG{};
                out->message = WM_QUIT;
                out->wParam = static_cast<WPARAM>(q.quitCode);
                q.quit = false;
                return true;
            }
        }
        bool gotMessage = false;
        if (RunTimers(q, out, &gotMessage)) {
            if (gotMessage) return true;
            // A callback has run but there is no message to return; starting over lets whatever it
            // sent or posted go first.
            continue;
        }
        if (TakePaint(q, out)) return true;
        if (TakeInput(q)) continue;

        const std::uint64_t now = NowMs();
        if (now >= deadline) return false;
        std::uint64_t wakeAt = std::min(deadline, NextTimerDue(q));
        // Input may become ours without a notification reaching us (another thread's window
        // closing), so never sleep long.
        wakeAt = std::min(wakeAt, now + 20);
        std::unique_lock<std::mutex> guard(q.lock);
        // Checked again under the lock that the wait releases: work queued since the checks above
        // has already sent its notification and would otherwise be slept past.
        if (!q.posted.empty() || !q.sent.empty() || q.quit || !q.paints.empty()) continue;
        q.cv.wait_for(guard, std::chrono::milliseconds(wakeAt > now ? wakeAt - now : 0));
    }
}

// The dialog code sees each message first and may consume it; only the rest is translated and
// dispatched.
void HandleLoopMessage(const MSG& msg)
{
    if (DialogPreTranslate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
}

// Returns false only when the deadline passes; done() and WM_QUIT both give true. The limit is
// read once, so a later SetLoopDeadline does not affect a loop already running.
bool RunModalLoop(const std::function<bool()>& done)
{
    auto q = CurrentQueue();
    const int limit = g_nLoopDeadlineMs.load();
    const std::uint64_t deadline = limit > 0 ? NowMs() + static_cast<std::uint64_t>(limit) : 0;
    while (!done()) {
        // Bounds each wait so that done() is asked again about every 50 ms even when no message
        // comes.
        int wait = 50;
        if (deadline) {
            const std::uint64_t now = NowMs();
            if (now >= deadline) {
                g_bDeadlineHit = true;
                return false;
            }
            wait = static_cast<int>(std::min<std::uint64_t>(deadline - now, 50));
        }
        MSG msg;
        if (!NextMessage(*q, &msg, wait)) continue;
        if (msg.message == WM_QUIT) {
            // NextMessage has cleared the quit flag, so it is set again for the loop outside this
            // one to end as well.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        HandleLoopMessage(msg);
    }
    return true;
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> q;
    {
        LockedWindow w(hWnd.id);
        if (!w || w->destroying) return 0;
        q = w->queue;
    }
    MSG m;
    m.hwnd = hWnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = plat::GetTickCount();
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->closed) return 0;
    q->posted.push_back(m);
    q->cv.notify_all();
    return 1;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> q;
    {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        q = w->queue;
    }
    if (IsCurrentThread(*q)) return CallWindowProcNow(hWnd, msg, wParam, lParam);

    auto call = std::make_shared<SentCall>();
    call->msg.hwnd = hWnd;
    call->msg.message = msg;
    call->msg.wParam = wParam;
    call->msg.lParam = lParam;
    call->msg.time = plat::GetTickCount();
    {
        // Queued under the window lock: a window destroyed since the look-up above has had its
        // pending calls completed already, and a call queued after that would wait forever.
        std::lock_guard<std::mutex> windows(Ui().lock);
        if (!FindWindowLocked(hWnd.id)) return 0;
        std::lock_guard<std::mutex> guard(q->lock);
        if (q->closed) return 0;
        q->sent.push_back(call);
        q->cv.notify_all();
    }
    q.reset();
    // While blocked, calls sent to this thread still run, so two threads sending to each
    // other cannot lock up.
    std::shared_ptr<ThreadQueue> own = t_Queue.queue;
    std::unique_lock<std::mutex> guard(call->lock);
    while (!call->done) {
        if (!own) {
            call->cv.wait(guard);
            continue;
        }
        call->cv.wait_for(guard, std::chrono::milliseconds(10));
        if (call->done) break;
        guard.unlock();
        RunSentCalls(*own);
        guard.lock();
    }
    return call->result;
}

// Sets a flag instead of queueing a message, so messages posted before or after it still come
// first; a second call before it is taken replaces the exit code.
void PostQuitMessage(int exitCode)
{
    auto q = CurrentQueue();
    std::lock_guard<std::mutex> guard(q->lock);
    q->quit = true;
    q->quitCode = exitCode;
    q->cv.notify_all();
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT)
{
    if (!msg) return -1;
    auto q = CurrentQueue();
    // Each round waits up to a second, and an empty round just starts another, so this returns
    // only with a message.
    while (!NextMessage(*q, msg, 1000)) {
    }
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessage(MSG* msg, HWND filter, UINT minFilter, UINT maxFilter, UINT removeFlags)
{
    if (!msg) return 0;
    auto q = CurrentQueue();
    // This path looks through posted messages only, after running sent calls; timers, paints, quit
    // and input are left alone.
    if (filter || minFilter || maxFilter || !(removeFlags & PM_REMOVE)) {
        RunSentCalls(*q);
        std::lock_guard<std::mutex> guard(q->lock);
        auto it = std::find_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) {
            return Matches(m, filter, minFilter, maxFilter);
        });
        if (it == q->posted.end()) return 0;
        *msg = *it;
        if (removeFlags & PM_REMOVE) q->posted.erase(it);
        return 1;
    }
    return NextMessage(*q, msg, 0) ? 1 : 0;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN) return 0;
    const UINT vk = static_cast<UINT>(msg->wParam);
    char16_t ch = 0;
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN ||
        vk == VK_ESCAPE) {
        // For these keys the key code equals the character, such as 0x0D for Enter. The WM_CHAR
        // goes to the end of the posted queue, behind messages already there.
        ch = static_cast<char16_t>(vk);
    }
    if (!ch) return 0;
    return PostMessage(msg->hwnd, WM_CHAR, ch, 1);
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg || !msg->hwnd) return 0;
    return CallWindowProcNow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    std::shared_ptr<ThreadQueue> q;
    if (hWnd) {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    Timer t;
    t.hwnd = hWnd.id;
    t.id = id;
    t.elapseMs = std::max<UINT>(elapseMs, 1);
    t.dueMs = NowMs() + t.elapseMs;
    t.proc = std::move(proc);
    std::lock_guard<std::mutex> guard(q->lock);
    if (!hWnd && id == 0) {
        // A thread timer without an id gets a fresh one.
        UINT_PTR next = 1;
        for (const Timer& other : q->timers) next = std::max(next, other.id + 1);
        t.id = next;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& other) {
        return other.hwnd == t.hwnd && other.id == t.id;
    });
    const UINT_PTR result = t.id ? t.id : 1;
    if (it != q->timers.end())
        *it = std::move(t);
    else
        q->timers.push_back(std::move(t));
    q->cv.notify_all();
    return result;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id)
{
    std::shared_ptr<ThreadQueue> q;
    if (hWnd) {
        LockedWindow w(hWnd.id);
        if (!w) return 0;
        q = w->queue;
    } else {
        q = CurrentQueue();
    }
    std::lock_guard<std::mutex> guard(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd.id && t.id == id; });
    if (it == q->timers.end()) return 0;
    q->timers.erase(it);
    return 1;
}

}  // namespace plat

namespace plat::headless {

using namespace plat::detail;

// The time is checked after each handled message, so even a timeout of 0 handles one. Timers not
// yet due do not count as work.
bool RunUntilIdle(int timeoutMs)
{
    auto q = CurrentQueue();
    const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        MSG msg;
        if (!NextMessage(*q, &msg, 0)) return true;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        HandleLoopMessage(msg);
        if (NowMs() >= deadline) return false;
    }
}

// done() is asked before the clock, so a condition met by the last message counts even if the time
// has run out. On WM_QUIT the quit is set again and done() decides the result.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto q = CurrentQueue();
    const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    while (!done()) {
        const std::uint64_t now = NowMs();
        if (now >= deadline) return false;
        MSG msg;
        const int wait = static_cast<int>(std::min<std::uint64_t>(deadline - now, 10));
        if (!NextMessage(*q, &msg, wait)) continue;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return done();
        }
        HandleLoopMessage(msg);
    }
    return true;
}

void SetLoopDeadline(int ms)
{
    g_nLoopDeadlineMs = ms;
    g_bDeadlineHit = false;
}

bool DeadlineHit() { return g_bDeadlineHit.load(); }

}  // namespace plat::headless

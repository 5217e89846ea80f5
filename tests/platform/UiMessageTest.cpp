/*
 * Exercises the window layer's messages: sends and posts within and across threads, timers,
 * quitting, keys and painting. The test thread creates the windows and so owns them, and their
 * procedures record what arrives in the test's local variables. Queued work reaches a window only
 * while that thread pumps, through the headless helpers or a message loop of its own, so the order
 * of pumping, closing and joining matters in each test.
 */
#include <atomic>
#include <thread>

#include "UiTestSupport.h"
#include "platform/kernel/Thread.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace plat;
using uitest::UiTest;

// Taken from the private range at WM_USER, so messages that windows get by themselves are not
// mistaken for it.
constexpr UINT WM_TEST_SUM = WM_USER + 1;

class UiMessageTest : public UiTest {};

TEST_F(UiMessageTest, SendFromWorkerBlocksUntilOwnerHandledAndReturnsResult)
{
    std::atomic<bool> handled{false};
    // Needs no atomic, since the handler should run on the same thread that reads it later.
    std::thread::id handledOn;
    const HWND h = Track(uitest::MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // A result of 0 makes the wrapper in MakeWindow go on to DefWindowProc, so other messages
        // keep their default handling.
        if (m != WM_TEST_SUM) return 0;
        handledOn = std::this_thread::get_id();
        handled = true;
        return static_cast<LRESULT>(w) + l;
    }));
    ASSERT_TRUE(h);

    std::atomic<LRESULT> result{0};
    std::atomic<bool> returned{false};
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        result = SendMessage(h, WM_TEST_SUM, 40, 2);
        returned = true;
        return 0u;
    }));
    // The owner has not pumped yet, so the sender must still be waiting.
    Sleep(100);
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(handled.load());

    // Pumping must come before Join: the worker waits for this thread to handle the message, so
    // joining first would block both. The handler then returns 40 + 2 = 42.
    EXPECT_TRUE(headless::RunUntil([&] { return returned.load(); }, 2000));
    worker.Join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(UiMessageTest, SendOnOwnerThreadCallsDirectly)
{
    const HWND h = Track(uitest::MakeWindow([](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        return m == WM_TEST_SUM ? static_cast<LRESULT>(w) * 2 : 0;
    }));
    // Nothing pumps here, so a send that queued its message and waited would never return.
    EXPECT_EQ(SendMessage(h, WM_TEST_SUM, 21, 0), 42);
}

TEST_F(UiMessageTest, MessagesToClosedWindowAreDropped)
{
    int seen = 0;
    // Not tracked, because the test closes this window itself.
    const HWND h = uitest::MakeWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_TEST_SUM) ++seen;
        return 0;
    });
    ASSERT_TRUE(PostMessage(h, WM_TEST_SUM, 0, 0));
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    // Queued before the close, posted after it, sent after it: none reaches anything.
    EXPECT_FALSE(PostMessage(h, WM_TEST_SUM, 0, 0));
    EXPECT_EQ(SendMessage(h, WM_TEST_SUM, 0, 0), 0);
    // Pumping until idle gives a message that wrongly survived the chance to be counted.
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    EXPECT_EQ(seen, 0);
    // A fresh window never takes the old handle.
    const HWND other = Track(uitest::MakeWindow(nullptr));
    // A reused handle would let late messages for the closed window reach the new one.
    EXPECT_NE(other, h);
}

TEST_F(UiMessageTest, WorkerBlockedInSendIsReleasedWhenWindowCloses)
{
    const HWND h = uitest::MakeWindow(nullptr);
    std::atomic<bool> returned{false};
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        (void)SendMessage(h, WM_TEST_SUM, 0, 0);
        returned = true;
        return 0u;
    }));
    // Gives the worker time to enter SendMessage. This thread does not pump before or after the
    // close, so closing the window has to release the sender.
    Sleep(50);
    DestroyWindow(h);
    EXPECT_TRUE(orvela::test::Ended(worker, 2000));
    worker.Join();
    EXPECT_TRUE(returned.load());
}

TEST_F(UiMessageTest, TimerCallbackRunsOnOwnerThreadEvenWhenSetFromWorker)
{
    const HWND h = Track(uitest::MakeWindow(nullptr));
    std::atomic<int> ticks{0};
    std::atomic<bool> wrongThread{false};
    const auto owner = std::this_thread::get_id();
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        return SetTimer(h, 7, 20,
                        [&](HWND hw, UINT msg, UINT_PTR id, DWORD) {
                            if (std::this_thread::get_id() != owner || hw != h || msg != WM_TIMER ||
                                id != 7)
                                wrongThread = true;
                            ++ticks;
                        }) == 7
                   ? 0u
                   : 1u;
    }));
    // The worker has ended before the first tick is awaited, so the timer must outlive the thread
    // that set it.
    worker.Join();
    EXPECT_TRUE(headless::RunUntil([&] { return ticks.load() >= 3; }, 2000));
    EXPECT_FALSE(wrongThread.load());
    EXPECT_TRUE(KillTimer(h, 7));
    // The condition below is never true, so the loop pumps for its whole time and a timer still
    // alive would raise the count.
    const int stopped = ticks.load();
    (void)headless::RunUntil([] { return false; }, 100);
    EXPECT_EQ(ticks.load(), stopped);
    EXPECT_FALSE(KillTimer(h, 7));
}

TEST_F(UiMessageTest, TimerWithoutCallbackPostsWmTimer)
{
    int timers = 0;
    const HWND h = Track(uitest::MakeWindow([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        // Without a callback the timer's id arrives in wParam.
        if (m == WM_TIMER && w == 3) ++timers;
        return 0;
    }));
    ASSERT_EQ(SetTimer(h, 3, 10, nullptr), 3u);
    EXPECT_TRUE(headless::RunUntil([&] { return timers >= 2; }, 2000));
    KillTimer(h, 3);
}

TEST_F(UiMessageTest, QuitEndsGetMessageWithItsCode)
{
    const HWND h = Track(uitest::MakeWindow(nullptr));
    PostMessage(h, WM_TEST_SUM, 0, 0);
    PostQuitMessage(5);
    MSG msg;
    // The message posted before the quit is still delivered first; only then does GetMessage
    // return 0, with the quit code in wParam.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TEST_SUM);
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(UiMessageTest, KeysGoToFocusedWindowAndPaintFollowsInvalidate)
{
    std::vector<UINT> keys;
    int paints = 0;
    const HWND h = Track(uitest::MakeWindow([&](HWND hw, UINT m, WPARAM w, LPARAM) -> LRESULT {
        // Packs the message and its key or character into one number, the latter in the low eight
        // bits, so a single list also records their order.
        if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR)
            keys.push_back(m << 8 | static_cast<UINT>(w));
        if (m == WM_PAINT) {
            ++paints;
            PAINTSTRUCT ps;
            BeginPaint(hw, &ps);
            EndPaint(hw, &ps);
            return 1;
        }
        return 0;
    }));
    SetFocus(h);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    // Forgets the paints from creation and focus, so that the final count covers only the two
    // invalidations.
    paints = 0;
    headless::Key('5');
    headless::TypeText(u"a.");
    MSG msg;
    // The second condition keeps the loop going while scripted input has yet to become messages.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) || headless::PendingInput()) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // A key gives down, character and up, the character coming from TranslateMessage; typed text
    // arrives as characters alone.
    const std::vector<UINT> expected = {WM_KEYDOWN << 8 | '5', WM_CHAR << 8 | '5',
                                        WM_KEYUP << 8 | '5', WM_CHAR << 8 | 'a',
                                        WM_CHAR << 8 | '.'};
    EXPECT_EQ(keys, expected);
    InvalidateRect(h, nullptr, 1);
    // Both calls come before the next pumping, so they must merge into a single paint.
    InvalidateRect(h, nullptr, 1);
    EXPECT_TRUE(headless::RunUntilIdle(1000));
    EXPECT_EQ(paints, 1);
}

}  // namespace

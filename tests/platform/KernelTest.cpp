/*
 * Exercises the kernel layer: the tick counter, date conversion, threads, named mutexes and the
 * scaling of waits. Tests that measure real durations hold a RealTime object for their whole body,
 * while the scaling test sets its own divisors. Threads and the test body pass state through
 * atomics, and a Join comes before results that a finished thread must have written are read.
 */
#include "platform/kernel/Kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tests/support/TimeScale.h"

namespace {

using plat::NamedMutex;
using plat::SystemTime;
using plat::WaitResult;

TEST(KernelTest, TickDifferenceSurvivesTheWrap)
{
    const orvela::test::RealTime realTime;
    // Put the counter 20 ms before the wrap, then sleep across it.
    const uint32_t now = plat::GetTickCount();
    // Adding this offset to the current count gives 0xFFFFFFEB whatever the count is, since
    // unsigned arithmetic wraps.
    plat::SetTickCountOffset(0xFFFFFFFFu - 20u - now);
    const uint32_t before = plat::GetTickCount();
    plat::Sleep(60);
    const uint32_t after = plat::GetTickCount();
    // Put back before the checks, so that later tests see the normal counter even if one fails.
    plat::SetTickCountOffset(0);

    EXPECT_LT(after, before) << "the counter should have wrapped";
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFEB to 39 gives 60.
    const uint32_t elapsed = after - before;
    EXPECT_GE(elapsed, 60u);
    EXPECT_LT(elapsed, 5000u);
}

struct FileTimeCase {
    // The third field is the day of the week. It is 0 in the input, and the conversion back has to
    // work out the real one, listed separately.
    SystemTime st;
    uint64_t fileTime;
    uint16_t dayOfWeek;
};

TEST(KernelTest, FileTimeIsExactForKnownDates)
{
    // File time counts 100 nanosecond steps from the start of 1601, so one millisecond is 10,000.
    // Weekdays count from Sunday as 0, which makes the first date, a Monday, 1.
    const FileTimeCase cases[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, 0, 1},
        {{1601, 1, 0, 1, 0, 0, 0, 1}, 10'000, 1},
        {{1970, 1, 0, 1, 0, 0, 0, 0}, 116'444'736'000'000'000ull, 4},
        {{2006, 12, 0, 7, 14, 5, 9, 0}, 128'099'739'090'000'000ull, 4},
        {{2000, 2, 0, 29, 23, 59, 59, 999}, 125'963'423'999'990'000ull, 2},
        {{2026, 12, 0, 17, 9, 35, 4, 123}, 134'419'737'041'230'000ull, 4},
    };
    for (const auto& c : cases) {
        // Not 0, because the first case expects 0 and would otherwise pass without a write.
        uint64_t ft = 1;
        ASSERT_TRUE(plat::SystemTimeToFileTime(c.st, ft)) << c.st.wYear;
        EXPECT_EQ(ft, c.fileTime) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;

        SystemTime back{};
        ASSERT_TRUE(plat::FileTimeToSystemTime(ft, back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    }
}

TEST(KernelTest, FileTimeRefusesFieldsOutOfRange)
{
    const SystemTime bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0},   // before the epoch
        {2006, 13, 0, 1, 0, 0, 0, 0},    // month 13
        {2006, 0, 0, 1, 0, 0, 0, 0},     // month 0
        {1900, 2, 0, 29, 0, 0, 0, 0},    // 1900 is no leap year
        {2006, 4, 0, 31, 0, 0, 0, 0},    // April has 30 days
        {2006, 1, 0, 0, 0, 0, 0, 0},     // day 0
        {2006, 1, 0, 1, 24, 0, 0, 0},    // hour 24
        {2006, 1, 0, 1, 0, 60, 0, 0},    // minute 60
        {2006, 1, 0, 1, 0, 0, 60, 0},    // second 60
        {2006, 1, 0, 1, 0, 0, 0, 1000},  // millisecond 1000
    };
    for (const auto& st : bad) {
        uint64_t ft = 0;
        EXPECT_FALSE(plat::SystemTimeToFileTime(st, ft))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
            << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds;
    }
}

TEST(KernelTest, LocalTimeFieldsConvert)
{
    SystemTime st{};
    plat::GetLocalTime(st);
    uint64_t ft = 0;
    EXPECT_TRUE(plat::SystemTimeToFileTime(st, ft));
    EXPECT_GE(st.wYear, 2020);
}

TEST(KernelTest, ThreadRunsOnlyAfterResumeAndReportsExitCode)
{
    const orvela::test::RealTime realTime;
    std::atomic<int> runs{0};
    plat::Thread t;
    // Create leaves the thread suspended until Resume, unlike Start, which the other tests use to
    // run one at once.
    ASSERT_TRUE(t.Create([&] {
        ++runs;
        return 42u;
    }));
    // A false result means the thread had not ended within the time, here because it was never let
    // run.
    EXPECT_FALSE(t.Wait(30));
    uint32_t code = 0;
    ASSERT_TRUE(t.GetExitCode(code));
    EXPECT_EQ(code, plat::kStillActive);
    EXPECT_EQ(runs.load(), 0);

    t.Resume();
    ASSERT_TRUE(t.Wait(5000));
    ASSERT_TRUE(t.GetExitCode(code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(runs.load(), 1);
    t.Join();
    EXPECT_FALSE(t.IsValid());
}

TEST(KernelTest, ThreadNeverResumedEndsWithoutRunning)
{
    // Declared outside the block so that it outlives the thread object, whose destructor has to
    // finish without running the body.
    std::atomic<int> runs{0};
    {
        plat::Thread t;
        ASSERT_TRUE(t.Create([&] {
            ++runs;
            return 0u;
        }));
        EXPECT_FALSE(t.Create([] { return 0u; })) << "one thread per owner";
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(KernelTest, NamedMutexWaitTimesOutWhileAnotherThreadHoldsIt)
{
    const orvela::test::RealTime realTime;
    NamedMutex mine;
    ASSERT_TRUE(mine.Create(u"KernelTestTimeout"));
    EXPECT_FALSE(mine.AlreadyExisted());

    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    plat::Thread holder;
    ASSERT_TRUE(holder.Start([&] {
        // The thread opens its own handle. The shared name is what ties it to the mutex outside.
        NamedMutex theirs;
        if (!theirs.Create(u"KernelTestTimeout") || !theirs.AlreadyExisted()) return 1u;
        if (theirs.Wait() != WaitResult::Signaled) return 2u;
        held = true;
        while (!letGo) plat::Sleep(1);
        return theirs.Release() ? 0u : 3u;
    }));
    while (!held) plat::Sleep(1);

    const uint32_t start = plat::GetTickCount();
    EXPECT_EQ(mine.Wait(50), WaitResult::TimedOut);
    const uint32_t waited = plat::GetTickCount() - start;
    // 49 rather than 50 leaves room for one tick of rounding between the two clock readings.
    EXPECT_GE(waited, 49u);
    EXPECT_LT(waited, 2000u);
    EXPECT_FALSE(mine.Release()) << "a thread that does not own it cannot release it";

    // The holder releases only after seeing this flag, so the wait below succeeds by handover and
    // not by a timeout.
    letGo = true;
    EXPECT_EQ(mine.Wait(5000), WaitResult::Signaled);
    EXPECT_TRUE(mine.Release());
    holder.Join();
}

TEST(KernelTest, NamedMutexIsRecursiveAndNamesComeFree)
{
    NamedMutex a;
    ASSERT_TRUE(a.Create(u"KernelTestRecursive"));
    NamedMutex b;
    ASSERT_TRUE(b.Create(u"KernelTestRecursive"));
    EXPECT_TRUE(b.AlreadyExisted());

    // Two waits through two handles, two releases: then another thread gets it at once.
    ASSERT_EQ(a.Wait(0), WaitResult::Signaled);
    ASSERT_EQ(b.Wait(0), WaitResult::Signaled);
    EXPECT_TRUE(a.Release());

    // Tries the mutex on a new thread, because the owning thread would simply get it again. It
    // does not wait, and releases what it gets, so the helper leaves the mutex as it found it.
    auto otherThreadGets = [] {
        std::atomic<int> result{-1};
        plat::Thread t;
        if (!t.Start([&] {
                NamedMutex c;
                if (!c.Create(u"KernelTestRecursive")) return 0u;
                result = c.Wait(0) == WaitResult::Signaled ? 1 : 0;
                if (result == 1) (void)c.Release();
                return 0u;
            }))
            return false;
        t.Join();
        return result == 1;
    };
    EXPECT_FALSE(otherThreadGets()) << "still held once";
    // The second release matches the wait made through b. Ownership is counted per thread across
    // both handles, so the mutex comes free only now.
    EXPECT_TRUE(b.Release());
    EXPECT_FALSE(b.Release()) << "released more often than taken";
    EXPECT_TRUE(otherThreadGets());

    // Once every handle is closed, the name is new again.
    a.Close();
    b.Close();
    EXPECT_EQ(a.Wait(0), WaitResult::Failed);
    NamedMutex again;
    ASSERT_TRUE(again.Create(u"KernelTestRecursive"));
    EXPECT_FALSE(again.AlreadyExisted());
}

// Under the test time scale a sleep and the timed waits of a thread and of a mutex last that
// fraction of what they ask; a nonzero wait never becomes no wait, and no limit stays no limit.
TEST(KernelTest, TimeScaleShortensSleepsAndTimedWaits)
{
    // The expected microseconds are ms * 1000 / divisor, rounded up: 1 ms over 7 is 142.86 and
    // becomes 143. Rounding up keeps a short wait from turning into none, while 0 stays 0.
    struct Case {
        uint32_t divisor;
        uint32_t ms;
        uint64_t us;
    } const cases[] = {
        {1, 2000, 2'000'000}, {20, 2000, 100'000}, {20, 1000, 50'000}, {1000, 1, 1},
        {1000, 33, 33},       {7, 1, 143},         {20, 0, 0},
    };
    for (const Case& c : cases) {
        const orvela::test::ScopedTimeScale scale(c.divisor);
        EXPECT_EQ(plat::ScaledWaitUs(c.ms), c.us) << c.ms << " ms / " << c.divisor;
    }

    const orvela::test::ScopedTimeScale scale(1000);
    using Clock = std::chrono::steady_clock;
    // Each asks for 30 s; at a thousandth they end in a few milliseconds, far inside 10 s.
    constexpr auto kSlack = std::chrono::seconds(10);
    auto start = Clock::now();
    plat::Sleep(30000);
    EXPECT_LT(Clock::now() - start, kSlack) << "Sleep";

    plat::Thread blocked;
    std::atomic<bool> letGo{false};
    ASSERT_TRUE(blocked.Start([&] {
        while (!letGo) orvela::test::Pause(1);
        return 0u;
    }));
    start = Clock::now();
    EXPECT_FALSE(blocked.Wait(30000));
    EXPECT_LT(Clock::now() - start, kSlack) << "Thread::Wait";

    NamedMutex held;
    ASSERT_TRUE(held.Create(u"KernelTestScale"));
    std::atomic<int> result{-1};
    plat::Thread other;
    ASSERT_TRUE(held.Wait(0) == WaitResult::Signaled);
    // Waits on a second thread, since this one owns the mutex and would get it at once. The result
    // is 1 only if the wait timed out and did so quickly.
    ASSERT_TRUE(other.Start([&] {
        NamedMutex theirs;
        if (!theirs.Create(u"KernelTestScale")) return 1u;
        const auto t0 = Clock::now();
        result = theirs.Wait(30000) == WaitResult::TimedOut && Clock::now() - t0 < kSlack ? 1 : 0;
        return 0u;
    }));
    other.Join();
    EXPECT_EQ(result.load(), 1) << "NamedMutex::Wait";
    EXPECT_TRUE(held.Release());
    // Lets the first thread leave its loop; the Join below would not return without it.
    letGo = true;
    blocked.Join();
}

TEST(KernelTest, ScopedLockReleasesAtScopeEnd)
{
    NamedMutex m;
    ASSERT_TRUE(m.Create(u""));
    {
        plat::MutexLock lock(m, 0);
        EXPECT_TRUE(lock.Locked());
    }
    // The release fails because this thread no longer owns the mutex, which shows that the lock's
    // destructor gave it back.
    EXPECT_FALSE(m.Release()) << "the lock released it already";
}

}  // namespace

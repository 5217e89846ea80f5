/*
 * Provides a wrapping millisecond tick, sleeps that resume after a signal, and conversion between
 * calendar fields and 64-bit file time. The tick and the sleeps read two process-wide atomics, an
 * offset and a divisor, which their setters may change at any moment. The calendar half keeps no
 * state: both conversions pass through one day count whose years start in March, then rebase it to
 * 1601-01-01. FileTimeToSystemTime undoes SystemTimeToFileTime, except that ticks below a
 * millisecond are dropped.
 */
#include "platform/kernel/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace plat {

namespace {

// Relaxed order is enough for both atomics: each value stands alone and no other data is published
// through it.
std::atomic<uint32_t> g_nTickOffset{0};
std::atomic<uint32_t> g_nTimeScale{1};

constexpr uint64_t kTicksPerMs = 10'000;
constexpr uint64_t kTicksPerSecond = 1000 * kTicksPerMs;
constexpr uint64_t kSecondsPerDay = 86'400;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Indexes the table with m - 1, so the caller must have checked that m is 1..12.
int DaysInMonth(int y, int m)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 0000-03-01 of a proleptic Gregorian date, counting years from March so the leap
// day falls at the end (the well-known days-from-civil algorithm; y >= 1600 here).
constexpr int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = y / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    // (153 * mp + 2) / 5 is the number of days before month mp, counted from March = 0: April
    // gives 155 / 5 = 31, May 308 / 5 = 61.
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// Comes to 584694: January counts as month 10 of year 1600, so 4 eras of 146097 days plus 306.
constexpr int64_t kDay1601 = DaysFromCivil(1601, 1, 1);
static_assert(DaysFromCivil(1970, 1, 1) - kDay1601 == 134774);  // the Unix epoch in file time days

int64_t DaysFrom1601(int y, int m, int d) { return DaysFromCivil(y, m, d) - kDay1601; }

void CivilFromDays(int64_t days, int& y, int& m, int& d)
{
    const int64_t z = days + kDay1601;
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days so that the last day of a cycle stays in its year. Day
    // 1460 gives (1460 - 1) / 365 = 3, not 4, and then doy 365, which is 29 February.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

uint32_t GetTickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
    // The cast and the addition both wrap modulo 2^32: 20 ms with offset 0xFFFFFFF0 reads 4.
    return static_cast<uint32_t>(ms) + g_nTickOffset.load(std::memory_order_relaxed);
}

void SetTickCountOffset(uint32_t offset) { g_nTickOffset.store(offset, std::memory_order_relaxed); }

void SetTimeScale(uint32_t divisor)
{
    // Zero is stored as 1, which keeps the division in ScaledWaitUs defined.
    g_nTimeScale.store(divisor ? divisor : 1, std::memory_order_relaxed);
}

uint32_t TimeScale() { return g_nTimeScale.load(std::memory_order_relaxed); }

uint64_t ScaledWaitUs(uint32_t ms)
{
    // Widened before multiplying, as 32 bits would overflow from 4,294,968 ms on.
    const uint64_t us = uint64_t(ms) * 1000u;
    // Loaded once, so the test and the division use the same divisor. Rounding up makes 1 ms at
    // divisor 3 last 334 us.
    const uint32_t divisor = TimeScale();
    // A wait that asked for time gets some, so a poll loop still yields.
    return divisor == 1 || us == 0 ? us : (us + divisor - 1) / divisor;
}

void Sleep(uint32_t ms)
{
    // Taken before scaling, which would turn the endless wait into a finite one. A signal merely
    // starts another hour.
    if (ms == kInfinite) {
        for (;;) {
            timespec forever{3600, 0};
            nanosleep(&forever, nullptr);
        }
    }
    const uint64_t us = ScaledWaitUs(ms);
    timespec rest{static_cast<time_t>(us / 1'000'000u), static_cast<long>(us % 1'000'000u) * 1000L};
    // On EINTR nanosleep leaves the unslept time in rest, so the loop continues with the remainder
    // instead of starting over.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

void GetLocalTime(SystemTime& st)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    st.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    st.wDay = static_cast<uint16_t>(local.tm_mday);
    st.wHour = static_cast<uint16_t>(local.tm_hour);
    st.wMinute = static_cast<uint16_t>(local.tm_min);
    // A leap second shows as :60; keep the fields valid for the file-time conversion.
    st.wSecond = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1'000'000L);
}

bool SystemTimeToFileTime(const SystemTime& st, uint64_t& fileTime)
{
    const int y = st.wYear;
    const int m = st.wMonth;
    // The month has to be checked before DaysInMonth uses it as an index. A failure leaves
    // fileTime untouched.
    if (y < kMinYear || y > kMaxYear || m < 1 || m > 12) return false;
    if (st.wDay < 1 || st.wDay > DaysInMonth(y, m)) return false;
    if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return false;

    const uint64_t days = static_cast<uint64_t>(DaysFrom1601(y, m, st.wDay));
    const uint64_t seconds =
        days * kSecondsPerDay + st.wHour * 3600u + st.wMinute * 60u + st.wSecond;
    fileTime = seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMs;
    return true;
}

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& st)
{
    const uint64_t totalMs = fileTime / kTicksPerMs;
    const uint64_t days = totalMs / (kSecondsPerDay * 1000);
    const uint64_t msOfDay = totalMs % (kSecondsPerDay * 1000);
    int y = 0, m = 0, d = 0;
    // Years past the forward conversion's limit have no SystemTime form.
    if (days > static_cast<uint64_t>(DaysFrom1601(kMaxYear, 12, 31))) return false;
    CivilFromDays(static_cast<int64_t>(days), y, m, d);

    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(m);
    st.wDay = static_cast<uint16_t>(d);
    st.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<uint16_t>(msOfDay / 3'600'000);
    st.wMinute = static_cast<uint16_t>(msOfDay / 60'000 % 60);
    st.wSecond = static_cast<uint16_t>(msOfDay / 1000 % 60);
    st.wMilliseconds = static_cast<uint16_t>(msOfDay % 1000);
    return true;
}

}  // namespace plat

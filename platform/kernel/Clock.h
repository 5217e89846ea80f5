#pragma once

#include <cstdint>

namespace plat {

// Wait without a limit (mutex waits, thread waits, Sleep).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds since an arbitrary start, 32 bits wide: it wraps after about 49.7 days, so
// callers compare ticks by unsigned difference, never by order.
[[nodiscard]] uint32_t GetTickCount();

// Adds a fixed offset to every later GetTickCount, so a test can stand just before the wrap.
void SetTickCountOffset(uint32_t offset);

// Sleeps at least ms milliseconds (kInfinite: for ever); a signal does not cut it short.
void Sleep(uint32_t ms);

// Tests only, in the manner of the tick-count offset: from now on every Sleep and every timed
// Thread::Wait and NamedMutex::Wait lasts 1/divisor of what it asks (1: real time, the only
// scale the program ever runs at). The tick count, socket deadlines and window timers keep
// real time, so bounds on a peer do not shrink. Test mains set it; the program never does
// (a CTest check fails if a source outside tests/ calls it).
void SetTimeScale(uint32_t divisor);
[[nodiscard]] uint32_t TimeScale();
// How long a wait of ms lasts under the time scale, in microseconds (kInfinite stays kInfinite
// ms and is not passed here).
[[nodiscard]] uint64_t ScaledWaitUs(uint32_t ms);

struct SystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;      // 1..12
    uint16_t wDayOfWeek = 0;  // 0 = Sunday; ignored on input
    uint16_t wDay = 0;        // 1..31
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// The local wall-clock time with milliseconds.
void GetLocalTime(SystemTime& st);

// File time: 100-ns units since 1601-01-01 00:00:00. Exact integer arithmetic; a field out of
// range (month 13, 30 February, year before 1601, ...) makes the conversion fail.
[[nodiscard]] bool SystemTimeToFileTime(const SystemTime& st, uint64_t& fileTime);

// The reverse, day of week included; fails for times the forward conversion could not give.
[[nodiscard]] bool FileTimeToSystemTime(uint64_t fileTime, SystemTime& st);

}  // namespace plat

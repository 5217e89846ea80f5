#pragma once

// The test time scale (plat::SetTimeScale): every test main runs the program's sleeps and timed
// waits faster, so its fixed pauses do not set the pace. What a test waits for itself (a bound on
// something that must happen, a pause that lets another thread get somewhere) is real time,
// through the helpers below; a test that checks real lengths of the program's waits takes
// RealTime for its scope.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Thread.h"

namespace orvela::test {

// Every sleep and timed wait of the program lasts a twentieth: the two seconds of a network
// bring-up pass take a tenth of a second, while the program's own bounds (a second's wait for
// the command mailbox, ten seconds for the playback worker) stay far above what loaded test
// machines take for the work they bound.
inline constexpr uint32_t kTestTimeScale = 20;

// The scale of this run: ORVELA_TEST_TIME_SCALE (1 to 1000; 1 runs the suite in real time),
// else kTestTimeScale. Read by the test mains only; the program knows no such variable.
[[nodiscard]] inline uint32_t TestTimeScale()
{
    const char* text = std::getenv("ORVELA_TEST_TIME_SCALE");
    if (!text || !*text) return kTestTimeScale;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    return *end == '\0' && v >= 1 && v <= 1000 ? uint32_t(v) : kTestTimeScale;
}

// Another scale for a scope, then the one before again.
class ScopedTimeScale {
public:
    explicit ScopedTimeScale(uint32_t divisor) : m_nBefore(plat::TimeScale())
    {
        plat::SetTimeScale(divisor);
    }
    ~ScopedTimeScale() { plat::SetTimeScale(m_nBefore); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    uint32_t m_nBefore;
};

// The program's waits at their real lengths for a scope.
class RealTime : public ScopedTimeScale {
public:
    RealTime() : ScopedTimeScale(1) {}
};

// How long the program's own wait of ms lasts now: for checks that the program waited (at least)
// as long as it should, whatever the scale.
[[nodiscard]] inline std::chrono::microseconds ScaledLength(uint32_t ms)
{
    return std::chrono::microseconds(plat::ScaledWaitUs(ms));
}

// A pause of the test's own, in real time whatever the scale.
inline void Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// True once the thread's procedure has returned, false when ms of real time passed first.
[[nodiscard]] inline bool Ended(const plat::Thread& thread, uint32_t ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!thread.Wait(0)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace orvela::test

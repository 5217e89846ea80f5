#include "ptz/PtzStopSignal.h"

#include <chrono>

#include "platform/kernel/Clock.h"

namespace orvela {

bool PtzStopSignal::StoppedLocked() const
{
    return m_bStopped || (m_pFollow && m_pFollow->IsStopped());
}

bool PtzStopSignal::Wait(uint32_t ms)
{
    using Clock = std::chrono::steady_clock;
    // As long as the program's other timed waits under the time scale.
    const Clock::time_point until =
        Clock::now() + std::chrono::microseconds(plat::ScaledWaitUs(ms));
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        if (StoppedLocked()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= until) return true;
        Clock::time_point next = until;
        // A followed deadline cannot wake us: look at it in slices.
        if (m_pFollow && until - now > std::chrono::milliseconds(kPtzStopSliceMs))
            next = now + std::chrono::milliseconds(kPtzStopSliceMs);
        (void)m_Wake.wait_until(lock, next, [this] { return m_bStopped; });
    }
}

void PtzStopSignal::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopped = true;
    }
    m_Wake.notify_all();
}

bool PtzStopSignal::IsStopped() const
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    return StoppedLocked();
}

}  // namespace orvela

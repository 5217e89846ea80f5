#pragma once

// The waits of the PTZ work (stop times, the PTZ thread's pauses), ended at once when the live
// view stops. A stop is never undone.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvela {

class PtzStopSignal {
public:
    // Waits `ms` unless stopped first; false when stopped (before or during the wait).
    bool Wait(uint32_t ms);
    void Stop();
    [[nodiscard]] bool IsStopped() const;

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStopped = false;
};

}  // namespace orvela

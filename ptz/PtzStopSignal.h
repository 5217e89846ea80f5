#pragma once

// The waits of the PTZ work (stop times, the PTZ thread's pauses), ended at once when the live
// view stops: by Stop, or by a stop of the deadline it follows, which another thread may
// give without reaching this object (seen within kPtzStopSliceMs). A stop is never undone.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/kernel/Deadline.h"

namespace orvela {

inline constexpr uint32_t kPtzStopSliceMs = 20;

class PtzStopSignal {
public:
    // `follow`: a deadline whose stop ends the waits too (its time bound is not used); it
    // must outlive this object.
    explicit PtzStopSignal(const plat::Deadline* follow = nullptr) : m_pFollow(follow) {}

    // Waits `ms` unless stopped first; false when stopped (before or during the wait).
    bool Wait(uint32_t ms);
    void Stop();
    [[nodiscard]] bool IsStopped() const;

private:
    [[nodiscard]] bool StoppedLocked() const;

    const plat::Deadline* const m_pFollow;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_bStopped = false;
};

}  // namespace orvela

#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/Clock.h"

namespace plat {

// One bound on a whole sequence of socket waits, such as a connect and login: however a peer
// paces its bytes, every wait of every socket given this deadline (Socket::SetDeadline) ends
// once the bound has passed, so a reply trickled a byte at a time and a peer that answers each
// step just in time run out of time alike. Stop ends it early.
//
// Threads: Start on the thread that runs the sequence; Stop and the queries from any thread.
// A stop is never undone, not even by a later Start: a session stopped by its user before its
// sequence began stays stopped. A deadline that follows another (Follow) ends when either does,
// so one exchange's own bound and the whole view's stop end a wait alike.
class Deadline {
public:
    // Ends this deadline too when `outer` ends (null: on its own again); outer must outlive it.
    void Follow(const Deadline* outer) { m_pOuter.store(outer); }

    // The bound runs from now for ms milliseconds (kInfinite: no time bound, Stop still ends it).
    void Start(uint32_t ms)
    {
        m_nLength.store(ms);
        m_nStart.store(GetTickCount());
        m_bStarted.store(1);
    }
    // Ends every wait under this deadline, those in progress within a fraction of a second.
    void Stop() { m_bStopped.store(1); }

    [[nodiscard]] bool IsStopped() const
    {
        const Deadline* outer = m_pOuter.load();
        return m_bStopped.load() != 0 || (outer && outer->IsStopped());
    }
    // Milliseconds left; 0 once the bound passed or the deadline was stopped. A deadline that
    // was never started has no bound.
    [[nodiscard]] uint32_t RemainingMs() const
    {
        const Deadline* outer = m_pOuter.load();
        const uint32_t own = OwnRemainingMs();
        const uint32_t other = outer ? outer->RemainingMs() : kInfinite;
        return other < own ? other : own;
    }
    [[nodiscard]] bool HasEnded() const { return RemainingMs() == 0; }

private:
    [[nodiscard]] uint32_t OwnRemainingMs() const
    {
        if (m_bStopped.load() != 0) return 0;
        if (!m_bStarted.load()) return kInfinite;
        const uint32_t length = m_nLength.load();
        if (length == kInfinite) return kInfinite;
        // Unsigned difference, so the tick count's wrap does not matter.
        const uint32_t spent = GetTickCount() - m_nStart.load();
        return spent >= length ? 0 : length - spent;
    }

    std::atomic<const Deadline*> m_pOuter{nullptr};
    std::atomic<uint32_t> m_nStart{0};
    std::atomic<uint32_t> m_nLength{kInfinite};
    std::atomic<int> m_bStarted{0};
    std::atomic<int> m_bStopped{0};
};

}  // namespace plat

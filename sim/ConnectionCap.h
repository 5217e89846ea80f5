#pragma once

// A bound on the connections one simulator serves at once, for every listener in sim/.
// The accept thread takes a place for each connection it accepts and hands it to the
// connection's owner; the place returns when the owner drops it, after the connection's
// thread was joined. A connection that finds no place is closed at once, so a flood of idle
// peers costs a descriptor for an instant and never a thread.

#include <atomic>

namespace sim {

// Far above what a test or the demo opens (three per live session), far below what would
// exhaust the process's threads or descriptors.
inline constexpr int kDefaultMaxConnections = 64;

class ConnectionCap {
public:
    // One connection's share; empty when none was left. Must not outlive its cap.
    class Place {
    public:
        Place() = default;
        ~Place() { Release(); }
        Place(Place&& o) noexcept : m_pCap(o.m_pCap) { o.m_pCap = nullptr; }
        Place& operator=(Place&& o) noexcept
        {
            if (this != &o) {
                Release();
                m_pCap = o.m_pCap;
                o.m_pCap = nullptr;
            }
            return *this;
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        [[nodiscard]] explicit operator bool() const { return m_pCap != nullptr; }

    private:
        friend class ConnectionCap;
        explicit Place(ConnectionCap* pCap) : m_pCap(pCap) {}
        void Release()
        {
            if (m_pCap) m_pCap->m_nOpen.fetch_sub(1);
            m_pCap = nullptr;
        }

        ConnectionCap* m_pCap = nullptr;
    };

    explicit ConnectionCap(int nMax) : m_nMax(nMax) {}
    ConnectionCap(const ConnectionCap&) = delete;
    ConnectionCap& operator=(const ConnectionCap&) = delete;

    [[nodiscard]] Place Take()
    {
        int n = m_nOpen.load();
        while (n < m_nMax) {
            if (m_nOpen.compare_exchange_weak(n, n + 1)) return Place(this);
        }
        return Place();
    }
    [[nodiscard]] int Open() const { return m_nOpen.load(); }

private:
    const int m_nMax;
    std::atomic<int> m_nOpen{0};
};

}  // namespace sim

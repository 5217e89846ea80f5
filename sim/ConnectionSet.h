#pragma once

// The connections a simulator serves, each holding a place of its cap (ConnectionCap.h).
// The accept thread adds them; finished ones are cleared before each accept; Stop cuts all of
// them. A connection is destroyed (its thread joined) outside the lock and before its place
// goes back to the cap. `Conn` has Cut() and Finished().

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/ConnectionCap.h"

namespace sim {

template <typename Conn>
class ConnectionSet {
public:
    explicit ConnectionSet(int nMax = kDefaultMaxConnections) : m_Cap(nMax) {}
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;
    ~ConnectionSet() { CutAll(); }

    // A place for one more connection, finished ones cleared first when none is left; empty
    // when the cap is reached (the caller closes the new connection at once).
    [[nodiscard]] ConnectionCap::Place Take()
    {
        ConnectionCap::Place place = m_Cap.Take();
        if (place) return place;
        Reap();
        return m_Cap.Take();
    }

    void Add(ConnectionCap::Place place, std::unique_ptr<Conn> conn)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back(Entry{std::move(place), std::move(conn)});
    }

    // Drops the connections whose threads have ended.
    void Reap()
    {
        std::vector<Entry> done;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            auto finished =
                std::stable_partition(m_Entries.begin(), m_Entries.end(),
                                      [](const Entry& e) { return !e.conn->Finished(); });
            done.assign(std::make_move_iterator(finished),
                        std::make_move_iterator(m_Entries.end()));
            m_Entries.erase(finished, m_Entries.end());
        }
    }

    // Cuts the connections `pick` chooses (all by default), leaving them to end.
    template <typename Pick>
    void Cut(Pick pick)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Entry& e : m_Entries)
            if (pick(*e.conn)) e.conn->Cut();
    }

    // Cuts every connection and waits for each to end.
    void CutAll()
    {
        std::vector<Entry> all;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            all.swap(m_Entries);
        }
        for (Entry& e : all) e.conn->Cut();
    }

    [[nodiscard]] int Open() const { return m_Cap.Open(); }

private:
    struct Entry {
        ConnectionCap::Place place;  // declared first: returned after the connection is gone
        std::unique_ptr<Conn> conn;
    };

    ConnectionCap m_Cap;  // before the entries, whose places it must outlive
    std::mutex m_Mutex;
    std::vector<Entry> m_Entries;
};

}  // namespace sim

#pragma once

#include <cstdint>

namespace plat {

// The device's data connection. On this host the network is simply there, so a request
// succeeds and its status is connected, unless a test (or ORVELA_CONNECTION, read when no
// test mode is set) says otherwise.
enum class ConnectionStatus : uint32_t {
    Unknown = 0x00,
    Connected = 0x10,
    Disconnected = 0x20,
    Cancelled = 0x22,
    Waiting = 0x40,
    WaitingAborted = 0x81,
};

// A request to the Internet destination network. It is never released while the program
// runs; the object only keeps its own count of status queries.
class ConnectionRequest {
public:
    // 0 when no connection can be requested at all.
    [[nodiscard]] bool Establish();
    // 0 when Establish has not succeeded.
    [[nodiscard]] bool QueryStatus(ConnectionStatus& status);

private:
    bool m_bEstablished = false;
    uint32_t m_nQueries = 0;
};

// What the connection manager reports: requests fail when m_bRequestFails; otherwise each
// request's first m_nWaitingQueries status queries give Waiting and the later ones m_Status.
// ORVELA_CONNECTION gives the same from outside: "unavailable", "cancelled", "aborted",
// "waiting" (never connects) or "after:N" (connected after N waiting queries).
struct ConnectionTestMode {
    bool m_bRequestFails = false;
    ConnectionStatus m_Status = ConnectionStatus::Connected;
    uint32_t m_nWaitingQueries = 0;
};

void SetConnectionTestMode(const ConnectionTestMode& mode);
void ClearConnectionTestMode();

// What the program asked of the connection manager since the test mode was last set.
struct ConnectionTestCounts {
    uint32_t m_nRequests = 0;  // Establish calls
    uint32_t m_nQueries = 0;   // QueryStatus calls
};
[[nodiscard]] ConnectionTestCounts ConnectionTestCounted();

}  // namespace plat

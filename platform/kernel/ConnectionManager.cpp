/*
 * Answers connection requests from a configured mode rather than from a real network. Establish
 * and QueryStatus both go through CurrentMode, which counts the call and picks the test mode if
 * one is set, else the environment. The object itself remembers only whether its last Establish
 * succeeded and how many queries it has answered since.
 */
#include "platform/kernel/ConnectionManager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace plat {

namespace {

std::mutex g_Lock;
std::optional<ConnectionTestMode> g_TestMode;  // guarded by g_Lock
ConnectionTestCounts g_Counted;                // guarded by g_Lock

ConnectionTestMode FromEnvironment()
{
    ConnectionTestMode mode;
    const char* value = std::getenv("ORVELA_CONNECTION");
    if (!value) return mode;
    if (std::strcmp(value, "unavailable") == 0) {
        mode.m_bRequestFails = true;
    } else if (std::strcmp(value, "cancelled") == 0) {
        mode.m_Status = ConnectionStatus::Cancelled;
    } else if (std::strcmp(value, "aborted") == 0) {
        mode.m_Status = ConnectionStatus::WaitingAborted;
    } else if (std::strcmp(value, "waiting") == 0) {
        mode.m_Status = ConnectionStatus::Waiting;
    } else if (std::strncmp(value, "after:", 6) == 0) {
        // "after:2" gives Waiting twice, then Connected. Without digits strtoul returns 0, so the
        // first query already connects.
        mode.m_nWaitingQueries = static_cast<uint32_t>(std::strtoul(value + 6, nullptr, 10));
    }
    return mode;
}

// The mode in force; counts the call as a request or a query.
ConnectionTestMode CurrentMode(uint32_t ConnectionTestCounts::*counter)
{
    std::lock_guard lock(g_Lock);
    ++(g_Counted.*counter);
    return g_TestMode ? *g_TestMode : FromEnvironment();
}

}  // namespace

bool ConnectionRequest::Establish()
{
    // Restarts the waiting sequence, so each new request goes through its Waiting answers again.
    m_nQueries = 0;
    m_bEstablished = !CurrentMode(&ConnectionTestCounts::m_nRequests).m_bRequestFails;
    return m_bEstablished;
}

bool ConnectionRequest::QueryStatus(ConnectionStatus& status)
{
    // A query refused here is not counted and leaves status as it was.
    if (!m_bEstablished) return false;
    const ConnectionTestMode mode = CurrentMode(&ConnectionTestCounts::m_nQueries);
    status = m_nQueries < mode.m_nWaitingQueries ? ConnectionStatus::Waiting : mode.m_Status;
    ++m_nQueries;
    return true;
}

void SetConnectionTestMode(const ConnectionTestMode& mode)
{
    std::lock_guard lock(g_Lock);
    g_TestMode = mode;
    g_Counted = {};
}

ConnectionTestCounts ConnectionTestCounted()
{
    std::lock_guard lock(g_Lock);
    return g_Counted;
}

void ClearConnectionTestMode()
{
    std::lock_guard lock(g_Lock);
    // The counts stay readable after this; only SetConnectionTestMode zeroes them.
    g_TestMode.reset();
}

}  // namespace plat

/*
 * Checks which statuses a connection request reports when a test mode or the ORVELA_CONNECTION
 * variable simulates the network. FirstStatuses runs a fresh request for each scenario, and the
 * sequence it returns is compared as a whole.
 */
#include "platform/kernel/ConnectionManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using plat::ConnectionStatus;

// The statuses of the first four queries on one fresh request; empty when the request fails.
std::vector<ConnectionStatus> FirstStatuses()
{
    plat::ConnectionRequest request;
    std::vector<ConnectionStatus> seen;
    if (!request.Establish()) return seen;
    for (int i = 0; i < 4; ++i) {
        ConnectionStatus s = ConnectionStatus::Unknown;
        if (!request.QueryStatus(s)) break;
        seen.push_back(s);
    }
    return seen;
}

TEST(ConnectionManagerTest, StatesTestsCanAskFor)
{
    using S = ConnectionStatus;
    unsetenv("ORVELA_CONNECTION");
    plat::ClearConnectionTestMode();
    EXPECT_EQ(FirstStatuses(),
              (std::vector<S>{S::Connected, S::Connected, S::Connected, S::Connected}));

    struct Case {
        plat::ConnectionTestMode mode;
        std::vector<S> expected;
    };
    // The number in a mode is how many queries answer Waiting before the chosen status appears:
    // with 2, the third query is the first to say Connected. The first case makes Establish fail,
    // hence the empty list.
    const Case cases[] = {
        {{true, S::Connected, 0}, {}},
        {{false, S::Cancelled, 0}, {S::Cancelled, S::Cancelled, S::Cancelled, S::Cancelled}},
        {{false, S::Connected, 2}, {S::Waiting, S::Waiting, S::Connected, S::Connected}},
        {{false, S::Waiting, 0}, {S::Waiting, S::Waiting, S::Waiting, S::Waiting}},
    };
    for (const auto& c : cases) {
        plat::SetConnectionTestMode(c.mode);
        EXPECT_EQ(FirstStatuses(), c.expected);
    }

    // The mode set by the last case is cleared first, so the variable decides the outcome from
    // here on.
    plat::ClearConnectionTestMode();
    setenv("ORVELA_CONNECTION", "after:1", 1);
    EXPECT_EQ(FirstStatuses(),
              (std::vector<S>{S::Waiting, S::Connected, S::Connected, S::Connected}));
    setenv("ORVELA_CONNECTION", "unavailable", 1);
    EXPECT_TRUE(FirstStatuses().empty());
    unsetenv("ORVELA_CONNECTION");

    plat::ConnectionRequest never;
    ConnectionStatus s{};
    EXPECT_FALSE(never.QueryStatus(s)) << "no status without a request";
}

}  // namespace

#pragma once

// Runs a table's cases side by side, one thread each, so the cases' own bounds pass together
// rather than one after the other. Each case must own what it touches (its server, its
// folder); a fatal assertion ends its case only.
#include <thread>
#include <vector>

namespace orvela::test {

template <class Cases, class Fn>
void SideBySide(const Cases& cases, const Fn& fn)
{
    std::vector<std::jthread> threads;
    for (const auto& c : cases) threads.emplace_back([&fn, &c] { fn(c); });
}

}  // namespace orvela::test

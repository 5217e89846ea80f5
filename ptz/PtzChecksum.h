#pragma once

// The checksum byte of a camera protocol command. The selector of a definition file names
// one of twelve variants over a run of the command's bytes; it is fixed for the life of the
// calculator.

#include <cstdint>
#include <span>

namespace orvela {

class PtzChecksum {
public:
    explicit PtzChecksum(int nSelector) : m_nSelector(nSelector) {}

    [[nodiscard]] int Selector() const { return m_nSelector; }

    // The variant over positions first..last (1-based, both included) of `bytes`. Positions
    // outside `bytes` are not covered; an empty run sums to 0. A selector outside 1..12
    // gives 0.
    [[nodiscard]] uint8_t Compute(std::span<const uint8_t> bytes, int first, int last) const;

private:
    int m_nSelector = 0;
};

}  // namespace orvela

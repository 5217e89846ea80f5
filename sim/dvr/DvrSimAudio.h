#pragma once

// The simulator's IMA ADPCM encoder: a tone coded as the DVRs code it. Each block starts with
// its first sample and a step index of 0; every code is picked by trying all sixteen and
// keeping the one whose reconstruction (the whole difference divided by 4 once) is closest.

#include <cstdint>
#include <vector>

namespace sim {

class DvrSimTone {
public:
    DvrSimTone(int nHz, int nRate = 8000) : m_nHz(nHz), m_nRate(nRate) {}
    // A block of nBytes: the 16-bit initial sample and 2 * (nBytes - 2) codes.
    [[nodiscard]] std::vector<uint8_t> NextBlock(int nBytes);
    // The samples the viewer should decode from the last block.
    [[nodiscard]] const std::vector<int16_t>& LastDecoded() const { return m_Decoded; }

private:
    [[nodiscard]] int16_t Sample();

    int m_nHz;
    int m_nRate;
    uint64_t m_nPos = 0;
    std::vector<int16_t> m_Decoded;
};

}  // namespace sim

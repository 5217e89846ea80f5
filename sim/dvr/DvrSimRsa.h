#pragma once

// A small RSA key pair of the simulator's own. The modulus stays below 2^26, so the viewer's
// double-precision square-and-multiply is exact and its words decrypt to the plain bytes.

#include <cstdint>
#include <random>

namespace sim {

struct DvrSimKey {
    uint32_t m_nModulus = 0;
    uint32_t m_nPublic = 0;
    uint32_t m_nPrivate = 0;
};

[[nodiscard]] DvrSimKey DvrSimMakeKey(std::mt19937& rng);
// m^e mod n in 64-bit integers.
[[nodiscard]] uint32_t DvrSimPowMod(uint32_t m, uint32_t e, uint32_t n);

}  // namespace sim

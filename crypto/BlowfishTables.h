#pragma once

#include <array>
#include <cstdint>

namespace orvela {

inline constexpr int kBlowfishRounds = 16;

// Initial values of the key schedule: the digits of pi (BlowfishTables.cpp).
extern const std::array<uint32_t, kBlowfishRounds + 2> kBlowfishInitP;
extern const std::array<std::array<uint32_t, 256>, 4> kBlowfishInitS;

}  // namespace orvela

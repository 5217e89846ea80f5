#pragma once

// The "ADV" codes of a definition file: bytes derived from the address byte, the preset
// byte and the first speed bytes, for protocols that spell numbers as ASCII digits or pack
// them into nibbles.

#include <cstdint>

namespace orvela {

struct PtzCodeInputs {
    uint8_t nAddr = 0;       // the address byte
    uint8_t nPreset = 0;     // the first preset byte
    uint8_t nPanSpeed = 0;   // pan speed 1
    uint8_t nTiltSpeed = 0;  // tilt speed 1
};

// ASCII hex digit of h; past 15 it goes on with the letters after 'F'.
[[nodiscard]] constexpr uint8_t PtzHexDigit(int h)
{
    return static_cast<uint8_t>(h < 10 ? 0x30 + h : 0x37 + h);
}

// Code n (1..26); any other n gives 0xFF.
[[nodiscard]] uint8_t PtzDerivedCode(int n, const PtzCodeInputs& in);

}  // namespace orvela

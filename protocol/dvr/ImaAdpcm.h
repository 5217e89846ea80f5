#pragma once

#include <cstddef>
#include <cstdint>

namespace orvela {

// IMA ADPCM decoder state: the current sample and the step index (0..88).
struct ImaAdpcmState {
    int16_t nSample = 0;
    int nIndex = 0;
};

// Decodes one block: a 16-bit little-endian initial sample, then 4-bit codes, two per byte,
// low nibble first. The state restarts from the block's sample with step index 0. Each code
// adds or subtracts (step/2 + bit2*4*step + bit1*2*step + bit0*step) / 4, the whole sum
// divided once, which is how the DVRs decode (not the common shift-based form).
// At most `count` samples and never more than the block holds (2 per byte after the first
// two) are written to out; returns the number of bytes written (2 per sample).
[[nodiscard]] int DecodeImaAdpcm(ImaAdpcmState& state, int16_t* out, const uint8_t* block,
                                 size_t blockSize, int count);

// The standard tables (IMA Digital Audio Focus and Technical Working Groups, 1992).
extern const int16_t kImaStepTable[89];
extern const int8_t kImaIndexTable[8];

}  // namespace orvela

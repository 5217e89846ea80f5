/*
 * Expands 4-bit IMA ADPCM codes into 16-bit samples. Each code changes a running sample by a
 * fraction of the current step, then moves the index that selects the next step. Each block sets
 * both anew, so a lost block does not disturb the next.
 */
#include "protocol/dvr/ImaAdpcm.h"

namespace orvela {

const int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the code without its sign bit: small changes shrink the step slowly, large ones widen
// it quickly.
const int8_t kImaIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int DecodeImaAdpcm(ImaAdpcmState& state, int16_t* out, const uint8_t* block, size_t blockSize,
                   int count)
{
    if (out == nullptr || block == nullptr || blockSize < 2 || count <= 0) return 0;
    // Every block starts afresh: its own sample, step index 0.
    state.nSample = int16_t(uint16_t(block[0] | (block[1] << 8)));
    state.nIndex = 0;
    // Each byte after the first two holds two samples, the low half first.
    const size_t held = 2 * (blockSize - 2);
    const size_t n = size_t(count) < held ? size_t(count) : held;
    int sample = state.nSample;
    int index = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = block[2 + i / 2];
        const int code = (i & 1) ? (byte >> 4) : (byte & 0x0F);
        const int step = kImaStepTable[index];
        // The sum is in quarters of the result and divided once. Step 7 with code 7 gives 3 + 28 +
        // 14 + 7 = 52, so 13; code 15 gives -13. The index then rises by 8.
        int diff = step / 2;
        if (code & 4) diff += step * 4;
        if (code & 2) diff += step * 2;
        if (code & 1) diff += step;
        diff /= 4;
        sample += (code & 8) ? -diff : diff;
        if (sample > 32767) sample = 32767;
        if (sample < -32768) sample = -32768;
        index += kImaIndexTable[code & 7];
        if (index < 0) index = 0;
        if (index > 88) index = 88;
        out[i] = int16_t(sample);
    }
    state.nSample = int16_t(sample);
    state.nIndex = index;
    return int(2 * n);
}

}  // namespace orvela

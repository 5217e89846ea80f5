/*
 * Produces an endless sine tone as IMA ADPCM blocks that can each be decoded alone. Every block
 * restarts the predictor and step index, while the tone's position runs on from block to block.
 * The encoder follows the decoder's arithmetic through Reconstruct and keeps those results for
 * comparison.
 */
#include "sim/dvr/DvrSimAudio.h"

#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

constexpr int kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int Reconstruct(int predicted, int step, int code)
{
    // One division for the whole sum keeps the fractions: step 7 with code 7 gives (3 + 28 + 14 +
    // 7) / 4 = 13, where dividing each term would give 11.
    const int magnitude = (step / 2 + ((code & 4) ? 4 * step : 0) + ((code & 2) ? 2 * step : 0) +
                           ((code & 1) ? step : 0)) /
                          4;
    int v = (code & 8) ? predicted - magnitude : predicted + magnitude;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return v;
}

}  // namespace

int16_t DvrSimTone::Sample()
{
    const double t = double(m_nPos++) / m_nRate;
    return int16_t(std::lround(8000.0 * std::sin(2.0 * 3.14159265358979 * m_nHz * t)));
}

std::vector<uint8_t> DvrSimTone::NextBlock(int nBytes)
{
    std::vector<uint8_t> block;
    m_Decoded.clear();
    // Too small for the first sample: 1 byte comes back as a zero, less as an empty block, and the
    // tone does not advance.
    if (nBytes < 2) return std::vector<uint8_t>(size_t(nBytes > 0 ? nBytes : 0), 0);
    const int16_t first = Sample();
    block.push_back(uint8_t(uint16_t(first)));
    block.push_back(uint8_t(uint16_t(first) >> 8));
    int predicted = first;
    int index = 0;
    const int codes = 2 * (nBytes - 2);
    for (int i = 0; i < codes; ++i) {
        const int target = Sample();
        int best = 0;
        int bestErr = 1 << 30;
        for (int c = 0; c < 16; ++c) {
            // Measured from the previous reconstruction, not the previous true sample, so coding
            // errors do not pile up in the decoder. On a tie the lowest code wins.
            const int err = std::abs(Reconstruct(predicted, kSteps[index], c) - target);
            if (err < bestErr) {
                bestErr = err;
                best = c;
            }
        }
        predicted = Reconstruct(predicted, kSteps[index], best);
        m_Decoded.push_back(int16_t(predicted));
        index += kIndexStep[best & 7];
        // Keeps the index inside kSteps for the next sample.
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        // The earlier code takes the low half of the byte: codes 3 and then 9 give 0x93.
        if (i % 2 == 0)
            block.push_back(uint8_t(best));
        else
            block.back() = uint8_t(block.back() | (best << 4));
    }
    return block;
}

}  // namespace sim

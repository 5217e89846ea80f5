#pragma once

// The headless backend's sound: a device that plays nothing and keeps a record of what its
// outputs were given, so tests can see what would have been heard.
#include <cstdint>
#include <vector>

#include "platform/kernel/AudioOut.h"

namespace plat::headless {

// The first samples queued are kept, up to this many; later ones are only counted.
inline constexpr size_t kAudioKeptSamples = 48000;

struct AudioRecord {
    int m_nOpened = 0;               // outputs opened
    int m_nClosed = 0;               // outputs closed
    int m_nRate = 0;                 // rate of the last one opened
    uint64_t m_nQueued = 0;          // samples queued in all
    std::vector<int16_t> m_Samples;  // the first kAudioKeptSamples of them
};

// The device StartBackend installs for the headless backend.
[[nodiscard]] AudioDevice& HeadlessAudioDevice();

// What the device's outputs were given since the last reset.
[[nodiscard]] AudioRecord AudioRecorded();
void ResetAudioRecord();
// A stalled device holds what is queued, as a device that stopped taking samples does, instead
// of taking it at once; ending the stall drops what it held.
void StallAudio(bool stalled);

}  // namespace plat::headless

#pragma once
// Several frames in one fuzz input, cut at a 4-byte marker, so the framing's sticky state
// (extended VOL mode, flip, masks, coded size) carries from frame to frame. An input
// without the marker is one frame, so frames saved elsewhere serve as seeds as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint8_t kFrameMarker[4] = {'#', 'F', 'R', '#'};
inline constexpr size_t kMaxFramesPerInput = 8;

inline std::vector<std::vector<uint8_t>> SplitFrames(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> frames;
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    while (frames.size() < kMaxFramesPerInput) {
        const uint8_t* cut = std::search(at, end, kFrameMarker, kFrameMarker + sizeof kFrameMarker);
        frames.emplace_back(at, cut);
        if (cut == end) break;
        at = cut + sizeof kFrameMarker;
    }
    return frames;
}

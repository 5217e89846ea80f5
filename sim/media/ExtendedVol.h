#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testmedia {

// The servers' header variant: in every rectangular video object layer header, 40 more
// bits (a 32-bit word, then 8 bits) follow the marker bit after video_object_layer_height.
// Inserts them into every such header of a raw MPEG-4 frame; returns the number of
// headers changed (0 for frames without one), or -1 for a header too short to parse.
[[nodiscard]] int AddExtendedVol(std::vector<uint8_t>& frame, uint32_t word = 0xC0FFEE11u,
                                 uint8_t last = 0x3C);

} // namespace testmedia

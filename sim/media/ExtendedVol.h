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

// Rewrites video_object_layer_width and _height (13 bits each) in every rectangular video
// object layer header of a raw MPEG-4 frame, so a stream coded at the padded size (the
// same macroblocks) announces any size, odd or narrower than a macroblock. Returns the
// number of headers changed, or -1 for a header too short to parse.
[[nodiscard]] int SetVolSize(std::vector<uint8_t>& frame, int width, int height);

}  // namespace testmedia

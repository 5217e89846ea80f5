#pragma once

#include <cstdint>

// The servers' header variant carries 40 more bits after the marker bit that follows
// video_object_layer_height in every rectangular video object layer header. The stock
// decoder reads standard headers only, so the 40 bits are cut out in place: one byte is
// merged at the cut and the rest of the bitstream moves down by 5 bytes. Returns the new
// length. Headers too short to reach the cut are left alone.
[[nodiscard]] uint32_t StripExtendedVol(uint8_t* bitstream, uint32_t length);

// Width x height of the largest picture any rectangular VOL header in the bitstream
// announces (standard headers: the size comes before the extended bits), 0 for none.
[[nodiscard]] int64_t LargestVolArea(const uint8_t* bitstream, uint32_t length);

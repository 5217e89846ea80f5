#pragma once

#include <cstdint>

// The servers' header variant carries 40 more bits after the marker bit that follows
// video_object_layer_height in every rectangular video object layer header. The stock
// decoder reads standard headers only, so the 40 bits are cut out in place: one byte is
// merged at the cut and the rest of the bitstream moves down by 5 bytes. Returns the new
// length. Headers too short to reach the cut are left alone.
[[nodiscard]] uint32_t StripExtendedVol(uint8_t* bitstream, uint32_t length);

// What the video object layer headers of a bitstream announce (standard headers: the
// size comes before the extended bits): the largest picture, width x height (0 for no
// header), and whether one of them is refused, its quant_precision being outside 3 .. 9.
struct VolScan {
    int64_t m_nLargestArea = 0;
    bool m_bRefused = false;
};
// Every header of the bitstream; with toFirstPicture, only those before the first VOP start
// code that a decoder walking the headers reaches (one inside the fields of a visual object
// sequence, visual object or group of VOPs header is not a start to it). A decoder that
// already holds a picture decodes that VOP and returns, so it never reads what follows.
[[nodiscard]] VolScan ScanVolHeaders(const uint8_t* bitstream, uint32_t length,
                                     bool toFirstPicture = false);

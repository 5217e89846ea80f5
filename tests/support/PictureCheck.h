#pragma once

// Which camera a picture shows: the simulator draws each camera's name at the top left of
// its test pattern, so the label area of a picture is compared with the pattern drawn for
// every camera name and the nearest one wins.
#include <cstdint>
#include <string>
#include <vector>

namespace orvela::test {

// A picture top-down, 3 bytes a pixel in red, green, blue order.
struct RgbPicture {
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<std::uint8_t> m_Rgb;
};

// A copy of a bottom-up blue-green-red bitmap (rows of `stride` bytes).
[[nodiscard]] RgbPicture FromBottomUpBgr(const std::uint8_t* bits, int width, int height,
                                         int stride);

// Mean absolute luma difference between the picture's label area and the pattern drawn with
// `label`, after the viewer's line doubling (a Video Server picture) or as decoded (a DVR's).
[[nodiscard]] double LabelDistance(const RgbPicture& picture, const std::string& label,
                                   bool doubledLines = true);

// Index of the nearest label; -1 when the nearest is not clearly nearer than the others.
[[nodiscard]] int NearestLabel(const RgbPicture& picture, const std::vector<std::string>& labels,
                               bool doubledLines = true);

// Luma PSNR in dB between two pictures of the same size (99 when identical).
[[nodiscard]] double LumaPsnr(const RgbPicture& a, const RgbPicture& b);

}  // namespace orvela::test

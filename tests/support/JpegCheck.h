#pragma once
// The reference decoder (libjpeg-turbo) and picture comparison for the encoder tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestPictures.h"

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    int components = 0;
    int warnings = 0;
    std::string firstWarning;
    std::vector<std::uint8_t> rgb;  // top-down, 3 bytes a pixel (Y, Cb, Cr when asked for)
};

// Decodes with libjpeg-turbo, counting its warnings. A fatal decoder error aborts the
// test binary with the decoder's message: it can only come from a broken stream.
// bYCbCr keeps the decoded samples in the file's own colour space.
DecodedJpeg DecodeWithLibjpeg(const std::uint8_t* data, std::size_t length, bool bYCbCr = false);

struct PlanePsnr {
    double luminance = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};
// PSNR in dB of the decoded picture against the source (99 for identical planes).
PlanePsnr MeasurePsnr(const TestPicture& source, const DecodedJpeg& decoded);

#pragma once

// PNG files of pixel buffers.
#include <cstdint>
#include <string>

namespace plat {

// Writes pixels (width x height, 0x00RRGGBB, top row first) as an 8-bit RGB PNG.
[[nodiscard]] bool WritePng(const std::string& path, const std::uint32_t* pixels, int width,
                            int height);

}  // namespace plat

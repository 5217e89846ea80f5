// PNG files of the screen through libpng's simplified writer (it reports errors by return
// value, so no long jumps cross our frames).
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/gfx/Png.h"
#include "platform/kernel/Files.h"

namespace plat {

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || path.empty()) return false;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Made in memory first, so the file is written whole or not at all.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), width * 3, nullptr)) {
        png_image_free(&image);
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    const int ok =
        png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), width * 3, nullptr);
    png_image_free(&image);
    const std::string named = path.find('/') == std::string::npos ? "./" + path : path;
    return ok != 0 && ReplaceFileHost(named, bytes.data(), size);
}

}  // namespace plat

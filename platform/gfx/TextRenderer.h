#pragma once

// Text in the platform font through FreeType: DejaVu Sans at 11 pixels (about 8 points on the
// handheld's screen), bold for titles. Callable from any thread: FreeType and the glyph caches sit
// behind a lock of their own.
#include <cstdint>
#include <string_view>

#include "platform/gfx/Canvas.h"

namespace plat::detail {

struct FontMetrics {
    int ascent = 0;
    int lineHeight = 0;
};

FontMetrics TextMetrics(bool bold = false);
int TextWidth(std::u16string_view text, bool bold = false);
// Draws one line with its top at y; returns the x after the last glyph.
int DrawTextLine(const Canvas& canvas, int x, int y, std::u16string_view text, std::uint32_t rgb,
                 bool bold = false);

}  // namespace plat::detail

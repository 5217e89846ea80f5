// FreeType glyph rendering with a cache per font and code point.
#include "platform/gfx/TextRenderer.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace plat::detail {

namespace {

constexpr int kPixelSize = 11;

// One rendered character, kept after FreeType reuses its slot. coverage holds width * rows bytes,
// top row first and without padding; a glyph with no pixels still moves the pen by its advance.
struct Glyph {
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;  // from the baseline up
    int advance = 0;
    std::vector<std::uint8_t> coverage;
};

struct Font {
    FT_Face face = nullptr;
    FontMetrics metrics;
    std::unordered_map<char32_t, Glyph> glyphs;
};

struct FontSet {
    FT_Library library = nullptr;
    Font regular;
    Font bold;
    bool loaded = false;

    // Faces go before the library, because FT_Done_FreeType destroys faces still open and closing
    // them afterwards would touch freed memory.
    ~FontSet()
    {
        if (regular.face) FT_Done_Face(regular.face);
        if (bold.face) FT_Done_Face(bold.face);
        if (library) FT_Done_FreeType(library);
    }
};

bool OpenFace(FT_Library lib, const char* file, Font& font)
{
    const std::string path = std::string(ORVELA_FONT_DIR) + "/" + file;
    if (FT_New_Face(lib, path.c_str(), 0, &font.face) != 0) {
        font.face = nullptr;
        return false;
    }
    if (FT_Set_Pixel_Sizes(font.face, 0, kPixelSize) != 0) return false;
    const FT_Size_Metrics& m = font.face->size->metrics;
    // FreeType gives these in 1/64 pixel; adding 63 before the shift rounds up, so 650 (10.16
    // pixels) becomes 11 and no row is cut off.
    font.metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
    font.metrics.lineHeight = static_cast<int>((m.height + 63) >> 6);
    return true;
}

// FreeType and the glyph caches are not thread-safe; every entry point below takes this lock.
std::mutex g_FontLock;

FontSet& Fonts()
{
    static FontSet set;
    if (!set.loaded) {
        // Set before the attempt, so a failed load is not tried again on every call; the faces
        // then stay null.
        set.loaded = true;
        if (FT_Init_FreeType(&set.library) != 0) {
            set.library = nullptr;
            return set;
        }
        OpenFace(set.library, "DejaVuSans.ttf", set.regular);
        // Without a bold face FontFor hands out the regular one, so the bold metrics have to match
        // it.
        if (!OpenFace(set.library, "DejaVuSans-Bold.ttf", set.bold))
            set.bold.metrics = set.regular.metrics;
    }
    return set;
}

Font& FontFor(bool bold)
{
    FontSet& set = Fonts();
    return bold && set.bold.face ? set.bold : set.regular;
}

// Renders a code point on first use and keeps it. A failed load is kept too, as an empty glyph
// with advance 0, so callers get no null. The pointer survives later insertions, since
// unordered_map does not move its elements.
const Glyph* GlyphFor(Font& font, char32_t cp)
{
    auto it = font.glyphs.find(cp);
    if (it != font.glyphs.end()) return &it->second;
    Glyph g;
    if (font.face && FT_Load_Char(font.face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
        const FT_GlyphSlot slot = font.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.width = static_cast<int>(bm.width);
        g.rows = static_cast<int>(bm.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // Rounded to the nearest pixel: 416/64 (6.5) becomes 7.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        g.coverage.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.rows));
        for (int r = 0; r < g.rows; ++r) {
            // Rows in FreeType's bitmap lie pitch bytes apart, which can exceed the width; copying
            // row by row drops the padding.
            const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
            std::copy_n(src, g.width,
                        g.coverage.begin() + static_cast<std::ptrdiff_t>(r) * g.width);
        }
    }
    return &font.glyphs.emplace(cp, std::move(g)).first->second;
}

// Walks UTF-16 code points; a lone surrogate shows as U+FFFD.
template <typename F>
void ForEachCodePoint(std::u16string_view text, F f)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
            // extra increment skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        f(c);
    }
}

FontMetrics MetricsLocked(bool bold)
{
    FontMetrics m = FontFor(bold).metrics;
    if (m.lineHeight <= 0) m = FontMetrics{kPixelSize, kPixelSize + 2};
    return m;
}

}  // namespace

FontMetrics TextMetrics(bool bold)
{
    std::lock_guard<std::mutex> guard(g_FontLock);
    return MetricsLocked(bold);
}

int TextWidth(std::u16string_view text, bool bold)
{
    std::lock_guard<std::mutex> guard(g_FontLock);
    Font& font = FontFor(bold);
    int w = 0;
    // Sums the same rounded advances that DrawTextLine adds to x, without kerning, so measured and
    // drawn widths agree.
    ForEachCodePoint(text, [&](char32_t c) { w += GlyphFor(font, c)->advance; });
    return w;
}

int DrawTextLine(const Canvas& canvas, int x, int y, std::u16string_view text, std::uint32_t rgb,
                 bool bold)
{
    std::lock_guard<std::mutex> guard(g_FontLock);
    Font& font = FontFor(bold);
    // Takes MetricsLocked, as TextMetrics would lock the non-recursive g_FontLock a second time.
    const int baseline = y + MetricsLocked(bold).ascent;
    ForEachCodePoint(text, [&](char32_t c) {
        const Glyph* g = GlyphFor(font, c);
        const int gx = x + g->left;
        // top counts upwards from the baseline: with y 20, ascent 11 and top 8, the first row
        // lands at 23.
        const int gy = baseline - g->top;
        for (int r = 0; r < g->rows; ++r)
            for (int col = 0; col < g->width; ++col)
                canvas.Blend(gx + col, gy + r, rgb,
                             g->coverage[static_cast<std::size_t>(r * g->width + col)]);
        x += g->advance;
    });
    return x;
}

}  // namespace plat::detail

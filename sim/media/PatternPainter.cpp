/*
 * Draws the test picture straight into one I420 buffer. SetSize allocates the buffer and must come
 * first; Paint then lays down the scene, the moving square and the two lines of text, later items
 * covering earlier ones. All drawing ends in FillRect, which clips to the picture and keeps luma
 * and chroma in step. The bars cover the whole area, so nothing of the previous picture has to be
 * cleared.
 */
#include "sim/media/PatternPainter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace testmedia {

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// BT.601 studio-range colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {
    {235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
    {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128},
};

// 3 x 5 glyphs, one row of three bits per nibble, top row first.
struct Glyph {
    char c;
    uint32_t rows;
};
// '1' is 0x26227, which gives the rows 010, 110, 010, 010 and 111.
constexpr Glyph kGlyphs[] = {
    {'0', 0x75557}, {'1', 0x26227}, {'2', 0x71747}, {'3', 0x71717}, {'4', 0x55711}, {'5', 0x74717},
    {'6', 0x74757}, {'7', 0x71111}, {'8', 0x75757}, {'9', 0x75717}, {'A', 0x25755}, {'B', 0x65656},
    {'C', 0x34443}, {'D', 0x65556}, {'E', 0x74647}, {'F', 0x74644}, {'G', 0x34553}, {'H', 0x55755},
    {'I', 0x72227}, {'J', 0x11157}, {'K', 0x55655}, {'L', 0x44447}, {'M', 0x57555}, {'N', 0x65555},
    {'O', 0x25552}, {'P', 0x65644}, {'Q', 0x25571}, {'R', 0x65655}, {'S', 0x34716}, {'T', 0x72222},
    {'U', 0x55557}, {'V', 0x55552}, {'W', 0x55575}, {'X', 0x55255}, {'Y', 0x55222}, {'Z', 0x71247},
    {':', 0x02020}, {'.', 0x00002}, {'-', 0x00700}, {'/', 0x11244}, {'x', 0x05250}, {' ', 0x00000},
};

uint32_t GlyphRows(char c)
{
    // Small letters borrow the capitals, except 'x', which has a glyph of its own.
    if (c >= 'a' && c <= 'z' && c != 'x') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return 0x77777;  // unknown characters show as a block
}

}  // namespace

// A refused size leaves the earlier picture and its dimensions untouched.
bool PatternPainter::SetSize(int width, int height)
{
    if (width < 16 || height < 16 || (width & 1) || (height & 1) || width > 4096 || height > 4096)
        return false;
    m_nWidth = width;
    m_nHeight = height;
    m_Planes.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
    return true;
}

// The start is rounded down to even because one chroma sample serves a 2 x 2 block; x = 3 with w =
// 1 fills columns 2 and 3. The end is taken from the unrounded start. Rectangles that are empty or
// wholly outside draw nothing.
void PatternPainter::FillRect(int x, int y, int w, int h, uint8_t yv, uint8_t uv, uint8_t vv)
{
    const int x0 = std::max(x, 0) & ~1;
    const int y0 = std::max(y, 0) & ~1;
    const int x1 = std::min(x + w, m_nWidth);
    const int y1 = std::min(y + h, m_nHeight);
    if (x1 <= x0 || y1 <= y0) return;
    uint8_t* yp = m_Planes.data();
    uint8_t* up = yp + static_cast<size_t>(m_nWidth) * m_nHeight;
    uint8_t* vp = up + static_cast<size_t>(m_nWidth / 2) * (m_nHeight / 2);
    for (int row = y0; row < y1; ++row)
        std::fill(yp + static_cast<size_t>(row) * m_nWidth + x0,
                  yp + static_cast<size_t>(row) * m_nWidth + x1, yv);
    // The end is rounded up, so an odd last row or column still gets its chroma.
    for (int row = y0 / 2; row < (y1 + 1) / 2; ++row) {
        const size_t base = static_cast<size_t>(row) * (m_nWidth / 2);
        std::fill(up + base + x0 / 2, up + base + (x1 + 1) / 2, uv);
        std::fill(vp + base + x0 / 2, vp + base + (x1 + 1) / 2, vv);
    }
}

void PatternPainter::DrawText(int x, int y, int scale, std::string_view text)
{
    // A dark box behind the text keeps it readable over any bar.
    const int cell = 4 * scale;
    // Glyphs are 3 wide plus a gap and 5 high, with a margin of one dot around them. Five
    // characters at scale 2 need a box of 42 x 14.
    FillRect(x - scale, y - scale, static_cast<int>(text.size()) * cell + scale, 7 * scale, 16, 128,
             128);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t rows = GlyphRows(text[i]);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if ((rows >> ((4 - r) * 4 + (2 - c))) & 1)
                    FillRect(x + static_cast<int>(i) * cell + c * scale, y + r * scale, scale,
                             scale, 235, 128, 128);
    }
}

void PatternPainter::PaintScene(const PatternView& view)
{
    // Rounding up makes eight bars reach the right edge: width 100 gives bars of 13, 104 in all,
    // and FillRect cuts off the excess.
    const int barWidth = (m_nWidth + 7) / 8;
    // The lower bound keeps the divisions by zoom valid.
    const int zoom = std::max(1, view.m_nZoomPercent);
    if (view.m_nPan == 0 && zoom == 100) {
        for (int b = 0; b < 8; ++b)
            FillRect(b * barWidth, 0, barWidth, m_nHeight, kBars[b].y, kBars[b].u, kBars[b].v);
    } else {
        // Column pairs, as the chroma is shared by two columns.
        const int period = 8 * barWidth;
        for (int x = 0; x < m_nWidth; x += 2) {
            // Maps the middle of the column pair back to a scene column, scaled about the picture
            // centre. With width 352, zoom 200 and no pan, x = 0 lands on column 88, which is bar
            // 2.
            const int64_t world =
                (int64_t(2 * x + 2 - m_nWidth) * 100 / zoom + m_nWidth) / 2 + view.m_nPan;
            // The remainder of a negative number is negative in C++, hence the second step: column
            // -9 in a period of 352 becomes 343, the last bar.
            const int b = int(((world % period) + period) % period) / barWidth;
            FillRect(x, 0, 2, m_nHeight, kBars[b].y, kBars[b].u, kBars[b].v);
        }
    }
    if (view.m_nTilt == 0 && zoom == 100 && view.m_nPan == 0)
        return;  // at rest the picture is the plain test pattern
    // At height 288 a panned but level view puts the line at 192; tilt 10 with zoom 200 moves it
    // to 260. Past an edge it wraps round to the other side.
    const int64_t horizon = m_nHeight / 2 + (int64_t(m_nHeight / 6) + view.m_nTilt) * zoom / 100;
    const int y = int(((horizon % m_nHeight) + m_nHeight) % m_nHeight) & ~1;
    FillRect(0, y, m_nWidth, 2, 16, 128, 128);
}

void PatternPainter::Paint(uint32_t frameNumber, std::string_view label, uint32_t clockMs,
                           const PatternView& view)
{
    if (m_Planes.empty()) return;
    PaintScene(view);

    // The moving square: one full sweep across the picture every 64 frames.
    const int side = std::max(8, m_nHeight / 6) & ~1;
    const int travel = std::max(1, m_nWidth - side);
    // At 352 x 288 the side is 48 and the travel 304, so frame 0 is at 0, frame 63 at 304 and
    // frame 64 back at 0.
    const int pos = static_cast<int>((frameNumber % 64) * static_cast<uint32_t>(travel) / 63);
    FillRect(pos, m_nHeight / 2 - side / 2, side, side, 128, 128, 128);

    const int scale = std::max(1, m_nWidth / 176);
    char clock[32];
    // Hours wrap at 100, which keeps the text at 12 characters.
    const uint32_t s = clockMs / 1000;
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u.%03u", (s / 3600) % 100, (s / 60) % 60,
                  s % 60, clockMs % 1000);
    DrawText(2 * scale, 2 * scale, scale,
             label.substr(0, static_cast<size_t>(m_nWidth / (4 * scale))));
    DrawText(2 * scale, m_nHeight - 8 * scale, scale, clock);
}

}  // namespace testmedia

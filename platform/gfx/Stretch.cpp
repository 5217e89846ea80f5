#include "platform/gfx/Stretch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVELA_STRETCH_SHUFFLE 1
#endif

namespace plat::detail {

namespace {

// One axis of one geometry: for the destination positions first .. first + map.size() - 1
// (inside the clip, with a source position inside the source) the source position of each.
// The map is non-decreasing, so the positions that read the source form one run.
struct AxisMap {
    // The geometry the map is for.
    int dst = 0;
    int length = 0;
    int src = 0;
    int srcLength = 0;
    int clipLo = 0;
    int clipHi = 0;
    int sourceSize = 0;
    bool used = false;
    // The map.
    int first = 0;
    std::vector<int> map;
    // Column maps only: the map by groups of four destination pixels whose sources lie within
    // four pixels from the group's first (every group when enlarging), for one byte shuffle
    // per group: where its source starts, and which bytes of the four pixels from there go
    // where (the top byte of each cleared). Groups from the start of the map, while they fit.
    std::vector<int> groupBase;
    std::vector<std::array<std::uint8_t, 16>> groupShuffle;

    bool Is(int d, int n, int s, int sn, int lo, int hi, int size) const
    {
        return used && dst == d && length == n && src == s && srcLength == sn && clipLo == lo &&
               clipHi == hi && sourceSize == size;
    }
};

// A few geometries per axis: the live view, a playback window and an odd dialog at once.
constexpr std::size_t kKeptMaps = 4;

struct AxisCache {
    std::array<AxisMap, kKeptMaps> maps;
    std::size_t next = 0;  // the entry replaced next

    const AxisMap& For(int d, int n, int s, int sn, int lo, int hi, int size)
    {
        for (const AxisMap& m : maps)
            if (m.Is(d, n, s, sn, lo, hi, size)) return m;
        AxisMap& m = maps[next];
        next = (next + 1) % kKeptMaps;
        m.dst = d;
        m.length = n;
        m.src = s;
        m.srcLength = sn;
        m.clipLo = lo;
        m.clipHi = hi;
        m.sourceSize = size;
        m.used = true;
        m.map.clear();
        m.first = 0;
        const int from = std::max(d, lo);
        const int to = std::min(d + n, hi);
        for (int p = from; p < to; ++p) {
            const long long at = s + (2LL * (p - d) + 1) * sn / (2LL * n);
            if (at < 0) continue;
            if (at >= size) break;
            if (m.map.empty()) m.first = p;
            m.map.push_back(static_cast<int>(at));
        }
        m.groupBase.clear();
        m.groupShuffle.clear();
        for (std::size_t g = 0; g + 4 <= m.map.size(); g += 4) {
            const int base = m.map[g];
            if (m.map[g + 3] - base > 3 || base + 4 > size) break;
            std::array<std::uint8_t, 16> shuffle{};
            for (int k = 0; k < 4; ++k) {
                const int at = 4 * (m.map[g + static_cast<std::size_t>(k)] - base);
                shuffle[static_cast<std::size_t>(4 * k)] = static_cast<std::uint8_t>(at);
                shuffle[static_cast<std::size_t>(4 * k + 1)] = static_cast<std::uint8_t>(at + 1);
                shuffle[static_cast<std::size_t>(4 * k + 2)] = static_cast<std::uint8_t>(at + 2);
                shuffle[static_cast<std::size_t>(4 * k + 3)] = 0x80;  // cleared
            }
            m.groupBase.push_back(base);
            m.groupShuffle.push_back(shuffle);
        }
        return m;
    }
};

AxisCache& ColumnMapsLocked()
{
    static AxisCache s_Columns;
    return s_Columns;
}

AxisCache& RowMapsLocked()
{
    static AxisCache s_Rows;
    return s_Rows;
}

// 0x00RRGGBB from the bytes blue, green, red at p.
inline std::uint32_t LoadBgr3(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) |
           p[0];
}
// The same by one four-byte load; the byte after the pixel must be readable.
inline std::uint32_t LoadBgr4(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v & 0xFFFFFFu;
}

// One destination row from one source row. fast: how many leading columns read a pixel that
// is not the last of its row (a four-byte load stays inside the row).
void RowBytesToWords(std::uint32_t* out, const std::uint8_t* row, const int* cols, int n, int fast)
{
    int i = 0;
    for (; i < fast; ++i) out[i] = LoadBgr4(row + 3 * cols[i]);
    for (; i < n; ++i) out[i] = LoadBgr3(row + 3 * cols[i]);
}

#ifdef ORVELA_STRETCH_SHUFFLE
bool ShuffleAvailable()
{
    static const bool available = __builtin_cpu_supports("ssse3") != 0;
    return available;
}

// Four destination pixels per shuffle of the four source pixels under them; returns how many
// pixels it wrote.
__attribute__((target("ssse3"))) int ShuffleRow(std::uint32_t* out, const std::uint32_t* row,
                                                const AxisMap& cols)
{
    const std::size_t groups = cols.groupBase.size();
    for (std::size_t g = 0; g < groups; ++g) {
        const __m128i pixels =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + cols.groupBase[g]));
        const __m128i pick =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols.groupShuffle[g].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_shuffle_epi8(pixels, pick));
    }
    return static_cast<int>(4 * groups);
}
#endif

// Surface words carry nothing in their top byte, so clearing it changes nothing there; row
// sources may leave anything in it.
void RowWordsToWords(std::uint32_t* __restrict out, const std::uint32_t* __restrict row,
                     const int* __restrict cols, int n, int i = 0)
{
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t a = row[cols[i]];
        const std::uint32_t b = row[cols[i + 1]];
        const std::uint32_t c = row[cols[i + 2]];
        const std::uint32_t d = row[cols[i + 3]];
        out[i] = a & 0xFFFFFFu;
        out[i + 1] = b & 0xFFFFFFu;
        out[i + 2] = c & 0xFFFFFFu;
        out[i + 3] = d & 0xFFFFFFu;
    }
    for (; i < n; ++i) out[i] = row[cols[i]] & 0xFFFFFFu;
}

// The row scratch of row sources: grows to the widest source, never per frame.
std::vector<std::uint32_t>& RowScratchLocked()
{
    static std::vector<std::uint32_t> s_Row;
    return s_Row;
}

void RowBytesToBytes(std::uint8_t* out, const std::uint8_t* row, const int* cols, int n)
{
    for (int i = 0; i < n; ++i, out += 3) std::memcpy(out, row + 3 * cols[i], 3);
}

void RowWordsToBytes(std::uint8_t* out, const std::uint32_t* row, const int* cols, int n)
{
    for (int i = 0; i < n; ++i, out += 3) {
        const std::uint32_t v = row[cols[i]];
        out[0] = static_cast<std::uint8_t>(v);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v >> 16);
    }
}

}  // namespace

void StretchCanvasLocked(const Canvas& to, int x, int y, int width, int height, const Canvas& from,
                         int srcX, int srcY, int srcWidth, int srcHeight)
{
    const AxisMap& cols =
        ColumnMapsLocked().For(x, width, srcX, srcWidth, to.clip.left, to.clip.right, from.width);
    const AxisMap& rows =
        RowMapsLocked().For(y, height, srcY, srcHeight, to.clip.top, to.clip.bottom, from.height);
    const int n = static_cast<int>(cols.map.size());
    if (n == 0 || rows.map.empty()) return;
    const int* map = cols.map.data();
    int fast = n;
    while (fast > 0 && map[fast - 1] >= from.width - 1) --fast;

    const std::size_t outBytes =
        to.words ? static_cast<std::size_t>(n) * 4 : static_cast<std::size_t>(n) * 3;
    const std::uint8_t* previous = nullptr;  // the destination row written last
    int previousSource = -1;
    for (std::size_t j = 0; j < rows.map.size(); ++j) {
        const int dy = rows.first + static_cast<int>(j);
        const int sy = rows.map[j];
        std::uint8_t* out =
            to.words ? reinterpret_cast<std::uint8_t*>(
                           to.words + static_cast<std::ptrdiff_t>(dy) * to.width + cols.first)
                     : to.Row(dy) + cols.first * 3;
        if (sy == previousSource) {
            std::memcpy(out, previous, outBytes);
        } else if (from.words) {
            const std::uint32_t* row = from.words + static_cast<std::ptrdiff_t>(sy) * from.width;
            if (to.words)
                RowWordsToWords(reinterpret_cast<std::uint32_t*>(out), row, map, n);
            else
                RowWordsToBytes(out, row, map, n);
        } else {
            const std::uint8_t* row = from.Row(sy);
            if (to.words)
                RowBytesToWords(reinterpret_cast<std::uint32_t*>(out), row, map, n, fast);
            else
                RowBytesToBytes(out, row, map, n);
        }
        previous = out;
        previousSource = sy;
    }
}

void StretchRowsLocked(const Canvas& to, int x, int y, int width, int height, const RowSource& from)
{
    const int sourceWidth = from.Width();
    const int sourceHeight = from.Height();
    if (sourceWidth <= 0 || sourceHeight <= 0) return;
    const AxisMap& cols =
        ColumnMapsLocked().For(x, width, 0, sourceWidth, to.clip.left, to.clip.right, sourceWidth);
    const AxisMap& rows =
        RowMapsLocked().For(y, height, 0, sourceHeight, to.clip.top, to.clip.bottom, sourceHeight);
    const int n = static_cast<int>(cols.map.size());
    if (n == 0 || rows.map.empty()) return;
    std::vector<std::uint32_t>& scratch = RowScratchLocked();
    if (scratch.size() < static_cast<std::size_t>(sourceWidth))
        scratch.resize(static_cast<std::size_t>(sourceWidth));
    const int* map = cols.map.data();
    const std::size_t outBytes =
        to.words ? static_cast<std::size_t>(n) * 4 : static_cast<std::size_t>(n) * 3;
    const std::uint8_t* previous = nullptr;
    int previousKey = 0;
    for (std::size_t j = 0; j < rows.map.size(); ++j) {
        const int dy = rows.first + static_cast<int>(j);
        const int key = from.RowKey(rows.map[j]);
        std::uint8_t* out =
            to.words ? reinterpret_cast<std::uint8_t*>(
                           to.words + static_cast<std::ptrdiff_t>(dy) * to.width + cols.first)
                     : to.Row(dy) + cols.first * 3;
        if (previous && key == previousKey) {
            std::memcpy(out, previous, outBytes);
        } else {
            const std::uint32_t* row = from.Row(rows.map[j], scratch.data());
            if (to.words) {
                auto* words = reinterpret_cast<std::uint32_t*>(out);
                int done = 0;
#ifdef ORVELA_STRETCH_SHUFFLE
                if (ShuffleAvailable()) done = ShuffleRow(words, row, cols);
#endif
                RowWordsToWords(words, row, map, n, done);
            } else
                RowWordsToBytes(out, row, map, n);
        }
        previous = out;
        previousKey = key;
    }
}

}  // namespace plat::detail

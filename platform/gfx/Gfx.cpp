// Device contexts, DIB sections, stretch copy, fills and text.
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/GfxState.h"
#include "platform/gfx/Stretch.h"
#include "platform/gfx/TextRenderer.h"

namespace plat::detail {

namespace {

// At this limit a row takes 12288 bytes and a whole bitmap 50331648, so the size sums in
// CreateDIBSection stay well inside an int.
constexpr int kMaxBitmapSide = 4096;

// A released window DC's table node, kept for the next GetDC: a stream thread painting every
// frame then draws without touching the heap (the stretch copy keeps its maps likewise).
decltype(GfxState::dcs)::node_type& SpareDcLocked()
{
    // Holds one node at most and is guarded by Gfx().lock. It is empty until ReleaseDC first fills
    // it.
    static decltype(GfxState::dcs)::node_type s_Spare;
    return s_Spare;
}

}  // namespace

GfxState& Gfx()
{
    // Never destroyed: threads may still reach it while the process exits.
    static GfxState* state = new GfxState;
    return *state;
}

// Device contexts and bitmaps draw from the same counter. It starts at 1, which leaves 0 to mean
// "none" in Dc::bitmap and Bitmap::selectedIn.
std::uint32_t NewObjectIdLocked() { return Gfx().nextObjectId++; }

void TouchScreenLocked() { ++Gfx().generation; }

// Gives null as long as no lookup function has been set, so window DCs then cannot be obtained or
// drawn on, while memory DCs still work.
Surface* WindowSurfaceLocked(std::uint32_t hwnd)
{
    return Gfx().windowSurfaceLocked ? Gfx().windowSurfaceLocked(hwnd) : nullptr;
}

void Surface::Resize(int w, int h, std::uint32_t fill)
{
    // Negative sizes become 0, which leaves pixels empty; CanvasForDcLocked then refuses the
    // surface.
    width = std::max(w, 0);
    height = std::max(h, 0);
    // The old picture is dropped, not kept in a corner, and the buffer may move, so a Canvas made
    // before this call must not be used after it.
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    ++draws;
}

bool CanvasForDcLocked(std::uint32_t dcId, Canvas& out, bool reading)
{
    // Cleared first, so that nothing from an earlier use of out survives a failed lookup.
    out = Canvas{};
    auto it = Gfx().dcs.find(dcId);
    if (it == Gfx().dcs.end()) return false;
    const Dc& dc = it->second;
    if (dc.memory) {
        // A memory DC with nothing selected holds bitmap 0, which is no key in the map, so it
        // fails here.
        auto b = Gfx().bitmaps.find(dc.bitmap);
        if (b == Gfx().bitmaps.end()) return false;
        out.bytes = b->second.bits.get();
        out.stride = b->second.stride;
        out.bottomUp = b->second.bottomUp;
        out.width = b->second.width;
        out.height = b->second.height;
    } else {
        Surface* surface = WindowSurfaceLocked(dc.hwnd);
        if (!surface || surface->pixels.empty()) return false;
        out.words = surface->pixels.data();
        out.width = surface->width;
        out.height = surface->height;
        // Counted before any drawing happens, so a call whose pixels are all clipped away still
        // raises the count.
        if (!reading) ++surface->draws;
        TouchScreenLocked();
    }
    // Starts as the whole area; DrawTextLocked narrows its own copy further.
    out.clip = RECT{0, 0, out.width, out.height};
    return out.Valid();
}

void ForgetWindowDcsLocked(std::uint32_t hwnd)
{
    for (auto it = Gfx().dcs.begin(); it != Gfx().dcs.end();) {
        // erase returns the entry that follows, so the iterator is advanced by hand only when
        // nothing was removed. Handles to the erased DCs simply stop being found.
        if (!it->second.memory && it->second.hwnd == hwnd)
            it = Gfx().dcs.erase(it);
        else
            ++it;
    }
}

Dc* FindDcLocked(HDC hdc)
{
    // The returned pointer stays good while the lock is held and that entry is not erased;
    // inserting other DCs does not move it.
    auto it = Gfx().dcs.find(hdc.id);
    return it == Gfx().dcs.end() ? nullptr : &it->second;
}

// Splits text into the lines DrawText shows.
std::vector<std::u16string> LayoutLines(std::u16string_view text, UINT format, int width)
{
    // The result has at least one line, even for empty text, and a final line feed adds an empty
    // one: "a\n" gives "a" and "".
    std::vector<std::u16string> lines;
    if (format & DT_SINGLELINE) {
        std::u16string line;
        // Each character is replaced by itself or one space, so a carriage return plus line feed
        // becomes two spaces.
        for (char16_t c : text) line.push_back(c == u'\n' || c == u'\r' ? u' ' : c);
        lines.push_back(std::move(line));
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(u'\n', start);
        std::u16string para(
            text.substr(start, end == std::u16string_view::npos ? end : end - start));
        // Drops the carriage return of a CR LF pair, so that it neither counts in the width nor
        // gets drawn.
        if (!para.empty() && para.back() == u'\r') para.pop_back();
        if (!(format & DT_WORDBREAK) || TextWidth(para) <= width) {
            lines.push_back(std::move(para));
        } else {
            // Greedy word wrap; a word wider than the line is kept whole.
            std::u16string line;
            // For "aa bb cc" with room for five characters: line grows to "aa bb", the candidate
            // "aa bb cc" is too wide, so "aa bb" is pushed and line restarts as "cc".
            std::size_t i = 0;
            while (i < para.size()) {
                std::size_t sp = para.find(u' ', i);
                std::u16string word = para.substr(i, sp == std::u16string::npos ? sp : sp - i);
                std::u16string candidate = line.empty() ? word : line + u' ' + word;
                // The test for an empty line is what lets an overlong word through; without it an
                // empty line would be pushed ahead of that word.
                if (!line.empty() && TextWidth(candidate) > width) {
                    lines.push_back(line);
                    line = word;
                } else {
                    line = std::move(candidate);
                }
                if (sp == std::u16string::npos) break;
                i = sp + 1;
            }
            // The loop pushes a line only when the next word overflows it, so the last one is
            // still pending here.
            lines.push_back(std::move(line));
        }
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

int DrawTextLocked(const Canvas& canvasIn, const Dc& dc, std::u16string_view text, const RECT& rc,
                   UINT format, bool bold)
{
    // A copy, so that the clip narrowed to rc does not reach the caller's canvas.
    Canvas canvas = canvasIn;
    canvas.clip.left = std::max(canvas.clip.left, rc.left);
    canvas.clip.top = std::max(canvas.clip.top, rc.top);
    canvas.clip.right = std::min(canvas.clip.right, rc.right);
    canvas.clip.bottom = std::min(canvas.clip.bottom, rc.bottom);
    const FontMetrics fm = TextMetrics(bold);
    const auto lines = LayoutLines(text, format, rc.right - rc.left);
    int y = rc.top;
    if (format & DT_SINGLELINE) {
        // With rc from 10 to 40 and a line height of 14, y is 10 + (30 - 14) / 2 = 18. DT_VCENTER
        // wins if DT_BOTTOM is set too. A line taller than rc starts above it and is cut by the
        // clip.
        if (format & DT_VCENTER)
            y = rc.top + (rc.bottom - rc.top - fm.lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rc.bottom - fm.lineHeight;
    }
    const std::uint32_t fg = ToPixel(dc.text);
    const std::uint32_t bg = ToPixel(dc.bk);
    for (const auto& line : lines) {
        const int w = TextWidth(line, bold);
        int x = rc.left;
        // A line wider than rc gets an x left of it, so centred text loses both ends to the clip
        // and right-aligned text its beginning.
        if (format & DT_CENTER)
            x = rc.left + (rc.right - rc.left - w) / 2;
        else if (format & DT_RIGHT)
            x = rc.right - w;
        // Must come before the glyphs, which it would otherwise cover. Only the line's own box is
        // filled, not the full width of rc.
        if (dc.bkMode == OPAQUE) canvas.Fill(RECT{x, y, x + w, y + fm.lineHeight}, bg);
        DrawTextLine(canvas, x, y, line, fg, bold);
        y += fm.lineHeight;
    }
    // Counts every laid-out line, including those that fell below rc and were clipped.
    return static_cast<int>(lines.size()) * fm.lineHeight;
}

}  // namespace plat::detail

namespace plat {

using namespace detail;

HBITMAP CreateDIBSection(HDC, const BitmapInfo& info, void** bits)
{
    // Done before any check, so each failing return leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    const BITMAPINFOHEADER& h = info.bmiHeader;
    if (h.biSize != 40 || h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB)
        return nullptr;
    // The sign only gives the row order, so the limits are tested on the size: -240 means 240
    // rows, top-down.
    const long height = h.biHeight < 0 ? -static_cast<long>(h.biHeight) : h.biHeight;
    if (h.biWidth <= 0 || height <= 0 || h.biWidth > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    Bitmap bm;
    bm.width = h.biWidth;
    bm.height = static_cast<int>(height);
    bm.bottomUp = h.biHeight > 0;
    // Rounds the row up to a multiple of 4 bytes: width 5 needs 15 and gets 16, width 4 needs 12
    // and keeps 12.
    bm.stride = (bm.width * 3 + 3) & ~3;
    // The trailing parentheses zero the pixels, and nothrow turns a failed allocation into a null
    // return. This runs before the lock is taken, so other threads can draw meanwhile.
    bm.bits.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bm.stride) *
                                                  static_cast<std::size_t>(bm.height)]());
    if (!bm.bits) return nullptr;
    std::lock_guard<std::mutex> guard(Gfx().lock);
    const std::uint32_t id = NewObjectIdLocked();
    // Must be read before bm is moved from. The move hands over the same buffer, so the address
    // stays good until DeleteObject.
    if (bits) *bits = bm.bits.get();
    Gfx().bitmaps.emplace(id, std::move(bm));
    return HBITMAP(id);
}

int GetObject(HBITMAP hBitmap, BITMAP* out)
{
    if (!out) return 0;
    std::lock_guard<std::mutex> guard(Gfx().lock);
    auto it = Gfx().bitmaps.find(hBitmap.id);
    if (it == Gfx().bitmaps.end()) return 0;
    const Bitmap& b = it->second;
    *out = BITMAP{};
    out->bmWidth = b.width;
    out->bmHeight = b.height;
    out->bmWidthBytes = b.stride;
    // The bitmap keeps ownership; the pointer dies with DeleteObject.
    out->bmBits = b.bits.get();
    return static_cast<int>(sizeof(BITMAP));
}

BOOL DeleteObject(HBITMAP hBitmap)
{
    // Declared ahead of the guard because locals are destroyed in reverse order: the mutex is
    // unlocked first, then the pixels are freed.
    std::unique_ptr<std::uint8_t[]> freed;  // released outside the lock
    std::lock_guard<std::mutex> guard(Gfx().lock);
    auto it = Gfx().bitmaps.find(hBitmap.id);
    if (it == Gfx().bitmaps.end()) return 0;
    // Otherwise the DC would keep the id of a bitmap that is gone. A bitmap selected nowhere has
    // selectedIn 0, which matches no DC.
    if (Dc* dc = FindDcLocked(HDC(it->second.selectedIn))) dc->bitmap = 0;
    freed = std::move(it->second.bits);
    Gfx().bitmaps.erase(it);
    return 1;
}

BOOL DeleteObject(HBRUSH hBrush) { return hBrush ? 1 : 0; }

HDC GetDC(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    // A null window is let through; whether its DC reaches any pixels is decided by the surface
    // lookup at each drawing call.
    if (hWnd && !WindowSurfaceLocked(hWnd.id)) return nullptr;
    Dc dc;
    dc.hwnd = hWnd.id;
    const std::uint32_t id = NewObjectIdLocked();
    // Both key and value are overwritten, so no colour or mode of the released DC carries over.
    // Moving the node into the map leaves the spare empty for the next ReleaseDC.
    if (auto& spare = SpareDcLocked(); !spare.empty()) {
        spare.key() = id;
        spare.mapped() = dc;
        Gfx().dcs.insert(std::move(spare));
    } else {
        Gfx().dcs.emplace(id, dc);
    }
    return HDC(id);
}

std::uint64_t GetWindowDrawCount(HWND hWnd)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    const Surface* surface = WindowSurfaceLocked(hWnd.id);
    return surface ? surface->draws : 0;
}

int ReleaseDC(HWND, HDC hdc)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    auto it = Gfx().dcs.find(hdc.id);
    // Memory DCs are refused; they belong to DeleteDC, which also unlinks their bitmap. The window
    // argument is not looked at.
    if (it == Gfx().dcs.end() || it->second.memory) return 0;
    // extract unlinks the node without freeing it. If a spare is already kept, this one is freed
    // as usual.
    if (auto& spare = SpareDcLocked(); spare.empty())
        spare = Gfx().dcs.extract(it);
    else
        Gfx().dcs.erase(it);
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc dc;
    dc.memory = true;
    const std::uint32_t id = NewObjectIdLocked();
    Gfx().dcs.emplace(id, dc);
    return HDC(id);
}

BOOL DeleteDC(HDC hdc)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    auto it = Gfx().dcs.find(hdc.id);
    if (it == Gfx().dcs.end() || !it->second.memory) return 0;
    // The bitmap outlives its DC, so only its back link is cleared.
    auto b = Gfx().bitmaps.find(it->second.bitmap);
    if (b != Gfx().bitmaps.end()) b->second.selectedIn = 0;
    Gfx().dcs.erase(it);
    return 1;
}

HBITMAP SelectObject(HDC hdc, HBITMAP hBitmap)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc* dc = FindDcLocked(hdc);
    if (!dc || !dc->memory) return nullptr;
    const std::uint32_t previous = dc->bitmap;
    // A null bitmap skips this block and just empties the DC. An unknown one returns before
    // anything has changed.
    if (hBitmap) {
        auto b = Gfx().bitmaps.find(hBitmap.id);
        if (b == Gfx().bitmaps.end()) return nullptr;
        // A bitmap sits in one DC at a time.
        if (Dc* other = FindDcLocked(HDC(b->second.selectedIn)); other && other != dc)
            other->bitmap = 0;
        b->second.selectedIn = hdc.id;
    }
    auto old = Gfx().bitmaps.find(previous);
    // Selecting the bitmap already in place must not clear the link set just above. When DC 5
    // holds bitmap 7 and gets 8, 8 now points to 5, 7 to 0, and 7 is returned.
    if (old != Gfx().bitmaps.end() && previous != hBitmap.id) old->second.selectedIn = 0;
    dc->bitmap = hBitmap.id;
    return HBITMAP(previous);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop)
{
    if (rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    // One lock covers both canvases, so neither side can be resized or freed during the copy.
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Canvas to;
    Canvas from;
    if (!CanvasForDcLocked(dst.id, to) || !CanvasForDcLocked(src.id, from, true)) return 0;
    StretchCanvasLocked(to, x, y, width, height, from, srcX, srcY, srcWidth, srcHeight);
    return 1;
}

BOOL StretchRows(HDC dst, int x, int y, int width, int height, const RowSource& src)
{
    if (width <= 0 || height <= 0 || src.Width() <= 0 || src.Height() <= 0) return 0;
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Canvas to;
    if (!CanvasForDcLocked(dst.id, to)) return 0;
    // Methods of src called from here run with the drawing lock held. They must not call drawing
    // functions of this layer, since the mutex is not recursive.
    StretchRowsLocked(to, x, y, width, height, src);
    return 1;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (!rect || !brush) return 0;
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Canvas c;
    if (!CanvasForDcLocked(hdc.id, c)) return 0;
    // Fill does the clipping, so a rectangle wholly outside still counts as success. Brush id
    // 0x100 is colour 0xFF, pure red, and becomes pixel 0xFF0000.
    c.Fill(*rect, ToPixel(BrushColor(brush)));
    return 1;
}

int DrawText(HDC hdc, const char16_t* text, int count, RECT* rect, UINT format)
{
    if (!text || !rect) return 0;
    // Any negative count, not just -1, means the text ends at its terminator.
    std::u16string_view view = count < 0
                                   ? std::u16string_view(text)
                                   : std::u16string_view(text, static_cast<std::size_t>(count));
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc* dc = FindDcLocked(hdc);
    Canvas c;
    if (!dc || !CanvasForDcLocked(hdc.id, c)) return 0;
    const int h = DrawTextLocked(c, *dc, view, *rect, format, false);
    // 0 is kept for failure, so a height that is not positive is reported as 1.
    return h > 0 ? h : 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc* dc = FindDcLocked(hdc);
    // The failure value lies outside the 0x00BBGGRR range, so it cannot be mistaken for a previous
    // colour made by RGB.
    if (!dc) return 0xFFFFFFFF;
    return std::exchange(dc->text, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc* dc = FindDcLocked(hdc);
    if (!dc) return 0xFFFFFFFF;
    return std::exchange(dc->bk, color);
}

int SetBkMode(HDC hdc, int mode)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Dc* dc = FindDcLocked(hdc);
    // An unknown mode is refused and the old one stays. 0 is free to signal failure because the
    // two modes are 1 and 2.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->bkMode, mode);
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    std::lock_guard<std::mutex> guard(Gfx().lock);
    Canvas c;
    // Canvas::Get does no range check, so this test is what keeps the read inside the pixels. The
    // canvas is fetched first because its size is needed for it.
    if (!CanvasForDcLocked(hdc.id, c, true) || x < 0 || y < 0 || x >= c.width || y >= c.height)
        return 0xFFFFFFFF;
    return FromPixel(c.Get(x, y));
}

COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 48, 112);
    case COLOR_ACTIVECAPTION: return RGB(16, 72, 160);
    case COLOR_INACTIVECAPTION: return RGB(120, 140, 170);
    case COLOR_MENU: return RGB(255, 255, 255);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 84, 180);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(222, 222, 222);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(150, 150, 150);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    // Unknown indices come out white, so the caller gets no sign of a wrong one.
    default: return RGB(255, 255, 255);
    }
}

HBRUSH GetSysColorBrush(int index) { return BrushOf(GetSysColor(index)); }

// Nothing is allocated: the handle holds the colour plus one, so that black becomes 1 and differs
// from a null brush. BrushOf drops the top byte of color.
HBRUSH CreateSolidBrush(COLORREF color) { return BrushOf(color); }

HBRUSH GetStockObject(int index)
{
    switch (index) {
    case WHITE_BRUSH: return BrushOf(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return BrushOf(RGB(192, 192, 192));
    case GRAY_BRUSH: return BrushOf(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return BrushOf(RGB(64, 64, 64));
    case BLACK_BRUSH: return BrushOf(RGB(0, 0, 0));
    // Unlike GetSysColor, an unknown index yields a null handle, which FillRect rejects.
    default: return nullptr;
    }
}

}  // namespace plat

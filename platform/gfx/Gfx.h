#pragma once

// Device contexts, bitmaps and drawing.
//
// Every window draws into its own surface; the compositor stacks them onto the screen. Device
// contexts may be used from any thread: every drawing call takes one process-wide drawing lock,
// so calls never interleave. The bits of a DIB section are plain memory that the caller writes
// without any lock of ours (the viewer guards them with its own mutex).
//
// Drawing on a window's DC is clipped to its client area; a memory DC draws into the bitmap
// selected into it (nothing without one).
#include "platform/gfx/UiTypes.h"

namespace plat {

// --- Bitmaps
// ----------------------------------------------------------------------------------------
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;  // positive: bottom-up rows; negative: top-down
    WORD biPlanes = 1;
    WORD biBitCount = 24;
    DWORD biCompression = BI_RGB;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct BitmapInfo {
    BITMAPINFOHEADER bmiHeader;
};
using BITMAPINFO = BitmapInfo;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;      // always positive
    LONG bmWidthBytes = 0;  // row length in bytes, rounded up to 4
    WORD bmPlanes = 1;
    WORD bmBitsPixel = 24;
    void* bmBits = nullptr;
};

// A 24-bit uncompressed bitmap (bytes blue, green, red; rows rounded up to 4 bytes), zeroed.
// Only biSize 40, biPlanes 1, biBitCount 24 and BI_RGB are accepted, up to 4096 x 4096.
// *bits receives the pixels (null on failure). hdc is not needed and may be null.
[[nodiscard]] HBITMAP CreateDIBSection(HDC hdc, const BitmapInfo& info, void** bits);
// Fills the record; returns its size, 0 for a handle that is no bitmap.
int GetObject(HBITMAP hBitmap, BITMAP* out);
// Frees the bitmap; one still selected into a DC is taken out of it first.
BOOL DeleteObject(HBITMAP hBitmap);
// Brushes are values and need no freeing; accepted for symmetry.
BOOL DeleteObject(HBRUSH hBrush);

// --- Device contexts
// ------------------------------------------------------------------------------
[[nodiscard]] HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hdc);
// How often the window's pixels may have changed: each resize counts, and each drawing call
// that reached them through a DC of the window (a FillRect or StretchRows that succeeded
// counts exactly once; GetPixel and the source of a copy do not count). 0 without a window.
// A painter that finds the count where its own last drawing left it knows nobody drew since.
[[nodiscard]] std::uint64_t GetWindowDrawCount(HWND hWnd);
// A memory DC with no bitmap selected; hdc may be null.
[[nodiscard]] HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// Selects the bitmap into a memory DC; returns the one selected before (null the first time,
// which may be selected back). Null on failure.
HBITMAP SelectObject(HDC hdc, HBITMAP hBitmap);

// --- Drawing
// --------------------------------------------------------------------------------------------
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Copies the source rectangle onto the destination rectangle, scaling by nearest neighbour
// (each destination pixel takes the source pixel under its centre). Source pixels outside the
// bitmap are not read and their destination pixels are left alone. Only SRCCOPY; sizes must be
// positive.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop);

// A picture kept in some other form than a bitmap (a decoder's planes), handed to the stretch
// copy one row at a time: only the rows the destination shows are asked for, each once for
// however many destination rows show it.
class RowSource {
public:
    virtual ~RowSource() = default;
    [[nodiscard]] virtual int Width() const = 0;
    [[nodiscard]] virtual int Height() const = 0;
    // Rows with the same key hold the same pixels, so one is made and the others copied.
    [[nodiscard]] virtual int RowKey(int row) const = 0;
    // Row 0 is the top. Width() pixels 0x..RRGGBB (the top byte is not read), written into
    // scratch (room for Width() of them) or kept elsewhere; the pointer is read at once.
    [[nodiscard]] virtual const DWORD* Row(int row, DWORD* scratch) const = 0;
};

// StretchBlt of a whole row source onto a DC, by the same pixel centres.
BOOL StretchRows(HDC dst, int x, int y, int width, int height, const RowSource& src);

// Fills left..right-1 x top..bottom-1. Returns nonzero on success.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;  // only with DT_SINGLELINE
inline constexpr UINT DT_BOTTOM = 0x0008;   // only with DT_SINGLELINE
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOPREFIX = 0x0800;

// Draws in the platform font (DejaVu Sans, 11 pixels). Without DT_SINGLELINE the text is laid
// out in lines from the top of the rectangle, broken at line feeds and, with DT_WORDBREAK, at
// spaces to fit the width; vertical alignment then has no effect. With DT_SINGLELINE line feeds
// are drawn as spaces. count -1 means a terminated text. The text colour is used for the
// glyphs; in OPAQUE mode each line's box is filled with the background colour first. Drawing
// is clipped to the rectangle. Returns the height of the text drawn, 0 on failure.
int DrawText(HDC hdc, const char16_t* text, int count, RECT* rect, UINT format);

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
// Each returns the previous value. A DC starts with black text on white, OPAQUE.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);

// The colour of one pixel; 0xFFFFFFFF outside the surface. Reads what drawing has put there.
[[nodiscard]] COLORREF GetPixel(HDC hdc, int x, int y);

// --- Colours and brushes
// ----------------------------------------------------------------------------
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;  // black
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;

[[nodiscard]] COLORREF GetSysColor(int index);
[[nodiscard]] HBRUSH GetSysColorBrush(int index);
[[nodiscard]] HBRUSH CreateSolidBrush(COLORREF color);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
// Stock brushes only.
[[nodiscard]] HBRUSH GetStockObject(int index);

}  // namespace plat

#pragma once

// Basic types of the window and drawing layer, with the handheld's names so that window code
// reads the way it was designed. Handles are small ids, never pointers: a handle to something
// already destroyed simply finds nothing.
#include <cstddef>
#include <cstdint>

namespace plat {

using UINT = unsigned int;
using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR

// An id-valued handle. The null handle is 0 and compares equal to nullptr, so code can keep
// writing `if (m_hWnd == nullptr)` and `m_hMemDC = nullptr`.
template <typename Tag>
struct Handle {
    std::uint32_t id = 0;

    constexpr Handle() = default;
    constexpr Handle(std::nullptr_t) {}
    constexpr explicit Handle(std::uint32_t value) : id(value) {}
    constexpr explicit operator bool() const { return id != 0; }
    friend constexpr bool operator==(Handle a, Handle b) { return a.id == b.id; }
    friend constexpr bool operator==(Handle a, std::nullptr_t) { return a.id == 0; }
};

using HWND = Handle<struct WindowTag>;
using HMENU = Handle<struct MenuTag>;
using HDC = Handle<struct DcTag>;
using HBITMAP = Handle<struct BitmapTag>;
using HBRUSH = Handle<struct BrushTag>;
using HINSTANCE = Handle<struct InstanceTag>;

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi)
{
    return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi)
{
    return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Handles travel in message parameters (a control's handle in WM_COMMAND, a DC in WM_CTLCOLOR*).
inline LPARAM HandleToLParam(HWND h) { return static_cast<LPARAM>(h.id); }
inline HWND LParamToHwnd(LPARAM v) { return HWND(static_cast<std::uint32_t>(v)); }

}  // namespace plat

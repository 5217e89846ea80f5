#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Text shown, typed or stored is UTF-16 (char16_t, host order). Text on the wire and in the
// camera definition files is in an 8-bit code page: ORVELA_CODEPAGE, default WINDOWS-1252
// (any name iconv knows).
[[nodiscard]] std::string CodePageName();

// Code page conversions into a fixed target of `room` elements, terminator included. The
// source ends at its first NUL or its end. Text that does not fit is cut at a character
// boundary; a character the other side lacks becomes '?'. The target is always terminated
// and never written past `room`. Returns the elements written before the terminator, or -1
// (no room at all, or the code page is unknown; the target is then empty when it has room).
[[nodiscard]] int WideToCodePage(std::u16string_view src, char* dst, size_t room);
[[nodiscard]] int CodePageToWide(std::string_view src, char16_t* dst, size_t room);

template <size_t N>
[[nodiscard]] int WideToCodePage(std::u16string_view src, char (&dst)[N])
{
    return WideToCodePage(src, dst, N);
}
template <size_t N>
[[nodiscard]] int CodePageToWide(std::string_view src, char16_t (&dst)[N])
{
    return CodePageToWide(src, dst, N);
}

// UTF-8 for the host (file names, terminal, fonts). Broken sequences become U+FFFD.
[[nodiscard]] std::string ToUtf8(std::u16string_view text);
[[nodiscard]] std::u16string FromUtf8(std::string_view text);

// Fixed text fields: length up to the first NUL, never reading past `room`.
[[nodiscard]] size_t TextLength(const char16_t* text, size_t room);
[[nodiscard]] size_t TextLength(const char* text, size_t room);

template <size_t N>
[[nodiscard]] std::u16string_view TextView(const char16_t (&field)[N])
{
    return {field, TextLength(field, N)};
}
template <size_t N>
[[nodiscard]] std::string_view TextView(const char (&field)[N])
{
    return {field, TextLength(field, N)};
}

// Copies at most room - 1 elements (up to the source's first NUL), always terminating; a
// UTF-16 surrogate pair is never split. Returns the elements copied. With room 0 nothing is
// written.
size_t CopyText(char16_t* dst, size_t room, std::u16string_view src);
size_t CopyText(char* dst, size_t room, std::string_view src);

template <size_t N>
size_t CopyText(char16_t (&dst)[N], std::u16string_view src)
{
    return CopyText(dst, N, src);
}
template <size_t N>
size_t CopyText(char (&dst)[N], std::string_view src)
{
    return CopyText(dst, N, src);
}

}  // namespace plat

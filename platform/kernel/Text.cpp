/*
 * Converts text between UTF-16, an 8-bit or multibyte code page and UTF-8, and copies it into
 * fixed buffers that are kept terminated. The code page conversions go through iconv with
 * descriptors cached per thread, while the UTF-8 ones are worked out by hand and need no setup.
 * The code page conversions and the copies stop at the first NUL of the source; the UTF-8
 * conversions take the whole view, embedded NULs included. Bad input does not fail a conversion:
 * it becomes '?' on the code page side and U+FFFD on the UTF-8 side.
 */
#include "platform/kernel/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <iconv.h>

namespace plat {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';
// iconv_open reports failure as (iconv_t)-1, so that value rather than null marks a closed
// descriptor.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

template <typename Char>
std::basic_string_view<Char> UpToNul(std::basic_string_view<Char> s)
{
    const size_t nul = s.find(Char(0));
    return nul == std::basic_string_view<Char>::npos ? s : s.substr(0, nul);
}

// One pair of converters per thread, reopened when the code page setting changes; iconv
// descriptors must not be shared between threads.
struct Converters {
    std::string m_Name;
    iconv_t m_hToCodePage = kNoConverter;
    iconv_t m_hFromCodePage = kNoConverter;

    // Runs when the owning thread ends, as the only instance is thread_local.
    ~Converters() { CloseAll(); }

    void CloseAll()
    {
        if (m_hToCodePage != kNoConverter) iconv_close(m_hToCodePage);
        if (m_hFromCodePage != kNoConverter) iconv_close(m_hFromCodePage);
        // Marking both as closed lets a later CloseAll, for example from the destructor, run
        // without closing a descriptor twice.
        m_hToCodePage = m_hFromCodePage = kNoConverter;
    }

    // Called at the start of each code page conversion and cheap while the name stays the same.
    // After a failure both handles are closed, so the next call tries again even under the same
    // name.
    bool Open()
    {
        std::string name = CodePageName();
        if (name == m_Name && m_hToCodePage != kNoConverter) return true;
        CloseAll();
        m_Name = name;
        m_hToCodePage = iconv_open(name.c_str(), "UTF-16LE");
        m_hFromCodePage = iconv_open("UTF-16LE", name.c_str());
        // Both directions must open. A half-open pair is closed again, which is why checking
        // m_hToCodePage alone is enough above.
        if (m_hToCodePage == kNoConverter || m_hFromCodePage == kNoConverter) {
            CloseAll();
            return false;
        }
        return true;
    }
};

thread_local Converters t_Converters;

}  // namespace

std::string CodePageName()
{
    // Read anew on each call, so a changed setting takes effect at the next conversion. An empty
    // value counts as unset.
    const char* name = std::getenv("ORVELA_CODEPAGE");
    return name && *name ? name : "WINDOWS-1252";
}

int WideToCodePage(std::u16string_view src, char* dst, size_t room)
{
    if (!dst || room == 0) return -1;
    // Emptied before the converter is opened, so an unknown code page leaves a terminated empty
    // string along with the -1.
    dst[0] = '\0';
    if (!t_Converters.Open()) return -1;
    iconv_t cd = t_Converters.m_hToCodePage;
    // A call without buffers puts the descriptor back in its initial state; it is reused, and an
    // earlier text may have left it in the middle of a shift sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    src = UpToNul(src);
    size_t written = 0;
    const size_t limit = room - 1;
    for (size_t i = 0; i < src.size();) {
        // One character at a time, so a cut never falls inside a multibyte sequence.
        size_t units =
            IsHighSurrogate(src[i]) && i + 1 < src.size() && IsLowSurrogate(src[i + 1]) ? 2 : 1;
        char in[4];
        for (size_t k = 0; k < units; ++k) {
            // Low byte first whatever the host order, to match "UTF-16LE". The euro sign U+20AC
            // goes in as AC 20 and comes out as the single byte 80 in WINDOWS-1252.
            in[2 * k] = static_cast<char>(src[i + k] & 0xFF);
            in[2 * k + 1] = static_cast<char>(src[i + k] >> 8);
        }
        char out[16];
        char* inPtr = in;
        size_t inLeft = units * 2;
        char* outPtr = out;
        size_t outLeft = sizeof out;
        size_t produced = 0;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            // The failed call may have left the descriptor in a changed state; reset it so the
            // next character starts afresh. The whole character, one unit or a pair, then counts
            // as a single '?'.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out[0] = '?';
            produced = 1;
        } else {
            produced = sizeof out - outLeft;
        }
        // Checked before anything is written, so a character goes in whole or not at all. With
        // room 4 the limit is 3: after one two-byte character a second would need 4, and the text
        // ends at 2 bytes.
        if (written + produced > limit) break;
        for (size_t k = 0; k < produced; ++k) dst[written++] = out[k];
        i += units;
    }
    dst[written] = '\0';
    return static_cast<int>(written);
}

int CodePageToWide(std::string_view src, char16_t* dst, size_t room)
{
    if (!dst || room == 0) return -1;
    dst[0] = u'\0';
    if (!t_Converters.Open()) return -1;
    iconv_t cd = t_Converters.m_hFromCodePage;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    src = UpToNul(src);
    char* inPtr = const_cast<char*>(src.data());  // iconv's signature; the input is not written
    size_t inLeft = src.size();
    size_t written = 0;
    const size_t limit = room - 1;
    while (inLeft > 0 && written < limit) {
        // Room for one UTF-16 character, so each call yields at most one surrogate pair.
        unsigned char out[4];
        char* outPtr = reinterpret_cast<char*>(out);
        size_t outLeft = sizeof out;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const size_t bytes = sizeof out - outLeft;
        char16_t units[2];
        size_t count = bytes / 2;
        for (size_t k = 0; k < count; ++k)
            units[k] =
                static_cast<char16_t>(out[2 * k] | (static_cast<unsigned>(out[2 * k + 1]) << 8));
        // An error with bytes produced is no loss: the small output was full, or a bad byte
        // follows good ones. Those units are kept, and the next round starts at the byte where
        // iconv stopped.
        if (rc == static_cast<size_t>(-1) && bytes == 0) {
            // EILSEQ is an invalid sequence and EINVAL one cut off by the end of the input.
            // Anything else made no progress, and going on would loop forever.
            if (errno != EILSEQ && errno != EINVAL) break;
            // A byte the code page does not define: mark it and go on after it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            units[0] = u'?';
            count = 1;
            ++inPtr;
            --inLeft;
        }
        for (size_t k = 0; k < count; ++k) {
            const bool pair = IsHighSurrogate(units[k]) && k + 1 < count;
            if (written + (pair ? 2 : 1) > limit) {
                // Ends the outer loop too. With limit 3 and 2 units written a pair does not fit,
                // but one unit is still free, and later characters would otherwise slip in behind
                // the dropped pair.
                inLeft = 0;
                break;
            }
            dst[written++] = units[k];
            if (pair) dst[written++] = units[++k];
        }
    }
    dst[written] = u'\0';
    return static_cast<int>(written);
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            cp = 0x10000u + ((cp - 0xD800u) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            // Half a pair on its own has no valid UTF-8 form.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // The lead byte holds the top bits and each following byte 6 more: U+00E9 becomes C3
            // A9.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text)
{
    std::u16string out;
    // Enough for the result, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        // Smallest value that needs this many bytes. It rejects overlong forms: C0 80 decodes to
        // 0, which is below 0x80.
        uint32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1Fu, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0Fu, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07u, min = 0x10000;
        } else {
            // A continuation byte without a lead, or F8 to FF; each one gives its own U+FFFD.
            out += kReplacement;
            ++i;
            continue;
        }
        size_t k = 1;
        // Leaves k at the number of bytes used. For E2 82 41 it stops at 41 with k = 2, so the
        // broken pair of bytes becomes one U+FFFD and the 'A' is decoded next.
        for (; k <= extra && i + k < text.size(); ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (k <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Skip the lead and the continuation bytes that came with it.
            out += kReplacement;
            i += k;
            continue;
        }
        i += k;
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200 and gives D83D
            // DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// A null text has length 0, and a field without a NUL has length room. The bound is tested before
// the element is read.
size_t TextLength(const char16_t* text, size_t room)
{
    size_t n = 0;
    while (text && n < room && text[n] != u'\0') ++n;
    return n;
}

size_t TextLength(const char* text, size_t room)
{
    size_t n = 0;
    while (text && n < room && text[n] != '\0') ++n;
    return n;
}

size_t CopyText(char16_t* dst, size_t room, std::u16string_view src)
{
    if (!dst || room == 0) return 0;
    src = UpToNul(src);
    size_t n = src.size() < room - 1 ? src.size() : room - 1;
    // When the cut falls between the halves of a pair, drop the first half as well. With room 3
    // and 'A' plus a pair, n goes from 2 to 1.
    if (n > 0 && n < src.size() && IsHighSurrogate(src[n - 1]) && IsLowSurrogate(src[n])) --n;
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    dst[n] = u'\0';
    return n;
}

// Cuts by byte count alone, with no look at character boundaries in a multibyte text.
size_t CopyText(char* dst, size_t room, std::string_view src)
{
    if (!dst || room == 0) return 0;
    src = UpToNul(src);
    const size_t n = src.size() < room - 1 ? src.size() : room - 1;
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    dst[n] = '\0';
    return n;
}

}  // namespace plat

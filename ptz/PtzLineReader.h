#pragma once

// The line syntax shared by Info.ini and the definition files, over a file's whole text.
//
// A read takes at most 79 characters, up to and including a line feed, so a longer line is
// met as several lines. ASCII letters are upper-cased. A line splits into tokens at '=', CR
// and LF (runs count once, leading ones are skipped); tokens keep their spaces. The first
// token is the key, the second the value, the rest is ignored; a line without a value is
// not a key line. Comparisons ignore letter case and take whole tokens.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvela {

inline constexpr size_t kPtzLinePiece = 79;

struct PtzLine {
    std::string_view key;    // first token; empty for a line without tokens
    std::string_view value;  // second token; empty when there is none
    bool bKeyLine = false;   // a second token exists
};

[[nodiscard]] bool PtzEqualNoCase(std::string_view a, std::string_view b);

// Numbers read as far as they form one, after leading white space and a sign (and, for
// hexadecimal, a "0x"); no digit gives 0. Values beyond 32 bits saturate.
[[nodiscard]] int32_t PtzParseDecimal(std::string_view text);
[[nodiscard]] int32_t PtzParseHex(std::string_view text);

// Words of `text` split at white space, at most `maxWords`; the last of them, or empty.
[[nodiscard]] std::string_view PtzLastWord(std::string_view text, int maxWords);

class PtzLineReader {
public:
    // Takes a copy of the file's text and upper-cases it.
    explicit PtzLineReader(std::string_view text);

    enum class Find {
        Found,    // the key's line was read; its value is given
        Bracket,  // a key line whose key begins with '[' came first
        Failed,   // a line that is not a key line, or the end of the file, came first
    };

    // Reads the next line; false at the end of the text.
    [[nodiscard]] bool Next(PtzLine& line);

    // From the start of the file, the first line whose key is `name`; reading goes on after
    // it, and it is remembered as the section's start.
    [[nodiscard]] bool FindSection(std::string_view name);
    // Back to the line after the section header.
    void RewindSection() { m_nPos = m_nSectionStart; }
    void Rewind() { m_nPos = 0; }

    // Key lines from the current position until `key`: the section rules of the format.
    [[nodiscard]] Find FindKey(std::string_view key, std::string_view& value);
    // The same from the line after the section header.
    [[nodiscard]] Find FindSectionKey(std::string_view key, std::string_view& value)
    {
        RewindSection();
        return FindKey(key, value);
    }

private:
    std::string m_Text;
    size_t m_nPos = 0;
    size_t m_nSectionStart = 0;
};

}  // namespace orvela

/*
 * Turns a definition file's text into key and value lines, and words of it into numbers. Next does
 * the reading and moves m_nPos on; FindSection and FindKey are loops over it, so a search leaves
 * the position just after the last line it read. FindSection has to succeed before FindSectionKey,
 * which restarts from the position it stored. Lines are views into the reader's own copy of the
 * text and must not outlive it.
 */
#include "ptz/PtzLineReader.h"

#include <algorithm>
#include <limits>

namespace orvela {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '=' || c == '\r' || c == '\n'; }

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c, int base)
{
    // 99 is above both bases, so a non-digit fails the same test as a digit too large for the
    // base: 'A' in base 10 is 10 and gives -1.
    int v = 99;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

int32_t ParseNumber(std::string_view text, int base)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows it.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2], 16) >= 0)
        i += 2;
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{1} << 40;
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0) break;
        // The cap keeps long digit runs from overflowing 64 bits, yet lies outside the 32-bit
        // range, so the clamp still saturates: hexadecimal FFFFFFFF gives 2147483647, not -1.
        value = std::min(value * base + d, kLimit);
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool PtzEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

int32_t PtzParseDecimal(std::string_view text) { return ParseNumber(text, 10); }

int32_t PtzParseHex(std::string_view text) { return ParseNumber(text, 16); }

std::string_view PtzLastWord(std::string_view text, int maxWords)
{
    std::string_view last;
    size_t i = 0;
    for (int n = 0; n < maxWords; ++n) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        if (i == text.size()) break;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        last = text.substr(start, i - start);
    }
    return last;
}

PtzLineReader::PtzLineReader(std::string_view text) : m_Text(text)
{
    for (char& c : m_Text) c = Upper(c);
}

bool PtzLineReader::Next(PtzLine& line)
{
    line = {};
    if (m_nPos >= m_Text.size()) return false;
    const size_t start = m_nPos;
    const size_t limit = std::min(m_Text.size(), start + kPtzLinePiece);
    size_t end = start;
    while (end < limit && m_Text[end] != '\n') ++end;
    if (end < limit) ++end;  // the line feed belongs to this piece
    m_nPos = end;

    // The piece is 8-bit text: it ends at a zero byte.
    std::string_view piece(m_Text.data() + start, end - start);
    // m_nPos is already past the whole piece, so what follows a zero byte is skipped, not read as
    // another line.
    piece = piece.substr(0, piece.find('\0'));

    std::string_view tokens[2];
    size_t i = 0;
    for (std::string_view& token : tokens) {
        while (i < piece.size() && IsSeparator(piece[i])) ++i;
        const size_t begin = i;
        while (i < piece.size() && !IsSeparator(piece[i])) ++i;
        token = piece.substr(begin, i - begin);
    }
    line.key = tokens[0];
    line.value = tokens[1];
    line.bKeyLine = !tokens[1].empty();
    return true;
}

bool PtzLineReader::FindSection(std::string_view name)
{
    m_nPos = 0;
    PtzLine line;
    while (Next(line)) {
        if (!line.key.empty() && PtzEqualNoCase(line.key, name)) {
            m_nSectionStart = m_nPos;
            return true;
        }
    }
    // m_nSectionStart keeps its earlier value here, so a section key search after a miss would
    // start from the old place.
    return false;
}

PtzLineReader::Find PtzLineReader::FindKey(std::string_view key, std::string_view& value)
{
    value = {};
    PtzLine line;
    while (Next(line)) {
        if (!line.bKeyLine) return Find::Failed;
        if (PtzEqualNoCase(line.key, key)) {
            value = line.value;
            return Find::Found;
        }
        // Tested after the match, so a wanted key may itself begin with '['; front() is valid
        // because a key line has a non-empty first token.
        if (line.key.front() == '[') return Find::Bracket;
    }
    return Find::Failed;
}

}  // namespace orvela

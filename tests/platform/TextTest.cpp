/*
 * Checks the text conversions between UTF-16, the configured code page and UTF-8, and the copying
 * into fixed-size fields. The two code-page tests are driven by tables: for each row they set
 * ORVELA_CODEPAGE, fill an area with guard characters, convert into its first elements and then
 * check the count, the untouched guards and the text. The UTF-8 and fixed-field tests compare
 * results directly and leave the environment alone.
 */
#include "platform/kernel/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets ORVELA_CODEPAGE for one test and restores it afterwards.
class CodePage {
public:
    // A null name removes the variable, so those rows test the default code page whatever the
    // caller's environment holds.
    explicit CodePage(const char* name)
    {
        // The value is copied because a later setenv or unsetenv may invalidate the pointer from
        // getenv. The flag tells a variable that was set but empty from one that was not set.
        if (const char* old = std::getenv("ORVELA_CODEPAGE")) m_Old = old, m_bHadOld = true;
        if (name) {
            setenv("ORVELA_CODEPAGE", name, 1);
        } else {
            unsetenv("ORVELA_CODEPAGE");
        }
    }
    ~CodePage()
    {
        if (m_bHadOld) {
            setenv("ORVELA_CODEPAGE", m_Old.c_str(), 1);
        } else {
            unsetenv("ORVELA_CODEPAGE");
        }
    }

private:
    std::string m_Old;
    bool m_bHadOld = false;
};

constexpr char kGuard = '#';
// Larger than the biggest room in either table, 8, so at least eight guards follow the
// destination.
constexpr size_t kArea = 16;

struct NarrowCase {
    const char* codePage;
    std::u16string_view src;
    size_t room;
    // Characters written without the terminator, or -1 on failure: "Hello" needs room 6 to give 5,
    // and room 5 gives 4.
    int count;
    const char* expected;
};

TEST(TextTest, WideToCodePageNeverPassesTheRoom)
{
    const NarrowCase cases[] = {
        {nullptr, u"Hello", 6, 5, "Hello"},
        {nullptr, u"Hello", 5, 4, "Hell"},                         // cut, still terminated
        {nullptr, u"Hello", 1, 0, ""},                             // room for the terminator only
        {nullptr, u"Hello", 0, -1, nullptr},                       // no room: nothing written
        {nullptr, std::u16string_view(u"ab\0cd", 5), 8, 2, "ab"},  // stops at the NUL
        {nullptr, u"\u00e9\u20ac", 8, 2, "\xe9\x80"},              // Windows-1252 bytes
        {nullptr, u"x\u4e2dy", 8, 3, "x?y"},                       // not in the code page
        {nullptr, u"\xd83d", 8, 1, "?"},                           // lone surrogate
        {"UTF-8", u"a\u20ac", 4, 1, "a"},                          // a 3-byte character is not cut
        {"UTF-8", u"a\u20ac", 5, 4, "a\xe2\x82\xac"},
        {"NO-SUCH-CODEPAGE", u"abc", 8, -1, ""},
    };
    for (const auto& c : cases) {
        CodePage cp(c.codePage);
        char area[kArea];
        std::memset(area, kGuard, sizeof area);
        EXPECT_EQ(plat::WideToCodePage(c.src, area, c.room), c.count) << c.expected;
        for (size_t i = c.room; i < kArea; ++i) {
            ASSERT_EQ(area[i], kGuard) << "written past room at " << i;
        }
        if (c.expected) {
            EXPECT_STREQ(area, c.expected);
        }
    }
}

struct WideCase {
    const char* codePage;
    std::string_view src;
    // Counted in char16_t units, not bytes.
    size_t room;
    int count;
    std::u16string_view expected;
};

TEST(TextTest, CodePageToWideNeverPassesTheRoom)
{
    const WideCase cases[] = {
        {nullptr, "Pelco-D", 8, 7, u"Pelco-D"},
        {nullptr, "Pelco-D", 4, 3, u"Pel"},
        {nullptr, "Pelco-D", 1, 0, u""},
        {nullptr, "Pelco-D", 0, -1, u""},
        {nullptr, "\xe9\x80", 8, 2, u"\u00e9\u20ac"},
        {nullptr, std::string_view("ab\0cd", 5), 8, 2, u"ab"},
        {"UTF-8", "a\xf0\x9f\x98\x80", 3, 1, u"a"},  // a surrogate pair is not split
        {"UTF-8", "a\xf0\x9f\x98\x80", 4, 3, u"a\xd83d\xde00"},
        {"UTF-8", "a\xffz", 8, 3, u"a?z"},     // undefined byte, then on
        {"UTF-8", "a\xe2\x82", 8, 3, u"a??"},  // cut sequence at the end
    };
    for (const auto& c : cases) {
        CodePage cp(c.codePage);
        char16_t area[kArea];
        for (auto& u : area) u = u'#';
        EXPECT_EQ(plat::CodePageToWide(c.src, area, c.room), c.count) << c.src;
        for (size_t i = c.room; i < kArea; ++i) {
            ASSERT_EQ(area[i], u'#') << "written past room at " << i;
        }
        // With no room the area holds only guards, and a view built from it would run past the end
        // looking for a terminator.
        if (c.room > 0) {
            EXPECT_EQ(std::u16string_view(area), c.expected) << c.src;
        }
    }
}

TEST(TextTest, Utf8RoundTripAndBrokenInput)
{
    const std::u16string text = u"Cam \u00e9\u20ac \xd83d\xde00";
    EXPECT_EQ(plat::FromUtf8(plat::ToUtf8(text)), text);
    EXPECT_EQ(plat::ToUtf8(u"a\xdc00"), "a\xef\xbf\xbd");
    EXPECT_EQ(plat::FromUtf8("a\xc3"), u"a\ufffd");          // cut sequence
    // A malformed sequence gives one replacement character, not one for each byte.
    EXPECT_EQ(plat::FromUtf8("\xc0\xaf"), u"\ufffd");        // overlong form
    EXPECT_EQ(plat::FromUtf8("\xed\xa0\x80z"), u"\ufffdz");  // encoded surrogate
}

TEST(TextTest, FixedFieldsStayTerminated)
{
    // Room for four units and the terminator, so the address is cut after "192.".
    char16_t host[5];
    EXPECT_EQ(plat::CopyText(host, u"192.168.0.1"), 4u);
    EXPECT_EQ(plat::TextView(host), u"192.");

    char16_t pair[3];
    EXPECT_EQ(plat::CopyText(pair, u"a\xd83d\xde00"), 1u)
        << "the pair does not fit, so it is left out";
    EXPECT_EQ(plat::TextView(pair), u"a");

    char user[4];
    EXPECT_EQ(plat::CopyText(user, "Guest"), 3u);
    EXPECT_STREQ(user, "Gue");

    // The second argument bounds the search, so an array without a terminator yields its full
    // size.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(plat::TextLength(unterminated, 3), 3u);
}

}  // namespace

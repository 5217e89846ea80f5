/*
 * Loads PTZ protocol definitions from ini text held in strings and checks the command bytes,
 * preset strings, stop times and menu bits that come out. Loading takes two steps: the protocol
 * name is looked up in the Info.ini text to find a device file, and that file's sections then fill
 * the record. Placeholders such as Addr, P and Sum are resolved with the address index the
 * definition was made with. A section that cannot be read leaves its table short or empty, while a
 * failed lookup fails the whole definition. The tests read EE EE from Built as a build that was
 * refused.
 */
#include "ptz/PtzDefinition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ptz/PtzTestFiles.h"

namespace orvela {
namespace {

using testing::Built;
using testing::Hex;
using testing::LoadText;
using testing::PresetGo;
using testing::Section;
using Bytes = std::vector<uint8_t>;

// Address 01 at index 1, pan speed 1 = 20, stop time 1 = 30: the worked example's inputs.
const std::string kBasics =
    "[CHECKSUM]\nSel=5\nFirst=2\n\n"
    "[ADDR]\nNo=2\nADDR VALUE 1=01\nADDR VALUE 2=02\n\n"
    "[REMOTE PT SPEED]\nSpeed No=1\nCmd Byte No=1\nPAN SPEED 1 CMD 1=20\nTILT SPEED 1 CMD "
    "1=30\nSTOP TIME 1=30\n\n";

// Addr becomes 01 through address index 1 and PS1 becomes the pan speed 20. Sum adds up from the
// second byte because First=2: 01 + 00 + 04 + 20 + 00 = 25, the leading FF left out. Speeds are
// read as hexadecimal but stop times as decimal, so the 30 comes back as thirty.
TEST(PtzDefinition, WorkedExample)
{
    auto d = LoadText(kBasics +
                      Section("[Pan Left Start]", {"FF", "Addr", "00", "04", "PS1", "00", "Sum"}));
    ASSERT_FALSE(d->IsFailed());
    int stop = 0;
    EXPECT_EQ(Built(*d, PtzTable::PanLeftStart, &stop), Hex("FF 01 00 04 20 00 25"));
    EXPECT_EQ(stop, 30);
}

// One case of the line syntax: a file and what must be read from it.
struct SyntaxCase {
    const char* why;
    std::string file;
    std::function<void(PtzDefinition&)> check;
};

// Gives the number of commands the table holds, which says nothing of their bytes: a command whose
// byte keys were not found is still counted, as the case of the key search ending at a header
// shows through Built.
int Count(const PtzDefinition& d, PtzTable t) { return d.Record().Table(t).nCount; }

TEST(PtzDefinition, LineSyntax)
{
    const std::string addr = "[ADDR]\nNo=1\nADDR VALUE 1=07\n";
    // A read takes at most 79 characters, line feed included. With 79 characters before it the
    // line feed is left for the next read and looks like a blank line, which ends the search for
    // the first byte key; with 78 it still fits. The string has no line feed of its own, so the
    // cases choose what follows it.
    const std::string pad79 = "PAD=" + std::string(75, 'x');  // a key line of 79 characters
    // Each command carries its own number as its single byte, so the built bytes show which
    // commands were kept. The text 10 would be read as 0x10, but the clamp to five commands stops
    // well before it.
    const std::string tenOneByteCommands = [] {
        std::string s;
        for (int n = 1; n <= 10; ++n)
            s += "Cmd " + std::to_string(n) + "=1\nCmd " + std::to_string(n) +
                 "_1=" + std::to_string(n) + "\n";
        return s;
    }();
    // Each row is one rule of the reader. Two of them need a pair of counts to be told apart: 10
    // is clamped to five commands whether it is read as sixteen or as ten, so the rows with A show
    // the base, ten in a command section and nothing in a preset section. In the row of partial
    // numbers only the low byte is kept: ADDRX is read as 0xADD and gives DD, 123 gives 23, -1
    // gives FF, and G2 has no digit in front and gives 00.
    const SyntaxCase cases[] = {
        {"keys ignore letter case", "[home]\ncmd no=2\nCmd 1=0\ncmd 2=0\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Home), 2); }},
        {"upper-case keys", "[HOME]\nCMD NO=2\nCMD 1=0\nCMD 2=0\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Home), 2); }},
        {"a space before '=' belongs to the key", "[Home]\nCmd No =2\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Home), 0); }},
        {"a header with a trailing space is another name", "[Home] \nCmd No=1\nCmd 1=0\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Home), 0); }},
        {"the third token is ignored; leading separators are skipped",
         "[Home]\n==Cmd No=1=3\nCmd 1=1\nCmd 1_1=5\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("05")); }},
        {"10 is sixteen commands, clamped to five", "[Home]\nCmd No=10\n" + tenOneByteCommands,
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("01 02 03 04 05")); }},
        {"A is ten commands in a command section", "[Home]\nCmd No=A\n" + tenOneByteCommands,
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Home), 5); }},
        {"10 is ten commands in a preset section, clamped to five",
         "[PRESET]\nNo=1\nPRESET 1=01\n[Preset Set]\nCmd No=0\n[Preset Go]\nCmd No=10\n" +
             tenOneByteCommands,
         [](PtzDefinition& d) { EXPECT_EQ(PresetGo(d, 0), Hex("01 02 03 04 05")); }},
        {"A is no command in a preset section",
         "[PRESET]\nNo=1\nPRESET 1=01\n[Preset Set]\nCmd No=0\n[Preset Go]\nCmd No=A\n" +
             tenOneByteCommands,
         [](PtzDefinition& d) { EXPECT_EQ(PresetGo(d, 0), Bytes{}); }},
        {"a blank line before the first byte key fails the section; the start keeps its count",
         addr + "[Pan Left Start]\nCmd No=1\nCmd 1=2\n\nCmd 1_1=FF\nCmd 1_2=Addr\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::PanLeftStart), Hex("00 00")); }},
        {"the same in a stop section leaves no command",
         addr + "[Pan Stop]\nCmd No=1\nCmd 1=2\n\nCmd 1_1=FF\nCmd 1_2=Addr\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::PanStop), 0); }},
        {"a byte key before the one it follows is not found",
         addr + "[Pan Stop]\nCmd No=1\nCmd 1_2=Addr\nCmd 1=2\nCmd 1_1=FF\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::PanStop), 0); }},
        {"byte keys need not follow their command key at once",
         addr + "[Pan Stop]\nCmd No=1\nCmd 1=2\nCmd 1_1=FF\nNote=x\nCmd 1_2=Addr\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::PanStop), Hex("FF 07")); }},
        {"the first of two sections of one name is read",
         Section("[Home]", {"01"}) + Section("[Home]", {"02"}),
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("01")); }},
        {"a key search ends at the next header", "[Home]\nCmd No=1\n[Other]\nCmd 1=1\nCmd 1_1=09\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("")); }},
        {"Cmd Byte No 0 stores no speed and no stop time",
         "[REMOTE PT SPEED]\nSpeed No=1\nCmd Byte No=0\nPAN SPEED 1 CMD 1=20\nSTOP TIME 1=30\n" +
             Section("[Pan Left Start]", {"PS1"}),
         [](PtzDefinition& d) {
             int stop = -1;
             // PS1 finds no stored speed and becomes 00, but it keeps its place, so the command is
             // still one byte long.
             EXPECT_EQ(Built(d, PtzTable::PanLeftStart, &stop), Hex("00"));
             EXPECT_EQ(stop, 0);
             // The file says Speed No=1, yet the count stays 0 because no bytes per speed were
             // declared.
             EXPECT_EQ(d.Record().m_nPanSpeeds, 0);
         }},
        {"a '[' key ends a speed loop without failing the section",
         "[REMOTE PT SPEED]\nSpeed No=2\nCmd Byte No=1\nPAN SPEED 1 CMD 1=20\n[X]=1\nTILT SPEED 1 "
         "CMD 1=30\n",
         [](PtzDefinition& d) {
             // The first pan speed was stored before the search for the second one met the '['
             // key, so it survives.
             EXPECT_EQ(d.Record().m_PanSpeeds[0], 0x20);
             // The count is the declared Speed No and is not lowered when the loop ends early, so
             // a count of 2 does not mean that two speeds were read.
             EXPECT_EQ(d.Record().m_nTiltSpeeds, 2);
             EXPECT_EQ(d.Record().m_TiltSpeeds[0], 0x00);  // its loop met the '[' key first too
         }},
        {"no [CHECKSUM]: Sum is 0", addr + Section("[Home]", {"FF", "Addr", "Sum"}),
         [](PtzDefinition& d) {
             EXPECT_FALSE(d.Record().m_pChecksum.has_value());
             // Sum still takes up its byte when there is no checksum to compute, so the command
             // keeps its length of three.
             EXPECT_EQ(Built(d, PtzTable::Home), Hex("FF 07 00"));
         }},
        {"[Preset Go] without [Preset Set] gives no preset string",
         "[PRESET]\nNo=2\nPRESET 1=01\nPRESET 2=02\n[Preset Go]\nCmd No=1\nCmd 1=1\nCmd 1_1=P\n",
         [](PtzDefinition& d) {
             // Two presets and a complete go string are there, and still both come back empty.
             // This is why other files in these tests carry a [Preset Set] section with Cmd No=0
             // when they only care about the go string.
             EXPECT_EQ(PresetGo(d, 0), Bytes{});
             EXPECT_EQ(PresetGo(d, 1), Bytes{});
         }},
        {"[Auto Go] without a match fails at the end of the file",
         Section("[Advance 1]", {"01"}) + "[Auto Go]\nNo=3\nStrMap 1=Pan\n\nStrMap 2=Tour\n",
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Auto), 0); }},
        {"[Auto Go] takes the first line whose value is an auto word",
         "[Auto Go]\nNo=2\nStrMap 1=Auto Pan\nStrMap 2=Auto Scan\n" +
             Section("[Advance 1]", {"01"}) + Section("[Advance 2]", {"02"}),
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Auto), Hex("01")); }},
        {"[Auto Go] takes the wanted key whatever its value",
         "[Auto Go]\nNo=2\nStrMap 2=Tour\nStrMap 1=Auto\n" + Section("[Advance 2]", {"02"}),
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Auto), Hex("02")); }},
        {"[Auto Go] ends at a header",
         "[Auto Go]\nNo=1\nStrMap 2=Tour\n[Next]\nStrMap 1=x\n" + Section("[Advance 1]", {"01"}),
         [](PtzDefinition& d) { EXPECT_EQ(Count(d, PtzTable::Auto), 0); }},
        {"the rest of a line past 79 characters is a line of its own",
         "[Home]\nCmd No=1\nCmd 1=1\n" + pad79 + "Cmd 1_1=0A\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("0A")); }},
        {"79 characters and a line feed read as a line and a blank line",
         "[Home]\nCmd No=1\nCmd 1=1\n" + pad79 + "\nCmd 1_1=0A\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("00")); }},
        {"78 characters and a line feed read as one line",
         "[Home]\nCmd No=1\nCmd 1=1\n" + pad79.substr(1) + "\nCmd 1_1=0A\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("0A")); }},
        {"CR LF line ends", "[Home]\r\nCmd No=1\r\nCmd 1=2\r\nCmd 1_1=ab\r\nCmd 1_2=0x1F\r\n",
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("AB 1F")); }},
        {"numbers are read as far as they form one",
         addr + Section("[Home]", {"ADDRX", "2G", "G2", "-1", " 1", "123"}),
         [](PtzDefinition& d) { EXPECT_EQ(Built(d, PtzTable::Home), Hex("DD 02 00 FF 01 23")); }},
        {"placeholders of the other kind of section are hexadecimal",
         "[PRESET]\nNo=1\nPRESET 1=09\n[Preset Set]\nCmd No=1\nCmd 1=2\nCmd 1_1=PS1\nCmd 1_2=P\n"
         "[Preset Go]\nCmd No=1\nCmd 1=2\nCmd 1_1=ZS1\nCmd 1_2=P\n" +
             Section("[Home]", {"P"}),
         [](PtzDefinition& d) {
             // ZS1 means nothing in a preset section and has no leading hexadecimal digit, so it
             // gives 00, while P is the preset value 09. In [Home] below it is P that is read as a
             // number and gives 00.
             EXPECT_EQ(PresetGo(d, 0), Hex("00 09"));
             EXPECT_EQ(Built(d, PtzTable::Home), Hex("00"));
         }},
    };
    for (const SyntaxCase& c : cases) {
        SCOPED_TRACE(c.why);
        auto d = LoadText(c.file);
        // None of the odd files fails the definition as a whole; the damage stays in the table
        // concerned. A failure here leaves the test at once, so the rows after it are not run.
        ASSERT_FALSE(d->IsFailed());
        c.check(*d);
    }
}

TEST(PtzDefinition, SumCoversTheBytesBeforeIt)
{
    const std::string first1 = "[CHECKSUM]\nSel=5\nFirst=1\n[ADDR]\nNo=1\nADDR VALUE 1=01\n";
    auto mid = LoadText(first1 + Section("[Home]", {"10", "20", "Sum", "40"}));
    // 10 + 20 = 30. The 40 after Sum is kept in the command but not added.
    EXPECT_EQ(Built(*mid, PtzTable::Home), Hex("10 20 30 40"));

    // First below 1 is taken as 1, so the range never starts before the command.
    auto below = LoadText("[CHECKSUM]\nSel=5\nFirst=-3\n" + Section("[Home]", {"10", "20", "Sum"}));
    EXPECT_EQ(Built(*below, PtzTable::Home), Hex("10 20 30"));
    auto past = LoadText("[CHECKSUM]\nSel=1\nFirst=9\n" + Section("[Home]", {"10", "20", "Sum"}));
    // Position 9 lies past the two bytes before Sum, so the run is empty, and variant 1
    // complements nothing to FF. Variant 5 would give 00, which could not be told from a missing
    // checksum.
    EXPECT_EQ(Built(*past, PtzTable::Home), Hex("10 20 FF"));
}

TEST(PtzDefinition, DerivedCodesFromTheFile)
{
    const std::string file =
        "[ADDR]\nNo=1\nADDR VALUE 1=FF\n[PRESET]\nNo=1\nPRESET 1=9C\n" +
        Section("[Home]", {"ADV1", "ADV2", "ADV3", "ADV5", "ADV9", "ADV", "ADV27", "ADVX"});
    auto d = LoadText(file);
    // The address FF is the first input and the preset 9C the second. ADV9 takes 0x9C + 100 = 256
    // and so passes 'F' to 47. ADV and ADVX carry no number and 27 is past the last code, so all
    // three give FF.
    EXPECT_EQ(Built(*d, PtzTable::Home), Hex("32 35 35 25 47 FF FF FF"));

    // Without an address index every code is FF (and nothing is built either).
    auto none = LoadText(file, 0);
    // The builder refuses address index 0, so the stored bytes can only be checked in the record
    // itself.
    EXPECT_EQ(none->Record().m_Home.Commands[0].Bytes[0], 0xFF);
    EXPECT_EQ(none->Record().m_Home.Commands[0].Bytes[4], 0xFF);
    EXPECT_EQ(Built(*none, PtzTable::Home), Hex("EE EE"));
}

// Five presets from a go string of one command; string k differs from string 1 in the preset
// byte and the checksum after it.
TEST(PtzDefinition, PresetStrings)
{
    const std::string file =
        kBasics +
        "[PRESET]\nNo=5\nPRESET 1=01\nPRESET 2=02\nPRESET 3=0A\nPRESET 4=10\nPRESET 5=7F\n"
        "[Preset Set]\nCmd No=1\nCmd 1=7\nCmd 1_1=FF\nCmd 1_2=Addr\nCmd 1_3=00\nCmd 1_4=03\n"
        "Cmd 1_5=00\nCmd 1_6=P\nCmd 1_7=Sum\n"
        "[Preset Go]\nCmd No=1\nCmd 1=7\nCmd 1_1=FF\nCmd 1_2=Addr\nCmd 1_3=00\nCmd 1_4=07\n"
        "Cmd 1_5=00\nCmd 1_6=P\nCmd 1_7=Sum\n";
    // Address index 2 picks the address 02, which also enters each checksum: 02 + 00 + 07 + 00 +
    // 01 = 0A for the first preset, and 7F in place of 01 gives 88 for the fifth.
    auto d = LoadText(file, 2);
    EXPECT_EQ(PresetGo(*d, 0), Hex("FF 02 00 07 00 01 0A"));
    EXPECT_EQ(PresetGo(*d, 1), Hex("FF 02 00 07 00 02 0B"));
    EXPECT_EQ(PresetGo(*d, 2), Hex("FF 02 00 07 00 0A 13"));
    EXPECT_EQ(PresetGo(*d, 3), Hex("FF 02 00 07 00 10 19"));
    EXPECT_EQ(PresetGo(*d, 4), Hex("FF 02 00 07 00 7F 88"));
    EXPECT_EQ(PresetGo(*d, 5), Bytes{});   // past the preset count
    EXPECT_EQ(PresetGo(*d, 16), Bytes{});  // past the record
    EXPECT_EQ(PresetGo(*d, -1), Bytes{});
    // The record counts from 0, so this is the third preset, 0A, in the set string: 02 + 00 + 03 +
    // 00 + 0A = 0F. Both strings are filled in for each preset, not just the go string.
    EXPECT_EQ(d->Record().m_PresetSet[2].nLength, 7);
    EXPECT_EQ(d->Record().m_PresetSet[2].Bytes[6], 0x0F);
}

TEST(PtzDefinition, PresetStringOfSeveralCommands)
{
    // The preset byte sits in the second of three commands: the checksum recomputed is that
    // command's own, the others' stay as read.
    const std::string file =
        "[CHECKSUM]\nSel=4\nFirst=1\n[ADDR]\nNo=1\nADDR VALUE 1=01\n"
        "[PRESET]\nNo=2\nPRESET 1=01\nPRESET 2=02\n[Preset Set]\nCmd No=0\n"
        "[Preset Go]\nCmd No=3\nCmd 1=3\nCmd 1_1=A0\nCmd 1_2=Addr\nCmd 1_3=Sum\n"
        "Cmd 2=3\nCmd 2_1=B0\nCmd 2_2=P\nCmd 2_3=Sum\nCmd 3=2\nCmd 3_1=C0\nCmd 3_2=Sum\n";
    auto d = LoadText(file);
    EXPECT_EQ(PresetGo(*d, 0), Hex("A0 01 A1 B0 01 B1 C0 C0"));
    // First=1 counts from the start of each command, not of the joined string: B0 xor 02 = B2,
    // with the A0 and 01 of the first command left out.
    EXPECT_EQ(PresetGo(*d, 1), Hex("A0 01 A1 B0 02 B2 C0 C0"));

    // Within its command the last byte is recomputed, whether or not it came from "Sum".
    auto last = LoadText(
        "[CHECKSUM]\nSel=4\nFirst=1\n[PRESET]\nNo=2\nPRESET 1=01\nPRESET 2=02\n"
        "[Preset Set]\nCmd No=0\n[Preset Go]\nCmd No=1\nCmd 1=4\nCmd 1_1=B0\nCmd 1_2=P\n"
        "Cmd 1_3=Sum\nCmd 1_4=0F\n");
    EXPECT_EQ(PresetGo(*last, 0), Hex("B0 01 B1 0F"));
    // The third byte keeps the B1 worked out for preset 1, and the last byte covers everything
    // before it: B0 xor 02 xor B1 = 03. For preset 1 the last byte stays 0F as written, since the
    // recomputing is done only for the later presets.
    EXPECT_EQ(PresetGo(*last, 1), Hex("B0 02 B1 03"));
}

TEST(PtzDefinition, Builders)
{
    // The sections are deliberately incomplete: the second pan left command is declared but never
    // given, the zoom command has no bytes, and the home command is too long to be built.
    const std::string file =
        kBasics + Section("[Pan Right Start]", {"01", "02"}) +
        "[Pan Left Start]\nCmd No=2\nCmd 1=2\nCmd 1_1=0A\nCmd 1_2=0B\n" +
        "[Zoom Out Start]\nCmd No=1\nCmd 1=0\n" + "[Home]\nCmd No=1\nCmd 1=40\n" +
        "[REMOTE ZOOM SPEED]\nSpeed No=1\nZOOM SPEED 1 CMD 1=02\nSTOP TIME 1=55\n";
    auto d = LoadText(file);
    int stop = -777;
    EXPECT_EQ(Built(*d, PtzTable::PanRightStart, &stop), Hex("01 02"));
    EXPECT_EQ(stop, 30);
    // The second command was never found: only the first one's bytes.
    EXPECT_EQ(Built(*d, PtzTable::PanLeftStart), Hex("0A 0B"));
    // A zoom table takes the zoom stop time; a command of no bytes still sets it.
    EXPECT_EQ(Built(*d, PtzTable::ZoomOutStart, &stop), Bytes{});
    EXPECT_EQ(stop, 55);
    // A table with no command leaves the stop time as it was.
    EXPECT_EQ(Built(*d, PtzTable::TiltUpStart, &stop), Bytes{});
    // The variable held 55 a moment ago, so this relies on Built putting -777 in before the
    // builder runs, and on the builder not touching it.
    EXPECT_EQ(stop, -777);
    // Forty bytes are refused.
    EXPECT_EQ(Built(*d, PtzTable::Home), Hex("EE EE"));

    // The stop time is the one of the address index; past the five of them it is 0, and past
    // the sixteen addresses the address byte is 0.
    std::string indexed = "[ADDR]\nNo=16\n";
    // The addresses are written in decimal but read as hexadecimal: entry 1 is the text 11 and
    // becomes 0x11, entry 16 is 26 and becomes 0x26. No two entries are alike, so a wrong index
    // shows.
    for (int n = 1; n <= 16; ++n)
        indexed += "ADDR VALUE " + std::to_string(n) + "=" + std::to_string(n + 10) + "\n";
    indexed += "[REMOTE PT SPEED]\nSpeed No=5\nCmd Byte No=1\n";
    for (int n = 1; n <= 5; ++n)
        indexed += "PAN SPEED " + std::to_string(n) + " CMD 1=1\nTILT SPEED " + std::to_string(n) +
                   " CMD 1=1\n";
    indexed +=
        "STOP TIME 1=11\nSTOP TIME 2=12\nSTOP TIME 3=13\n"
        "STOP TIME 4=14\nSTOP TIME 5=15\n" +
        Section("[Pan Right Start]", {"Addr"});
    const struct {
        int index;
        Bytes bytes;
        // Decimal, unlike the bytes beside it: index 5 gives the byte 0x15 and a stop time of
        // fifteen. Index 6 still has an address but no stop time, and index 17 has neither.
        int stop;
    } byIndex[] = {{1, Hex("11"), 11},
                   {5, Hex("15"), 15},
                   {6, Hex("16"), 0},
                   {16, Hex("26"), 0},
                   {17, Hex("00"), 0}};
    for (const auto& c : byIndex) {
        // The address index is fixed when the definition is made and Addr is resolved with it, so
        // each index needs a load of its own.
        auto at = LoadText(indexed, c.index);
        EXPECT_EQ(Built(*at, PtzTable::PanRightStart, &stop), c.bytes) << c.index;
        EXPECT_EQ(stop, c.stop) << c.index;
    }
}

TEST(PtzDefinition, SupportsAndMenuBits)
{
    auto zoom = LoadText("[Is SUPPLE]\nZOOM=1\nFOCUS=2\nAUX=1\nPAN=0\n");
    EXPECT_TRUE(zoom->SupportsZoom());
    EXPECT_FALSE(zoom->SupportsFocus());  // only exactly 1 counts
    // Only the zoom flag reaches the mask. FOCUS=2 is not exactly 1, and AUX=1 has no bit here.
    EXPECT_EQ(ComputePtzMenuBitMask(*zoom).nMask, 0x10u);

    auto all = LoadText(
        "[Is SUPPLE]\nHOME=1\nAUTO FOCUS=1\nTILT=1\nPAN=1\nZOOM=1\nFOCUS=1\nAUTO=1\nPRESET=1\n"
        "AUX=1\nOSD=1\n[PRESET]\nNo=3\nPRESET 1=1\nPRESET 2=2\nPRESET 3=3\n");
    const PtzMenuBits bits = ComputePtzMenuBitMask(*all);
    // Eight flags fill bits 0 to 7. AUX and OSD are set to 1 as well and add nothing.
    EXPECT_EQ(bits.nMask, 0xFFu);
    EXPECT_EQ(bits.nPresetCount, 3);

    auto negative = LoadText("[PRESET]\nNo=-4\n");
    EXPECT_EQ(negative->GetPresetCount(), 0);
    auto many = LoadText("[PRESET]\nNo=99\n");
    // The count is held between 0 and 16, the number of presets there is room for, so callers can
    // use it as a loop bound.
    EXPECT_EQ(many->GetPresetCount(), 16);
}

TEST(PtzDefinition, InfoIniLookup)
{
    const std::string home = Section("[Home]", {"42"});
    // The lookup takes the first line whose value equals the protocol name, letter case aside, and
    // uses the last word of its key as the entry number; the Ini Name line with that number then
    // names the device file. It does not go on to a second match: with Short 1=TEST and Ini Name
    // 2=Test, entry 1 is chosen, has no file name, and the load fails.
    struct Case {
        const char* why;
        std::string info;
        std::string protocol;
        bool failed;
    } cases[] = {
        {"the name as listed", "Short 1=TEST\nIni Name 1=Test\n", "TEST", false},
        {"a lower-case value matches an upper-case name", "Short 1=test\nIni Name 1=Test\n", "TEST",
         false},
        {"the entry number is the key's last word",
         "Ini Name 2=Other\nShort 7=TEST\nIni Name 7=Test\n", "TEST", false},
        {"lines that are not key lines are stepped over",
         "[Protocols]\n\nShort 1=TEST\nIni Name 1=Test\n", "TEST", false},
        {"no entry for the name", "Short 1=OTHER\nIni Name 1=Elsewhere\n", "TEST", true},
        // Every value is compared with the name, so a file name can match it too.
        {"an Ini Name value equal to the name", "Short 1=OTHER\nIni Name 1=Test\n", "TEST", false},
        {"no Ini Name line of the entry", "Short 1=TEST\nIni Name 2=Test\n", "TEST", true},
        {"the named file is missing", "Short 1=TEST\nIni Name 1=Gone\n", "TEST", true},
        {"no Info.ini text at all", "", "TEST", true},
        {"an empty protocol name matches nothing", "Short 1=\nIni Name 1=Test\n", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto d = LoadText(home, 1, c.info, c.protocol);
        EXPECT_EQ(d->IsFailed(), c.failed);
        // The device text is the same in each row, so 42 proves that the lookup reached it, and EE
        // EE that a failed definition refuses to build.
        EXPECT_EQ(Built(*d, PtzTable::Home), c.failed ? Hex("EE EE") : Hex("42"));
    }
}

TEST(PtzDefinition, FailedDefinitionGivesNothing)
{
    auto d = LoadText("", 1, "Short 1=OTHER\n");
    EXPECT_TRUE(d->IsFailed());
    // Even a table without commands fails, so nothing is sent for a failed definition.
    for (PtzTable t : {PtzTable::PanLeftStart, PtzTable::PanStop, PtzTable::Home, PtzTable::Auto})
        EXPECT_EQ(Built(*d, t), Hex("EE EE"));
    // A preset of a failed definition comes back empty and not as a refused build, so a caller
    // cannot tell it from a preset that does not exist.
    EXPECT_EQ(PresetGo(*d, 0), Bytes{});
    EXPECT_FALSE(d->SupportsPan());
    EXPECT_EQ(ComputePtzMenuBitMask(*d).nMask, 0u);
}

TEST(PtzDefinition, DevicePathOfAtMost79Characters)
{
    // "PtzProto\" (9) + name + ".ini" (4): a name of 66 characters fits, 67 does not.
    for (const size_t length : {66u, 67u}) {
        const std::string name(length, 'N');
        std::string asked;
        // Stands in for the file system: it is given a path, fills in the text and returns whether
        // the file exists. The first request is for the Info.ini text, which names the long device
        // file; the next one is recorded.
        auto reader = [&](std::string_view path, std::string& text) {
            if (path == kPtzInfoIniPath) {
                text = "Short 1=TEST\nIni Name 1=" + name + "\n";
                return true;
            }
            // The path arrives as a view, so it is copied into a string that can still be compared
            // after the call.
            asked = path;
            text = Section("[Home]", {"01"});
            return true;
        };
        PtzDefinition d("TEST", 1, reader);
        EXPECT_EQ(d.IsFailed(), length == 67) << length;
        // An empty string means that the device file was never asked for: a path of 80 characters
        // is turned down before the reader is called, not cut to fit.
        EXPECT_EQ(asked, length == 67 ? "" : "PtzProto\\" + name + ".ini");
    }
}

}  // namespace
}  // namespace orvela

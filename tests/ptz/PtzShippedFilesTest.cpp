// The definition files shipped in PtzProto compose the frames that the public Pelco-D and
// Pelco-P documents give, found through Info.ini in the program folder whatever the letter
// case of the names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ptz/PtzDefinition.h"
#include "tests/ptz/PtzTestFiles.h"

namespace orvela {
namespace {

using testing::Built;
using testing::Hex;
using testing::PresetGo;

// Expected frames as hex text for Hex. kProtocols fills them by position, so a field added or
// moved here must be moved in each list there too. The one stop frame serves pan, tilt, zoom and
// focus, and go1 is also what Home must build.
struct Frames {
    const char* right;
    const char* left;
    const char* up;
    const char* down;
    const char* zoomIn;
    const char* zoomOut;
    const char* nearer;
    const char* farther;
    const char* stop;
    const char* go1;
    const char* go16;
    const char* set1;
};

// Checksums worked for a right turn at address 1, all in hex: Pelco-D adds 01 + 00 + 02 + 20 + 00
// = 23, and Pelco-P takes A0 ^ 00 ^ 00 ^ 02 ^ 20 ^ 00 ^ AF = 2D.
struct Protocol {
    const char* name;
    int domeAddress;  // as the server's dome record gives it
    Frames frames;
};

// Pelco-D: FF, address, command 1, command 2, data 1, data 2, sum of bytes 2 to 6.
// Pelco-P: A0, address less one, data 1 to 4, AF, exclusive-or of bytes 1 to 7.
const Protocol kProtocols[] = {
    {"PELCO-D",
     1,
     {"FF 01 00 02 20 00 23", "FF 01 00 04 20 00 25", "FF 01 00 08 00 20 29",
      "FF 01 00 10 00 20 31", "FF 01 00 20 00 00 21", "FF 01 00 40 00 00 41",
      "FF 01 01 00 00 00 02", "FF 01 00 80 00 00 81", "FF 01 00 00 00 00 01",
      "FF 01 00 07 00 01 09", "FF 01 00 07 00 10 18", "FF 01 00 03 00 01 05"}},
    {"PELCO-D",
     2,
     {"FF 02 00 02 20 00 24", "FF 02 00 04 20 00 26", "FF 02 00 08 00 20 2A",
      "FF 02 00 10 00 20 32", "FF 02 00 20 00 00 22", "FF 02 00 40 00 00 42",
      "FF 02 01 00 00 00 03", "FF 02 00 80 00 00 82", "FF 02 00 00 00 00 02",
      "FF 02 00 07 00 01 0A", "FF 02 00 07 00 10 19", "FF 02 00 03 00 01 06"}},
    {"PELCO-P",
     1,
     {"A0 00 00 02 20 00 AF 2D", "A0 00 00 04 20 00 AF 2B", "A0 00 00 08 00 20 AF 27",
      "A0 00 00 10 00 20 AF 3F", "A0 00 00 20 00 00 AF 2F", "A0 00 00 40 00 00 AF 4F",
      "A0 00 02 00 00 00 AF 0D", "A0 00 01 00 00 00 AF 0E", "A0 00 00 00 00 00 AF 0F",
      "A0 00 00 07 00 01 AF 09", "A0 00 00 07 00 10 AF 18", "A0 00 00 03 00 01 AF 0D"}},
    {"PELCO-P",
     2,
     {"A0 01 00 02 20 00 AF 2C", "A0 01 00 04 20 00 AF 2A", "A0 01 00 08 00 20 AF 26",
      "A0 01 00 10 00 20 AF 3E", "A0 01 00 20 00 00 AF 2E", "A0 01 00 40 00 00 AF 4E",
      "A0 01 02 00 00 00 AF 0C", "A0 01 01 00 00 00 AF 0F", "A0 01 00 00 00 00 AF 0E",
      "A0 01 00 07 00 01 AF 08", "A0 01 00 07 00 10 AF 19", "A0 01 00 03 00 01 AF 0C"}},
};

TEST(PtzShippedFiles, ComposePublishedFrames)
{
    for (const Protocol& p : kProtocols) {
        SCOPED_TRACE(std::string(p.name) + " dome " + std::to_string(p.domeAddress));
        // The index is one above the dome address: dome 1 is index 2, which puts 01 in a Pelco-D
        // frame and 00 in a Pelco-P one.
        PtzDefinition d(p.name, p.domeAddress + 1);
        ASSERT_FALSE(d.IsFailed());
        const Frames& f = p.frames;
        int stop = 0;
        // A failed build comes back from Built as EE EE, so it shows here as a mismatch.
        EXPECT_EQ(Built(d, PtzTable::PanRightStart, &stop), Hex(f.right));
        EXPECT_EQ(stop, 20);
        EXPECT_EQ(Built(d, PtzTable::PanLeftStart), Hex(f.left));
        EXPECT_EQ(Built(d, PtzTable::TiltUpStart), Hex(f.up));
        EXPECT_EQ(Built(d, PtzTable::TiltDownStart), Hex(f.down));
        // The menu's ZoomIn sends [Zoom Out Start] and its ZoomOut [Zoom In Start].
        EXPECT_EQ(Built(d, PtzTable::ZoomOutStart, &stop), Hex(f.zoomIn));
        // Not left over from the pan check: Built starts its own stop time at -777 and copies it
        // out, so this 20 was set by the zoom build.
        EXPECT_EQ(stop, 20);
        EXPECT_EQ(Built(d, PtzTable::ZoomInStart), Hex(f.zoomOut));
        EXPECT_EQ(Built(d, PtzTable::FocusNearStart), Hex(f.nearer));
        EXPECT_EQ(Built(d, PtzTable::FocusFarStart), Hex(f.farther));
        for (PtzTable t :
             {PtzTable::PanStop, PtzTable::TiltStop, PtzTable::ZoomStop, PtzTable::FocusStop})
            EXPECT_EQ(Built(d, t), Hex(f.stop));
        // Preset indexes count from 0, so 0 sends preset byte 01 and 15 sends 10 hex, which is 16.
        EXPECT_EQ(PresetGo(d, 0), Hex(f.go1));
        EXPECT_EQ(PresetGo(d, 15), Hex(f.go16));
        EXPECT_EQ(Built(d, PtzTable::Home), Hex(f.go1));
        const PresetString& set1 = d.Record().m_PresetSet[0];
        // Only the first nLength bytes belong to the string.
        EXPECT_EQ(std::vector<uint8_t>(set1.Bytes, set1.Bytes + set1.nLength), Hex(f.set1));

        const PtzMenuBits bits = ComputePtzMenuBitMask(d);
        EXPECT_EQ(bits.nMask, 0xFFu);
        EXPECT_EQ(bits.nPresetCount, 16);
    }
}

TEST(PtzShippedFiles, AutoAndAutoFocus)
{
    PtzDefinition d("PELCO-D", 2);
    // Index 2 is dome 1 for both protocols; the checksums follow the same rules as above, here 01
    // + 90 = 91.
    EXPECT_EQ(Built(d, PtzTable::Auto), Hex("FF 01 90 00 00 00 91"));  // sense + auto scan
    EXPECT_EQ(Built(d, PtzTable::AutoFocus), Hex("FF 01 00 2B 00 00 2C"));
    PtzDefinition p("PELCO-P", 2);
    EXPECT_EQ(Built(p, PtzTable::Auto), Hex("A0 00 20 00 00 00 AF 2F"));
    EXPECT_EQ(Built(p, PtzTable::AutoFocus), Hex("A0 00 00 2B 00 00 AF 24"));
}

// Every dome address a stop-time list covers (0 to 4, address indices 1 to 5) moves for the
// files' 200 ms, zoom as long as pan and tilt: a missing level would leave 0, which the dispatch
// turns into 100 ms.
TEST(PtzShippedFiles, EveryAddressOfTheStopTimeListsHasItsStopTime)
{
    for (const char* name : {"PELCO-D", "PELCO-P"}) {
        for (int domeAddress = 0; domeAddress < kPtzSpeedCount; ++domeAddress) {
            SCOPED_TRACE(std::string(name) + " dome " + std::to_string(domeAddress));
            PtzDefinition d(name, domeAddress + 1);
            ASSERT_FALSE(d.IsFailed());
            EXPECT_EQ(d.Record().m_nPanSpeeds, kPtzSpeedCount);
            EXPECT_EQ(d.Record().m_nTiltSpeeds, kPtzSpeedCount);
            EXPECT_EQ(d.Record().m_nZoomSpeeds, kPtzSpeedCount);
            for (PtzTable t :
                 {PtzTable::PanLeftStart, PtzTable::PanRightStart, PtzTable::TiltUpStart,
                  PtzTable::TiltDownStart, PtzTable::ZoomInStart, PtzTable::ZoomOutStart,
                  PtzTable::FocusNearStart, PtzTable::FocusFarStart}) {
                int stop = 0;
                EXPECT_FALSE(Built(d, t, &stop).empty()) << int(t);
                EXPECT_EQ(stop, 20) << int(t);
            }
        }
    }
}

TEST(PtzShippedFiles, EveryListedNameFindsItsFile)
{
    const struct {
        const char* name;
        const char* path;
    } names[] = {
        {"PELCO-D", "PtzProto\\PELCO_D.ini"}, {"PELCO D", "PtzProto\\PELCO_D.ini"},
        {"PELCOD", "PtzProto\\PELCO_D.ini"},  {"pelco-d", "PtzProto\\PELCO_D.ini"},
        {"PELCO-P", "PtzProto\\PELCO_P.ini"}, {"PELCO P", "PtzProto\\PELCO_P.ini"},
        {"PELCOP", "PtzProto\\PELCO_P.ini"},  {"Pelco P", "PtzProto\\PELCO_P.ini"},
    };
    // Hyphen, space, no separator and other letter case all lead to one file, and Path() gives the
    // device-side form with a backslash, not the host's file name.
    for (const auto& n : names) {
        PtzDefinition d(n.name, 2);
        EXPECT_FALSE(d.IsFailed()) << n.name;
        EXPECT_STREQ(d.Path(), n.path) << n.name;
    }
    EXPECT_TRUE(PtzDefinition("PELCO-X", 2).IsFailed());
}

// A program folder deeper than 79 characters, whose names differ in letter case from what
// Info.ini says: only the device-side path counts, and the lookup ignores letter case.
TEST(PtzShippedFiles, DeepProgramFolderAnyLetterCase)
{
    namespace fs = std::filesystem;
    const char* shipped = std::getenv("ORVELA_PROGRAM_DIR");
    ASSERT_NE(shipped, nullptr);
    // Copied, because the text getenv points to may change once setenv replaces the variable.
    const std::string keep = shipped;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("orvela-ptz-" + std::to_string(::getpid()));
    // This one name is already longer than 79, whatever the temporary folder is.
    const fs::path deep = root / std::string(90, 'd');
    fs::create_directories(deep / "ptzproto");
    fs::copy_file(fs::path(keep) / "PtzProto/Info.ini", deep / "ptzproto/INFO.INI");
    fs::copy_file(fs::path(keep) / "PtzProto/Pelco_D.ini", deep / "ptzproto/pelco_d.INI");
    setenv("ORVELA_PROGRAM_DIR", deep.c_str(), 1);

    PtzDefinition d("Pelco-D", 2);
    EXPECT_FALSE(d.IsFailed());
    EXPECT_EQ(Built(d, PtzTable::PanLeftStart), Hex("FF 01 00 04 20 00 25"));
    EXPECT_TRUE(PtzDefinition("PELCO-P", 2).IsFailed());  // its file is not in this folder

    // The environment is shared by the whole process, so later tests need the old folder back. The
    // checks since the change are EXPECTs, which go on after a failure and so still reach this.
    setenv("ORVELA_PROGRAM_DIR", keep.c_str(), 1);
    fs::remove_all(root);
}

}  // namespace
}  // namespace orvela

// Hostile definition files kept with the fuzz corpus: counts past the record, joined preset
// strings past their room, negative numbers, cut lines, zero bytes. Under the address
// sanitizer this also shows that nothing is read or written outside the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ptz/PtzDefinition.h"
#include "tests/ptz/PtzRecordBounds.h"
#include "tests/ptz/PtzTestFiles.h"

namespace orvela {
namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PtzHostileFiles, StayWithinTheRecord)
{
    const std::filesystem::path dir =
        std::filesystem::path(ORVELA_SOURCE_DIR) / "fuzz/corpus/PtzDefinition";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = ReadAll(entry.path());
        const size_t zero = bytes.find('\0');
        const std::string info =
            zero == std::string::npos ? testing::kTestInfo : bytes.substr(0, zero);
        const std::string file = zero == std::string::npos ? bytes : bytes.substr(zero + 1);
        for (int index : {-1, 0, 1, 5, 6, 16, 17}) {
            auto reader = [&](std::string_view path, std::string& text) {
                text = path == kPtzInfoIniPath ? info : file;
                return true;
            };
            PtzDefinition d("TEST", index, reader);
            PtzDefinition fuzz("FUZZ", index, reader);
            EXPECT_EQ(testing::PtzBoundsFault(d), nullptr) << index;
            EXPECT_EQ(testing::PtzBoundsFault(fuzz), nullptr) << index;
        }
        ++files;
    }
    EXPECT_GE(files, 8);
}

TEST(PtzHostileFiles, ClampedToTheRecord)
{
    const std::string dir = std::string(ORVELA_SOURCE_DIR) + "/fuzz/corpus/PtzDefinition/";
    auto huge = testing::LoadText(ReadAll(dir + "huge_counts.ini"), 3);
    const PtzRecord& r = huge->Record();
    EXPECT_EQ(r.m_nAddrCount, 16);
    EXPECT_EQ(r.m_AddrValues[15], 0x10);
    EXPECT_EQ(r.m_nPresetCount, 16);
    EXPECT_EQ(r.m_nPanSpeeds, 5);
    EXPECT_EQ(r.m_PanSpeeds[4], 0x05);
    EXPECT_EQ(r.m_nZoomSpeeds, 5);
    EXPECT_EQ(r.m_nBaudCount, 10);
    EXPECT_EQ(r.m_Home.nCount, 5);
    EXPECT_EQ(r.m_Home.Commands[4].nCount, 40);
    EXPECT_EQ(r.m_PanStop.nCount, 5);

    // Five commands of 39 bytes join into the 40 of one string; the derived strings take
    // their preset byte where the last "P" that fitted stood.
    auto joined = testing::LoadText(ReadAll(dir + "long_preset.ini"));
    EXPECT_EQ(joined->Record().m_PresetSet[0].nLength, 40);
    EXPECT_EQ(joined->Record().m_PresetGo[15].nLength, 40);
    EXPECT_EQ(joined->Record().m_PresetGo[15].Bytes[31], 0x10);
    EXPECT_EQ(joined->Record().m_PresetGo[15].Bytes[9], 0x01);
}

}  // namespace
}  // namespace orvela

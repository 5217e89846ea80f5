#include "image/SnapshotWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/JpegEncoder.h"
#include "platform/kernel/Files.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/TestPictures.h"

namespace {

plat::SystemTime MakeTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    plat::SystemTime t;
    t.wYear = static_cast<std::uint16_t>(year);
    t.wMonth = static_cast<std::uint16_t>(month);
    t.wDay = static_cast<std::uint16_t>(day);
    t.wHour = static_cast<std::uint16_t>(hour);
    t.wMinute = static_cast<std::uint16_t>(minute);
    t.wSecond = static_cast<std::uint16_t>(second);
    t.wMilliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

const plat::SystemTime kDecember17 = MakeTime(2026, 12, 17, 9, 35, 4, 123);

// A storage root of its own for each test.
class SnapshotFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvela-snapshot-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        plat::SetStorageRoot(m_Root.string());
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    static std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_Root;
    std::array<char16_t, kSnapshotPathUnits> m_Path{};
};

}  // namespace

TEST(SnapshotPath, SeventeenDigitsOfTheLocalTime)
{
    struct Case {
        plat::SystemTime time;
        const char16_t* folder;
        const char16_t* path;
    };
    const Case cases[] = {
        {kDecember17, u"snapshot", u"\\snapshot\\20261217093504123.jpg"},
        {MakeTime(2027, 1, 2, 3, 4, 5, 6), u"snapshot", u"\\snapshot\\20270102030405006.jpg"},
        {MakeTime(2026, 12, 31, 23, 59, 59, 999), u"cam\\front",
         u"\\cam\\front\\20261231235959999.jpg"},
    };
    for (const Case& c : cases) {
        std::array<char16_t, kSnapshotPathUnits> path{};
        ASSERT_TRUE(FormatSnapshotPath(c.folder, c.time, path));
        EXPECT_EQ(std::u16string(path.data()), c.path);
    }

    // A folder too long for the live view's path text is refused, not cut.
    std::array<char16_t, kSnapshotPathUnits> path{};
    const std::u16string longFolder(kSnapshotPathUnits - 23, u'x');
    EXPECT_FALSE(FormatSnapshotPath(longFolder, kDecember17, path));
    EXPECT_EQ(path[0], u'\0');
    EXPECT_TRUE(FormatSnapshotPath(longFolder.substr(1), kDecember17, path));
}

TEST_F(SnapshotFiles, MissingFolderIsCreatedAndHoldsTheStreamAsGiven)
{
    // A stream as the live view makes it, so that the file is checked end to end.
    auto encoder = std::make_unique<JpegEncoder>(100);
    const TestPicture pic = MakeTestPattern(176, 144);
    std::vector<std::uint8_t> buffer(153600);
    std::size_t length = 0;
    ASSERT_TRUE(encoder->EncodeJpeg(pic.bgr.data(), buffer.data(), buffer.size(), pic.width,
                                    pic.height, length));

    ASSERT_FALSE(std::filesystem::exists(m_Root / "snapshot"));
    ASSERT_TRUE(WriteSnapshot(u"snapshot", buffer.data(), length, kDecember17, m_Path));
    EXPECT_EQ(std::u16string(m_Path.data()), u"\\snapshot\\20261217093504123.jpg");

    const std::vector<std::uint8_t> saved = ReadFile(m_Root / "snapshot" / "20261217093504123.jpg");
    ASSERT_EQ(saved.size(), length);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), buffer.begin()));
    const DecodedJpeg decoded = DecodeWithLibjpeg(saved.data(), saved.size());
    EXPECT_EQ(decoded.warnings, 0);
    EXPECT_EQ(decoded.width, 176);
    EXPECT_GE(MeasurePsnr(pic, decoded).luminance, 43.0);
}

TEST_F(SnapshotFiles, SameMillisecondReplacesTheEarlierFile)
{
    const std::vector<std::uint8_t> first(500, 0x11);
    const std::vector<std::uint8_t> second(40, 0x22);
    ASSERT_TRUE(WriteSnapshot(u"snapshot", first.data(), first.size(), kDecember17, m_Path));
    ASSERT_TRUE(WriteSnapshot(u"snapshot", second.data(), second.size(), kDecember17, m_Path));
    EXPECT_EQ(ReadFile(m_Root / "snapshot" / "20261217093504123.jpg"), second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Root / "snapshot"), {}), 1);
}

// Only the last level of the folder is made: with two levels missing nothing is written,
// and the caller shows the failure text instead of a path.
TEST_F(SnapshotFiles, TwoMissingLevelsAreNotCreatedAndTheWriteFails)
{
    const std::vector<std::uint8_t> bytes(100, 0x33);
    EXPECT_FALSE(WriteSnapshot(u"outer\\inner", bytes.data(), bytes.size(), kDecember17, m_Path));
    EXPECT_FALSE(std::filesystem::exists(m_Root / "outer"));
    EXPECT_EQ(kSnapshotFailedText, u"Snapshot Failed");

    // With the first level present, the second is made.
    std::filesystem::create_directory(m_Root / "outer");
    EXPECT_TRUE(WriteSnapshot(u"outer\\inner", bytes.data(), bytes.size(), kDecember17, m_Path));
    EXPECT_EQ(ReadFile(m_Root / "outer" / "inner" / "20261217093504123.jpg"), bytes);
}

TEST_F(SnapshotFiles, FailuresAreReported)
{
    const std::vector<std::uint8_t> bytes(10, 0x44);
    // The file's name is taken by a folder, so it cannot be opened for writing.
    std::filesystem::create_directories(m_Root / "snapshot" / "20261217093504123.jpg");
    EXPECT_FALSE(WriteSnapshot(u"snapshot", bytes.data(), bytes.size(), kDecember17, m_Path));
    // A folder that would leave the storage root.
    EXPECT_FALSE(WriteSnapshot(u"..\\escape", bytes.data(), bytes.size(), kDecember17, m_Path));
    EXPECT_FALSE(std::filesystem::exists(m_Root.parent_path() / "escape"));
    // Nothing to write.
    EXPECT_FALSE(WriteSnapshot(u"other", nullptr, 10, kDecember17, m_Path));
    EXPECT_FALSE(WriteSnapshot(u"other", bytes.data(), 0, kDecember17, m_Path));
}

TEST_F(SnapshotFiles, UsesTheLocalTimeWhenNoneIsGiven)
{
    const std::vector<std::uint8_t> bytes(10, 0x55);
    ASSERT_TRUE(WriteSnapshot(u"snapshot", bytes.data(), bytes.size(), m_Path));
    const std::u16string path(m_Path.data());
    ASSERT_EQ(path.size(), std::u16string(u"\\snapshot\\").size() + 21);
    const std::string name(path.begin() + 10, path.end());
    EXPECT_TRUE(std::filesystem::exists(m_Root / "snapshot" / name)) << name;
}

// A write cut short (here by a file size limit, as on a full disk) reports failure and
// leaves no partial file that would pass for a picture: neither under the picture's name,
// where an earlier picture of the same millisecond stays whole, nor under a temporary one.
TEST_F(SnapshotFiles, CutWriteLeavesTheEarlierFileAndNoPartOfTheNewOne)
{
    const std::vector<std::uint8_t> earlier(100, 0x65);
    const std::vector<std::uint8_t> bytes(64 * 1024, 0x66);
    const std::filesystem::path file = m_Root / "snapshot" / "20261217093504123.jpg";
    for (const bool hadEarlier : {false, true}) {
        SCOPED_TRACE(hadEarlier ? "replacing a picture" : "first picture");
        std::filesystem::remove(file);
        if (hadEarlier) {
            ASSERT_TRUE(
                WriteSnapshot(u"snapshot", earlier.data(), earlier.size(), kDecember17, m_Path));
        }
        bool written = true;
        {
            const FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.Active());
            written = WriteSnapshot(u"snapshot", bytes.data(), bytes.size(), kDecember17, m_Path);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(std::filesystem::exists(file), hadEarlier);
        if (hadEarlier) {
            EXPECT_EQ(ReadFile(file), earlier);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Root / "snapshot"), {}),
                  hadEarlier ? 1 : 0);
    }
}

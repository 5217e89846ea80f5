/*
 * Saves connection settings for live view (0) and playback (1) in a temporary home, then checks
 * the file's bytes, the password in the credential store and what the reader gives back. A file
 * holds five records in a fixed order: host, port, user, password, snapshot folder, each a count
 * followed by that many UTF-16 units. Expected bytes come from Record or from hex fixtures, so a
 * mistake shared by the writer and the reader still shows. The reader's bad-input cases write
 * their bytes directly, without the writer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "AppTestSupport.h"
#include "app/SettingsFile.h"
#include "platform/credentials/Credentials.h"
#include "platform/kernel/Text.h"
#include "tests/support/FileSizeLimit.h"

namespace orvela {
namespace {

using test::HexFixture;
using test::ReadBytes;
using test::WriteBytes;

// The length is looked up within the field's own room, so the comparison covers the text and not
// what lies behind it in the array.
std::u16string View(const char16_t* field, std::size_t room)
{
    return std::u16string(field, plat::TextLength(field, room));
}

// Our own record encoder for hostile files, independent of the writer.
void Record(std::vector<std::uint8_t>& out, std::uint32_t count, const std::u16string& units)
{
    // The count goes out as four bytes, lowest first: 39 becomes 27 00 00 00 in hex.
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(count >> s));
    for (char16_t c : units) {
        // Each unit is two bytes, low byte first, so 'h' is 68 00. The count is therefore in
        // units, half the number of text bytes.
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}
// The honest form, whose count matches its text. The overload above takes the count separately so
// that a test can make it lie.
void Record(std::vector<std::uint8_t>& out, const std::u16string& text)
{
    Record(out, static_cast<std::uint32_t>(text.size()), text);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { test::ResetShellState(); }
    std::string HostFile(int playback) const { return plat::HostPath(SettingsFilePath(playback)); }
    // A member, so it is constructed before SetUp runs and lives until the test body is over; the
    // files of one test are not met by the next.
    test::TempHome m_Home;
};

TEST_F(SettingsFileTest, WritesTheRecordFormAndKeepsThePasswordOutOfTheFile)
{
    for (int playback : {0, 1}) {
        SCOPED_TRACE(playback);
        ASSERT_TRUE(
            WriteSettingsFile(playback, u"192.168.1.20", u"8000", u"admin", u"secret", u"snap"));
        // One fixture serves both turns: the playback flag picks the file's name, not its content.
        EXPECT_EQ(ReadBytes(HostFile(playback)), HexFixture("LumoInfo.hex"));

        std::u16string secret;
        // The settings file's path is also the key of the stored password, so live and playback
        // each have their own.
        ASSERT_TRUE(plat::LoadCredential(SettingsFilePath(playback), secret));
        EXPECT_EQ(secret, u"secret");

        tConnectSettings back;
        ASSERT_EQ(ReadSettingsFile(playback, back), kSettingsRecordCount);
        EXPECT_EQ(View(back.szHost, kConnectTextRoom), u"192.168.1.20");
        EXPECT_EQ(View(back.szPort, kConnectTextRoom), u"8000");
        EXPECT_EQ(View(back.szUser, kConnectTextRoom), u"admin");
        // The reader reports what the file holds, an empty password record; the secret has to be
        // fetched from the credential store separately.
        EXPECT_EQ(View(back.szPassword, kConnectTextRoom), u"");
        EXPECT_EQ(View(back.szSnapshotDir, kSnapshotDirRoom), u"snap");
    }
    // Without this, the second turn could have overwritten the first one's file and every check in
    // the loop would still have passed.
    EXPECT_NE(HostFile(0), HostFile(1));
}

// On a full disk neither the settings file nor the stored password is left cut or emptied:
// both keep what the previous save wrote, and the save reports the failure.
TEST_F(SettingsFileTest, FailedSaveKeepsThePreviousFileAndPassword)
{
    ASSERT_TRUE(WriteSettingsFile(0, u"192.168.1.20", u"8000", u"admin", u"secret", u"snap"));
    const std::vector<std::uint8_t> before = ReadBytes(HostFile(0));
    // Starts as true, so the check below passes only if the save really returned false.
    bool saved = true;
    {
        // The first file is 70 bytes: five counts of 4 bytes and 25 units of 2. The limit is 69,
        // and the second save, with its 39-unit host, needs 124, so it cannot be completed.
        const FileSizeLimit limit(before.size() - 1);
        ASSERT_TRUE(limit.Active());
        saved =
            WriteSettingsFile(0, std::u16string(39, u'h'), u"9000", u"other", u"changed", u"snap");
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(HostFile(0)), before);
    std::u16string secret;
    ASSERT_TRUE(plat::LoadCredential(SettingsFilePath(0), secret));
    EXPECT_EQ(secret, u"secret");
    // The iterator does not descend, so the credential folder counts as one entry whatever it
    // holds. A third entry would be something the failed save left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Home.Path()), {}), 2)
        << "the settings file and the credential folder, no temporary file";
}

TEST_F(SettingsFileTest, WriterCutsTextsToTheirFields)
{
    ASSERT_TRUE(
        WriteSettingsFile(0, std::u16string(60, u'h'), u"1", u"u", u"", std::u16string(90, u's')));
    // The counts must tell the cut length, not the given one: 60 units of host are stored as 39
    // and 90 units of folder as 79.
    std::vector<std::uint8_t> expected;
    Record(expected, std::u16string(39, u'h'));
    Record(expected, u"1");
    Record(expected, u"u");
    Record(expected, u"");
    Record(expected, std::u16string(79, u's'));
    EXPECT_EQ(ReadBytes(HostFile(0)), expected);
}

TEST_F(SettingsFileTest, SaveFillsTheTargetAndWritesTheArgumentsAsGiven)
{
    // The first three texts are what is passed in and must reach the file or the credential store
    // unchanged; the target* texts are what the running program gets after defaults are filled in.
    struct Case {
        const char* name;
        std::u16string user, password, folder;
        std::u16string targetUser, targetPassword, targetFolder;
    };
    const Case cases[] = {
        {"named user", u"admin", u"pw", u"pics", u"admin", u"pw", u"pics"},
        // The guest account never carries a password.
        {"empty user", u"", u"pw", u"pics", u"Guest", u"", u"pics"},
        {"empty folder", u"admin", u"", u"", u"admin", u"", u"snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsTarget target;
        // Old text in the target proves that the save overwrites the field.
        plat::CopyText(target.m_szHost, u"stale");
        EXPECT_TRUE(
            SaveConnectSettings(target, u"cam.local", u"5000", c.user, c.password, c.folder, 0));
        EXPECT_EQ(View(target.m_szHost, kConnectTextRoom), u"cam.local");
        EXPECT_EQ(View(target.m_szPort, kConnectTextRoom), u"5000");
        EXPECT_EQ(View(target.m_szUser, kConnectTextRoom), c.targetUser);
        EXPECT_EQ(View(target.m_szPassword, kConnectTextRoom), c.targetPassword);
        EXPECT_EQ(View(target.m_szSnapshotDir, kSnapshotDirRoom), c.targetFolder);

        std::vector<std::uint8_t> expected;
        Record(expected, u"cam.local");
        Record(expected, u"5000");
        // An empty user stays empty in the file although the target now says Guest, so the default
        // is not saved as if it had been typed.
        Record(expected, c.user);
        Record(expected, u"");
        Record(expected, c.folder);
        EXPECT_EQ(ReadBytes(HostFile(0)), expected);
        std::u16string secret;
        ASSERT_TRUE(plat::LoadCredential(SettingsFilePath(0), secret));
        // The store gets the password as given, even for the empty user, where the target's own
        // password is emptied.
        EXPECT_EQ(secret, c.password);
    }
}

TEST_F(SettingsFileTest, OlderFileWithClearPasswordIsReadAndTheNextSaveEmptiesIt)
{
    WriteBytes(HostFile(0), HexFixture("OldClearPassword.hex"));
    tConnectSettings old;
    ASSERT_EQ(ReadSettingsFile(0, old), kSettingsRecordCount);
    // The password record is still read when it has text, which is how a password from an older
    // file gets into the next save.
    EXPECT_EQ(View(old.szPassword, kConnectTextRoom), u"oldpw");

    SettingsTarget target;
    EXPECT_TRUE(SaveConnectSettings(target, plat::TextView(old.szHost), plat::TextView(old.szPort),
                                    plat::TextView(old.szUser), plat::TextView(old.szPassword),
                                    plat::TextView(old.szSnapshotDir), 0));
    tConnectSettings now;
    ASSERT_EQ(ReadSettingsFile(0, now), kSettingsRecordCount);
    EXPECT_EQ(View(now.szPassword, kConnectTextRoom), u"");
    EXPECT_EQ(View(now.szHost, kConnectTextRoom), u"10.1.1.1");
    std::u16string secret;
    ASSERT_TRUE(plat::LoadCredential(SettingsFilePath(0), secret));
    // The password has moved: gone from the file, kept in the credential store.
    EXPECT_EQ(secret, u"oldpw");
}

TEST_F(SettingsFileTest, ReaderCutsOversizedRecordsAndStopsAtATruncatedOne)
{
    // Put into the output before each read. A field that still says this afterwards was not
    // touched by the reader.
    const std::u16string keep = u"keep";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // The expected return value: the number of complete records read before the end or the
        // first broken one.
        int records;
        std::u16string host, port, folder;
    };
    std::vector<Case> cases;
    {
        // A count past the field keeps what fits; the next records still read.
        Case c{"oversized host", {}, 5, std::u16string(39, u'a'), u"80", u"f"};
        // Of 50 units 39 are kept, and the reader must still step over the other 11, 22 bytes, or
        // the port's count would be read from the middle of the host's text.
        Record(c.bytes, std::u16string(50, u'a'));
        Record(c.bytes, u"80");
        Record(c.bytes, u"u");
        Record(c.bytes, u"");
        Record(c.bytes, u"f");
        cases.push_back(c);
    }
    {
        Case c{"oversized folder", {}, 5, u"h", u"80", std::u16string(79, u'z')};
        Record(c.bytes, u"h");
        Record(c.bytes, u"80");
        Record(c.bytes, u"u");
        Record(c.bytes, u"");
        Record(c.bytes, std::u16string(100, u'z'));
        cases.push_back(c);
    }
    {
        // The host's text ends early: nothing is taken from it.
        Case c{"truncated host text", {}, 0, keep, keep, keep};
        // A count of 10 promises 20 bytes and only 6 follow.
        Record(c.bytes, 10, u"abc");
        cases.push_back(c);
    }
    {
        // A count that claims gigabytes must not be believed.
        Case c{"huge count", {}, 1, u"h", keep, keep};
        Record(c.bytes, u"h");
        // This many units are about 8 GiB of text, and doubling the count in 32 bits would wrap.
        // The host before it still counts, so the result is 1.
        Record(c.bytes, 0xFFFFFFFFu, u"xy");
        cases.push_back(c);
    }
    {
        Case c{"truncated count", {}, 1, u"h", keep, keep};
        Record(c.bytes, u"h");
        // Two of the four count bytes, then the end of the file.
        c.bytes.push_back(2);
        c.bytes.push_back(0);
        cases.push_back(c);
    }
    {
        Case c{"three records", {}, 3, u"h", u"p", keep};
        Record(c.bytes, u"h");
        Record(c.bytes, u"p");
        Record(c.bytes, u"u");
        cases.push_back(c);
    }
    {
        Case c{"bytes after the last record", {}, 5, u"h", u"p", u"f"};
        Record(c.bytes, u"h");
        Record(c.bytes, u"p");
        Record(c.bytes, u"u");
        Record(c.bytes, u"");
        Record(c.bytes, u"f");
        c.bytes.insert(c.bytes.end(), {1, 2, 3});
        cases.push_back(c);
    }
    // A file without records gives 0, which differs from the -1 for a file that does not exist.
    cases.push_back({"empty file", {}, 0, keep, keep, keep});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(HostFile(0), c.bytes);
        tConnectSettings out;
        plat::CopyText(out.szHost, keep);
        plat::CopyText(out.szPort, keep);
        plat::CopyText(out.szSnapshotDir, keep);
        EXPECT_EQ(ReadSettingsFile(0, out), c.records);
        EXPECT_EQ(View(out.szHost, kConnectTextRoom), c.host);
        EXPECT_EQ(View(out.szPort, kConnectTextRoom), c.port);
        EXPECT_EQ(View(out.szSnapshotDir, kSnapshotDirRoom), c.folder);
    }

    tConnectSettings none;
    EXPECT_EQ(ReadSettingsFile(1, none), -1);  // no playback file yet
}

}  // namespace
}  // namespace orvela

/*
 * Checks how backslash device paths map to host files below a storage root, and how files there
 * are opened, replaced, deleted and looked up. The fixture points the process-wide root into a
 * temporary folder before each test and clears it afterwards. Results are often checked on disk
 * with plain POSIX or standard library calls, independently of the layer being tested. Some tests
 * also change environment variables or the umask, which belong to the whole process, so the order
 * of setting and restoring them matters.
 */
#include "platform/kernel/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// SetUp only names the root folder and does not create it. The tests rely on the layer to make it
// when first needed.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this stop, an empty temporary path would turn the root into "/home" on the real
        // machine.
        ASSERT_FALSE(m_Dir.Path().empty());
        m_Root = m_Dir.Path() + "/home";
        plat::SetStorageRoot(m_Root);
    }
    void TearDown() override { plat::SetStorageRoot(""); }

    TempDir m_Dir;
    std::string m_Root;
};

struct PathCase {
    // A view carries its own length, so a case can hold a NUL inside a name: backslash, a, NUL, b
    // is passed with length 4, where a plain pointer would end after 2.
    std::u16string_view device;
    const char* host;  // below the root; nullptr = refused
};

TEST_F(FilesTest, HostPathMapsUnderTheRootAndRefusesEscapes)
{
    const PathCase cases[] = {
        {u"\\Storage\\LumoInfo.ini", "/LumoInfo.ini"},
        {u"\\storage\\LumoRpbInfo.ini", "/LumoRpbInfo.ini"},
        {u"\\snapshot\\20261217093504123.jpg", "/snapshot/20261217093504123.jpg"},
        {u"\\a\\Storage\\b", "/a/Storage/b"},  // only a leading Storage is the root
        {u"\\", ""},
        {u"snapshot", "/snapshot"},  // no leading backslash: still from the root
        {u"\\a\\\\.\\b\\", "/a/b"},
        {u"\\Kamera \u00e9", "/Kamera \xc3\xa9"},
        {u"\\..\\etc\\passwd", nullptr},
        {u"\\snapshot\\..\\..\\x", nullptr},
        {u"/../x", nullptr},  // '/' separates as well
        {u"\\a/..\\b", nullptr},
        {u"..", nullptr},
        {std::u16string_view(u"\\a\0b", 4), nullptr},
        {u"\\...\\x", "/.../x"},  // an ordinary name on the host
    };
    for (const auto& c : cases) {
        const std::string got = plat::HostPath(c.device);
        if (c.host) {
            EXPECT_EQ(got, m_Root + c.host) << std::string(c.device.begin(), c.device.end());
        } else {
            EXPECT_EQ(got, "") << std::string(c.device.begin(), c.device.end());
        }
    }
}

TEST_F(FilesTest, StorageRootComesFromSettingThenEnvironment)
{
    // Copied into a string because later setenv calls may invalidate the pointer from getenv. The
    // last line of the test puts it back.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    plat::SetStorageRoot("");
    setenv("ORVELA_HOME", "/srv/o", 1);
    EXPECT_EQ(plat::StorageRoot(), "/srv/o");
    // Each variable is removed before the next step, so that the next source in line decides the
    // root. ORVELA_HOME is used as it stands, while the other two get a subfolder appended.
    unsetenv("ORVELA_HOME");
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(plat::StorageRoot(), "/srv/data/orvela");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/srv/h", 1);
    EXPECT_EQ(plat::StorageRoot(), "/srv/h/.local/share/orvela");
    // HOME is still set here, so this shows that an explicit setting wins. The trailing slash is
    // cut off.
    plat::SetStorageRoot("/srv/given/");
    EXPECT_EQ(plat::StorageRoot(), "/srv/given");
    setenv("HOME", home.c_str(), 1);
}

TEST_F(FilesTest, WriteReadBackAndCreateAlwaysEmpties)
{
    plat::File f;
    EXPECT_FALSE(f.Open(u"\\Storage\\LumoInfo.ini", plat::FileMode::OpenExisting))
        << "missing file";

    ASSERT_TRUE(f.Open(u"\\Storage\\LumoInfo.ini", plat::FileMode::CreateAlways));
    EXPECT_EQ(f.Write("abcdef", 6), 6);
    f.Close();
    struct stat st {};
    ASSERT_EQ(stat(m_Root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the root is made private";

    // Written as \Storage\LumoInfo.ini and opened without the Storage part: both names lead to the
    // same file.
    ASSERT_TRUE(f.Open(u"\\LumoInfo.ini", plat::FileMode::OpenExisting));
    EXPECT_EQ(f.Size(), 6);
    char buf[16] = {};
    // Six bytes are read as 4 and then 2 of the 10 asked for. The zeroed buffer supplies the
    // terminator for the comparison below.
    EXPECT_EQ(f.Read(buf, 4), 4);
    EXPECT_EQ(f.Read(buf + 4, 10), 2) << "short at the end";
    EXPECT_EQ(std::string(buf), "abcdef");
    EXPECT_EQ(f.Write("x", 1), -1) << "opened for reading only";

    plat::File g;
    ASSERT_TRUE(g.Open(u"\\LumoInfo.ini", plat::FileMode::CreateAlways));
    EXPECT_EQ(g.Size(), 0);
    // g is still open on the earlier file here. A refused Open leaves the object closed and does
    // not keep the old file.
    EXPECT_FALSE(g.Open(u"\\..\\LumoInfo.ini", plat::FileMode::CreateAlways));
    EXPECT_FALSE(g.IsOpen());
}

// Returns an empty string for a file that cannot be opened as well as for an empty one.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(FilesTest, ReplaceFileSwapsInTheWholeFileOrLeavesTheOldOne)
{
    // The root must exist first, because the folder below is made with a plain mkdir inside it.
    ASSERT_TRUE(plat::EnsureStorageRoot());
    const std::string path = m_Root + "/LumoInfo.ini";
    // 64 KiB is well above the 4096 byte limit used below, so that write breaks off with part of
    // the data already on disk.
    const std::string big(64 * 1024, 'n');

    // First write: no old file.
    ASSERT_TRUE(plat::ReplaceFile(u"\\Storage\\LumoInfo.ini", "old", 3));
    EXPECT_EQ(ReadAll(path), "old");

    struct Failure {
        const char* name;
        rlim_t limit;      // file size limit while writing; 0 for none
        std::string path;  // where the new file goes
    };
    const std::string folderInTheWay = m_Root + "/taken";
    ASSERT_EQ(mkdir(folderInTheWay.c_str(), 0700), 0);
    const Failure failures[] = {
        {"disk full halfway", 4096, path},  // the write fails after 4 KiB
        {"name taken by a folder", 0, folderInTheWay},
        {"folder missing", 0, m_Root + "/none/LumoInfo.ini"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        bool written = true;
        if (f.limit > 0) {
            // The limit covers only this block, so the checks after it and the next case run
            // without it.
            const FileSizeLimit limit(f.limit);
            ASSERT_TRUE(limit.Active());
            written = plat::ReplaceFileHost(f.path, big.data(), big.size());
        } else {
            written = plat::ReplaceFileHost(f.path, big.data(), big.size());
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadAll(path), "old");
        // The two names are LumoInfo.ini and the folder "taken"; a leftover temporary file would
        // make three.
        EXPECT_EQ(Names(m_Root).size(), 2u) << "no temporary file is left";
        EXPECT_TRUE(std::filesystem::is_directory(folderInTheWay));
    }

    ASSERT_TRUE(plat::ReplaceFileHost(path, big.data(), big.size()));
    EXPECT_EQ(ReadAll(path), big);
    EXPECT_EQ(Names(m_Root).size(), 2u);
    ASSERT_TRUE(plat::ReplaceFileHost(path, "", 0)) << "an empty file is a file too";
    EXPECT_EQ(ReadAll(path), "");

    // A private file is the owner's alone whatever the umask; a shared one follows it.
    const mode_t mask = umask(0);
    ASSERT_TRUE(plat::ReplaceFileHost(m_Root + "/private", "s", 1, plat::FileAccess::Private));
    ASSERT_TRUE(plat::ReplaceFileHost(m_Root + "/shared", "s", 1));
    // This mask would cut 0600 down to 0400 at creation. Finding 0600 below shows that the private
    // mode does not depend on the mask.
    umask(0277);
    ASSERT_TRUE(plat::ReplaceFileHost(m_Root + "/private", "t", 1, plat::FileAccess::Private));
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat((m_Root + "/private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(m_Root + "/private"), "t");
    ASSERT_EQ(stat((m_Root + "/shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A link at the name is replaced, never written through.
    const std::string target = m_Dir.Path() + "/target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), (m_Root + "/link").c_str()), 0);
    ASSERT_TRUE(plat::ReplaceFileHost(m_Root + "/link", "new", 3));
    EXPECT_EQ(ReadAll(target), "keep");
    EXPECT_EQ(ReadAll(m_Root + "/link"), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(m_Root + "/link"));

    EXPECT_FALSE(plat::ReplaceFile(u"\\..\\LumoInfo.ini", "x", 1)) << "a path outside the root";
}

TEST_F(FilesTest, CreateDirectoryMakesOneLevel)
{
    // Starts as true so that the first call has to write false. Later the flag tells a folder that
    // is already there from other failures, as both return false.
    bool exists = true;
    EXPECT_TRUE(plat::CreateDirectory(u"\\snapshot", &exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(plat::CreateDirectory(u"\\snapshot", &exists));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(plat::CreateDirectory(u"\\a\\b\\c", &exists)) << "parents are not made";
    EXPECT_FALSE(exists);
    EXPECT_FALSE(plat::CreateDirectory(u"\\..\\outside", &exists));
    EXPECT_FALSE(exists);

    plat::File f;
    EXPECT_TRUE(f.Open(u"\\snapshot\\1.jpg", plat::FileMode::CreateAlways));
    EXPECT_FALSE(f.Open(u"\\missing\\1.jpg", plat::FileMode::CreateAlways));

    // Files go; folders, missing names and escapes are refused.
    f.Close();
    EXPECT_TRUE(plat::DeleteFile(u"\\snapshot\\1.jpg"));
    EXPECT_FALSE(plat::DeleteFile(u"\\snapshot\\1.jpg"));
    EXPECT_FALSE(plat::DeleteFile(u"\\snapshot"));
    EXPECT_FALSE(plat::DeleteFile(u"\\..\\outside"));
}

TEST_F(FilesTest, ProgramFileIgnoresLetterCase)
{
    const std::string prog = m_Dir.Path() + "/prog";
    ASSERT_EQ(mkdir(prog.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((prog + "/PtzProto").c_str(), 0755), 0);
    std::ofstream(prog + "/PtzProto/Info.ini") << "x";
    std::ofstream(prog + "/Rec.bmp") << "x";
    setenv("ORVELA_PROGRAM_DIR", prog.c_str(), 1);

    EXPECT_EQ(plat::ProgramDir(), prog);
    // Each part of the path is matched without regard to case, and the spelling found on disk is
    // returned.
    EXPECT_EQ(plat::ProgramFile("ptzproto/INFO.INI"), prog + "/PtzProto/Info.ini");
    EXPECT_EQ(plat::ProgramFile("\\PTZPROTO\\info.ini"), prog + "/PtzProto/Info.ini");
    EXPECT_EQ(plat::ProgramFile("rec.BMP"), prog + "/Rec.bmp");
    // The folder is matched but the last name is not, so that name stays as asked. A returned path
    // is therefore no proof that the file exists.
    EXPECT_EQ(plat::ProgramFile("PtzProto/none.txt"), prog + "/PtzProto/none.txt");
    EXPECT_EQ(plat::ProgramFile("../secret"), "");

    unsetenv("ORVELA_PROGRAM_DIR");
    const std::string exe = plat::ModuleFileName();
    EXPECT_EQ(plat::ProgramDir(), exe.substr(0, exe.rfind('/')));
}

}  // namespace

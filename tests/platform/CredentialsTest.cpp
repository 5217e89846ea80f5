/*
 * Checks that secrets stored under a settings path come back unchanged, that the file holding them
 * stays private and survives a failed write, and that probing for a secret service does not hang.
 * The fixture selects file storage through ORVELA_CREDENTIALS and puts the storage root in a
 * temporary folder, so entries written by one test are not seen by another. The probe test stands
 * apart and works on the session bus address in the environment.
 */
#include "platform/credentials/Credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "TempDir.h"
#include "platform/kernel/Files.h"
#include "tests/support/FileSizeLimit.h"

namespace {

class CredentialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.Path().empty());
        setenv("ORVELA_CREDENTIALS", "file", 1);
        plat::SetStorageRoot(m_Dir.Path());
    }
    void TearDown() override { plat::SetStorageRoot(""); }

    // A failed stat gives 0, which matches none of the expected modes, so a missing file fails the
    // comparison.
    static unsigned Mode(const std::string& path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    TempDir m_Dir;
};

constexpr std::u16string_view kLive = u"\\Storage\\LumoInfo.ini";
constexpr std::u16string_view kPlayback = u"\\Storage\\LumoRpbInfo.ini";

TEST_F(CredentialsTest, EntriesReadBackUnchangedInAPrivateFile)
{
    // Quotes, a backslash, a line break and a surrogate pair would each be damaged by a format
    // that splits on lines, needs escaping or converts single UTF-16 units.
    const std::u16string odd = u"p\u00e4ss \xd83d\xde00 \"'\\\n";
    ASSERT_TRUE(plat::StoreCredential(kLive, u"first"));
    ASSERT_TRUE(plat::StoreCredential(kPlayback, odd));
    ASSERT_TRUE(plat::StoreCredential(kLive, u"second"));  // overwrite

    std::u16string secret;
    ASSERT_TRUE(plat::LoadCredential(kLive, secret));
    EXPECT_EQ(secret, u"second");
    ASSERT_TRUE(plat::LoadCredential(kPlayback, secret));
    EXPECT_EQ(secret, odd);
    ASSERT_TRUE(plat::StoreCredential(kPlayback, u""));
    ASSERT_TRUE(plat::LoadCredential(kPlayback, secret));
    EXPECT_EQ(secret, u"") << "an empty password is an entry too";
    EXPECT_FALSE(plat::LoadCredential(u"\\Storage\\Other.ini", secret));

    EXPECT_EQ(Mode(m_Dir.Path() + "/.credentials"), 0700u);
    EXPECT_EQ(Mode(m_Dir.Path() + "/.credentials/credentials"), 0600u);
    // The path serves as the key of the entry; storing under it must not create a file at that
    // place.
    struct stat st {};
    EXPECT_NE(stat(plat::HostPath(kLive).c_str(), &st), 0)
        << "the settings file is never written here";

    ASSERT_TRUE(plat::DeleteCredential(kLive));
    EXPECT_FALSE(plat::LoadCredential(kLive, secret));
    EXPECT_TRUE(plat::LoadCredential(kPlayback, secret));
    EXPECT_TRUE(plat::DeleteCredential(kLive)) << "nothing left to delete is fine";
}

TEST_F(CredentialsTest, FailedStoreKeepsTheFileAsItWas)
{
    ASSERT_TRUE(plat::StoreCredential(kLive, u"first"));
    const std::string folder = m_Dir.Path() + "/.credentials";
    {
        // The limit holds for this block only. A secret of 100 characters cannot fit in 40 bytes,
        // so the store fails while writing, and the reads below run without the limit.
        const FileSizeLimit limit(40);
        ASSERT_TRUE(limit.Active());
        EXPECT_FALSE(plat::StoreCredential(kLive, std::u16string(100, u'x')));
        EXPECT_FALSE(plat::StoreCredential(kPlayback, u"second"))
            << "a new entry grows the file as well";
    }
    std::u16string secret;
    ASSERT_TRUE(plat::LoadCredential(kLive, secret));
    EXPECT_EQ(secret, u"first");
    EXPECT_FALSE(plat::LoadCredential(kPlayback, secret));
    // One directory entry means that just the credentials file remains after the two failed
    // stores.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
        << "no temporary file";
    EXPECT_EQ(Mode(folder + "/credentials"), 0600u);
}

TEST_F(CredentialsTest, LooseFolderIsClosedAndDamagedFileIsReplaced)
{
    const std::string folder = m_Dir.Path() + "/.credentials";
    // The folder exists beforehand with wider rights, so the store has to tighten it to 0700 and
    // cannot rely on creating it. The explicit length in the write below keeps the NUL bytes, at
    // which the string would otherwise end.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Truncated in the middle of an entry, with a count that promises more.
    std::ofstream(folder + "/credentials", std::ios::binary)
        << std::string("OVCR\x01\x00\x00\x00\x09\x00\x00\x00\xff\xff\x00\x00", 16);

    std::u16string secret;
    EXPECT_FALSE(plat::LoadCredential(kLive, secret));
    ASSERT_TRUE(plat::StoreCredential(kLive, u"pw"));
    EXPECT_EQ(Mode(folder), 0700u);
    ASSERT_TRUE(plat::LoadCredential(kLive, secret));
    EXPECT_EQ(secret, u"pw");
}

}  // namespace

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/credentials/SecretService.h"
#include "platform/kernel/Clock.h"

namespace {

TEST(SecretServiceTest, ProbeGivesUpOnAMissingOrSilentBus)
{
    TempDir dir;
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before the variable changes, since the pointer from getenv may not stay valid.
    const std::string saved = old ? old : "";

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(plat::SecretService::Probe());
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.Path() + "/none").c_str(), 1);
    EXPECT_FALSE(plat::SecretService::Probe());

    // A bus socket that accepts the connection but never says a word.
    const std::string path = dir.Path() + "/silent";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less leaves room for the terminating NUL, which the zeroed address already
    // provides.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes connections to a listening socket without accept being called, so the
    // probe connects and then waits for an answer that does not come.
    ASSERT_EQ(listen(fd, 4), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    const uint32_t start = plat::GetTickCount();
    EXPECT_FALSE(plat::SecretService::Probe());
    // Unsigned subtraction stays right even if the tick counter wraps between the two readings.
    EXPECT_LT(plat::GetTickCount() - start, 10'000u);
    close(fd);

    if (old) {
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

}  // namespace

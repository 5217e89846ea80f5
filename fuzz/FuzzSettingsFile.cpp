// The settings file as found on the device: any bytes, read into the connection fields.
// Every field read must end within its room; fields of records not read stay as they were.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/SettingsFile.h"
#include "fuzz/FuzzCheck.h"
#include "platform/kernel/Files.h"

using namespace orvela;

namespace {

constexpr char16_t kUntouched = u'\x5A5A';

// A storage root of this process's own, removed at exit.
std::string g_Root;
std::string g_File;

void RemoveRoot()
{
    (void)unlink(g_File.c_str());
    (void)rmdir(g_Root.c_str());
}

bool SetUpRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvela-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    g_Root = pattern;
    plat::SetStorageRoot(g_Root);
    g_File = plat::HostPath(SettingsFilePath(0));
    std::atexit(RemoveRoot);
    return !g_File.empty();
}

bool Ends(const char16_t* field, size_t room)
{
    for (size_t i = 0; i < room; ++i)
        if (field[i] == u'\0') return true;
    return false;
}

bool Untouched(const char16_t* field, size_t room)
{
    for (size_t i = 0; i < room; ++i)
        if (field[i] != kUntouched) return false;
    return true;
}

template <size_t N>
void Fill(char16_t (&field)[N])
{
    for (char16_t& c : field) c = kUntouched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = SetUpRoot();
    FUZZ_CHECK(ready);

    plat::File file;
    FUZZ_CHECK(file.OpenHost(g_File, plat::FileMode::CreateAlways));
    FUZZ_CHECK(size == 0 || file.Write(data, size) == static_cast<int64_t>(size));
    file.Close();

    tConnectSettings out;
    Fill(out.szHost);
    Fill(out.szPort);
    Fill(out.szUser);
    Fill(out.szPassword);
    Fill(out.szSnapshotDir);
    const int read = ReadSettingsFile(0, out);
    FUZZ_CHECK(read >= 0 && read <= kSettingsRecordCount);
    // Never more whole records than the bytes could hold.
    FUZZ_CHECK(static_cast<size_t>(read) * kRecordCountSize <= size);

    const struct {
        const char16_t* text;
        size_t room;
    } fields[] = {
        {out.szHost, kConnectTextRoom},        {out.szPort, kConnectTextRoom},
        {out.szUser, kConnectTextRoom},        {out.szPassword, kConnectTextRoom},
        {out.szSnapshotDir, kSnapshotDirRoom},
    };
    for (int i = 0; i < kSettingsRecordCount; ++i) {
        if (i < read)
            FUZZ_CHECK(Ends(fields[i].text, fields[i].room));
        else
            FUZZ_CHECK(Untouched(fields[i].text, fields[i].room));
    }
    return 0;
}

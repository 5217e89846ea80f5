/*
 * Keeps key and secret pairs in one small binary file. Store and Delete read the whole list,
 * change it in memory and write it back through WriteAll, while Load only reads and searches. No
 * list is cached and nothing is locked between the read and the write, so two overlapping changes
 * could lose one of them.
 */
#include "platform/kernel/CredentialFile.h"

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/Files.h"

namespace plat {

namespace {

constexpr char kMagic[4] = {'O', 'V', 'C', 'R'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxFileSize = 1u << 20;  // far above any real use; refuses a runaway file
constexpr size_t kMaxUnits = 4096;         // per key or secret

using Entry = std::pair<std::u16string, std::u16string>;

void PutLe32(std::vector<unsigned char>& out, uint32_t v)
{
    // Low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutText(std::vector<unsigned char>& out, std::u16string_view text)
{
    PutLe32(out, static_cast<uint32_t>(text.size()));
    for (char16_t u : text) {
        out.push_back(static_cast<unsigned char>(u & 0xFF));
        out.push_back(static_cast<unsigned char>(u >> 8));
    }
}

// Reads from a byte buffer, failing once a field would run past its end.
class Cursor {
public:
    // Keeps a reference, so the buffer must outlive the cursor. pos must not exceed the buffer's
    // size, or the remaining-byte subtractions would wrap.
    Cursor(const std::vector<unsigned char>& data, size_t pos) : m_Data(data), m_nPos(pos) {}

    bool Le32(uint32_t& v)
    {
        if (m_Data.size() - m_nPos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_Data[m_nPos + i]) << (8 * i);
        m_nPos += 4;
        return true;
    }

    bool Text(std::u16string& text)
    {
        uint32_t n = 0;
        // Checked before resize, so a bad length cannot cause a large allocation. Dividing the
        // bytes left avoids overflow from doubling n: 5 bytes left hold 2 units, so n = 3 fails.
        if (!Le32(n) || n > kMaxUnits || (m_Data.size() - m_nPos) / 2 < n) return false;
        text.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            text[i] = static_cast<char16_t>(m_Data[m_nPos] |
                                            (static_cast<unsigned>(m_Data[m_nPos + 1]) << 8));
            m_nPos += 2;
        }
        return true;
    }

private:
    const std::vector<unsigned char>& m_Data;
    size_t m_nPos;
};

std::string FilePath() { return CredentialFile::Folder() + "/credentials"; }

// The folder must be ours, a real directory, and closed to everyone else.
bool EnsureFolder()
{
    if (!EnsureStorageRoot()) return false;
    const std::string folder = CredentialFile::Folder();
    // EEXIST does not say what is there; the lstat below settles that.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in the folder's place fails the directory
    // test.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

// Every entry of the file; a missing file is an empty store. Entries after a damaged one
// are lost to reading, the ones before it are kept.
bool ReadAll(std::vector<Entry>& entries)
{
    entries.clear();
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
    // on a FIFO, which the S_ISREG test then turns away.
    const int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    struct stat st {};
    std::vector<unsigned char> data;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kMaxFileSize;
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t r = read(fd, data.data() + done, data.size() - done);
            if (r < 0 && errno == EINTR) continue;
            // End of file can come early if the file shrank after fstat; the buffer is then cut to
            // the bytes actually read.
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        data.resize(done);
    }
    close(fd);
    if (!ok || data.size() < kHeaderSize) return false;
    for (int i = 0; i < 4; ++i) {
        if (data[i] != static_cast<unsigned char>(kMagic[i])) return false;
    }
    // Starts just past the 4 magic bytes. Version and count take the next 8, which completes the
    // 12 of kHeaderSize.
    Cursor cursor(data, 4);
    uint32_t version = 0, count = 0;
    if (!cursor.Le32(version) || version != kVersion || !cursor.Le32(count)) return false;
    // The count is not used to reserve memory, so an inflated one just fails at the first entry
    // that is not there.
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        // An entry is added only once both halves have been read, so a false return still leaves
        // whole entries for the caller.
        if (!cursor.Text(e.first) || !cursor.Text(e.second)) return false;
        entries.push_back(std::move(e));
    }
    return true;
}

bool WriteAll(const std::vector<Entry>& entries)
{
    if (!EnsureFolder()) return false;
    // The order must match ReadAll. One entry with key "ab" and secret "c" takes 12 + (4 + 4) + (4
    // + 2) = 26 bytes.
    std::vector<unsigned char> data(kMagic, kMagic + 4);
    PutLe32(data, kVersion);
    PutLe32(data, static_cast<uint32_t>(entries.size()));
    for (const auto& [key, secret] : entries) {
        PutText(data, key);
        PutText(data, secret);
    }

    return ReplaceFileHost(FilePath(), data.data(), data.size(), FileAccess::Private);
}

}  // namespace

namespace CredentialFile {

std::string Folder() { return StorageRoot() + "/.credentials"; }

bool Store(std::u16string_view key, std::u16string_view secret)
{
    // The same limit as in Cursor::Text: a longer text would be written but then refused on
    // reading, along with every entry after it.
    if (key.size() > kMaxUnits || secret.size() > kMaxUnits) return false;
    std::vector<Entry> entries;
    (void)ReadAll(entries);  // a damaged file is replaced by what could be read of it
    bool found = false;
    // The loop runs on after a match, so if the file holds a key twice both copies get the new
    // secret.
    for (auto& e : entries) {
        if (e.first == key) {
            e.second = secret;
            found = true;
        }
    }
    if (!found) entries.emplace_back(key, secret);
    return WriteAll(entries);
}

bool Load(std::u16string_view key, std::u16string& secret)
{
    std::vector<Entry> entries;
    (void)ReadAll(entries);
    // The first match wins; secret is left alone when there is none.
    for (const auto& e : entries) {
        if (e.first == key) {
            secret = e.second;
            return true;
        }
    }
    return false;
}

bool Delete(std::u16string_view key)
{
    std::vector<Entry> entries;
    (void)ReadAll(entries);
    const size_t before = entries.size();
    std::erase_if(entries, [&](const Entry& e) { return e.first == key; });
    // With nothing erased the file is not rewritten, and the absent key counts as deleted.
    return entries.size() == before || WriteAll(entries);
}

}  // namespace CredentialFile

}  // namespace plat

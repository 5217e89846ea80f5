/*
 * Maps device paths and program file names to host paths and does the file work on them with POSIX
 * calls. The device forms go through HostPath, which puts the path under the storage root or
 * returns an empty string for a refused one, and then use the host path; those that create
 * something make the root first. Replacement writes a temporary file and renames it into place,
 * while File owns one descriptor for ordinary reading and writing. The storage root is the one
 * setting shared between threads and has its own lock.
 */
#include "platform/kernel/Files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/Text.h"

namespace plat {

namespace {

std::mutex g_RootLock;
std::string g_StorageRoot;  // guarded by g_RootLock; empty = not set

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// lstat does not follow links, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// mkdir -p with 0700 for every level it makes.
bool MakeDirectories(const std::string& path)
{
    if (path.empty()) return false;
    // Makes each prefix that ends before a slash, then the whole path: "/a/b" makes "/a", then
    // "/a/b". Starting at 1 keeps a leading slash from giving an empty name.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file, so the end result must be checked to be
    // a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all n bytes to fd, retrying on EINTR and short writes.
bool WriteAll(int fd, const char* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure; retrying it could loop for ever.
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A name no other writer uses: ".<name>.<6 letters>" beside the file, created exclusively so
// that an existing file or link there is never written through. Hidden, and without the
// file's own extension, so nothing takes it for the finished file meanwhile.
int CreateTemporary(const std::string& folder, const std::string& name, FileAccess access,
                    std::string& temp)
{
    static std::atomic<uint32_t> s_nSerial{0};
    const mode_t mode = access == FileAccess::Private ? 0600 : 0644;
    for (int attempt = 0; attempt < 32; ++attempt) {
        uint64_t bits =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        bits ^= static_cast<uint64_t>(getpid()) << 32;
        // The serial keeps names apart when two threads read the same clock value. The name need
        // not be unique for certain, as O_EXCL below catches a clash.
        bits += 0x9E3779B97F4A7C15ull * (s_nSerial.fetch_add(1) + 1);
        std::string suffix;
        for (int i = 0; i < 6; ++i) {
            suffix += static_cast<char>('a' + bits % 26);
            bits /= 26;
        }
        temp = folder + "/." + name + "." + suffix;
        int fd = -1;
        do {
            fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        // Only a taken name is worth another try; a missing folder or a lack of permission would
        // fail the same way again.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Makes a rename in the folder last through a power cut. Best effort: the file is in place
// already, and there is nothing left to undo.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

// Trailing slashes go because HostPath adds its own, but "/" itself stays. An empty path returns
// the choice to the environment.
void SetStorageRoot(std::string hostPath)
{
    while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
    std::lock_guard lock(g_RootLock);
    g_StorageRoot = std::move(hostPath);
}

std::string StorageRoot()
{
    {
        // The string is copied out under the lock, so a SetStorageRoot on another thread cannot
        // change it halfway.
        std::lock_guard lock(g_RootLock);
        if (!g_StorageRoot.empty()) return g_StorageRoot;
    }
    if (const char* home = std::getenv("ORVELA_HOME"); home && *home) return home;
    // The XDG rules ignore a relative data home.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::string(data) + "/orvela";
    return HomeDir() + "/.local/share/orvela";
}

bool EnsureStorageRoot() { return MakeDirectories(StorageRoot()); }

std::string HostPath(std::u16string_view devicePath)
{
    std::string path = StorageRoot();
    bool first = true;
    size_t i = 0;
    while (i < devicePath.size()) {
        while (i < devicePath.size() && IsSeparator(devicePath[i])) ++i;
        size_t end = i;
        while (end < devicePath.size() && !IsSeparator(devicePath[end])) ++end;
        const std::u16string_view part = devicePath.substr(i, end - i);
        i = end;
        if (part.empty() || part == u".") continue;
        // A NUL would end the path early in the system calls, so they would act on another name
        // than the one given.
        if (part == u".." || part.find(u'\0') != std::u16string_view::npos) return {};
        // Only the first real component is dropped: "\Storage\a" gives root/a, but "\x\Storage\a"
        // keeps all three. A leading "." does not count as the first.
        const bool isStorage = first && EqualsIgnoreCase(part, u"Storage");
        first = false;
        if (isStorage) continue;
        path += '/';
        path += ToUtf8(part);
    }
    return path;
}

std::string ProgramDir()
{
    if (const char* dir = std::getenv("ORVELA_PROGRAM_DIR"); dir && *dir) return dir;
    const std::string exe = ModuleFileName();
    const size_t slash = exe.rfind('/');
    // Also taken when the executable's path could not be read and exe is empty.
    if (slash == std::string::npos) return ".";
    const std::string beside = slash == 0 ? "/" : exe.substr(0, slash);
    // A build keeps the data beside the program; an installation in share/orvela of its
    // prefix, found from the program so that any prefix works.
    if (Exists(beside + "/Rec.bmp")) return beside;
    // For /usr/bin the prefix is /usr, giving /usr/share/orvela; for /bin it is empty, giving
    // /share/orvela.
    const size_t up = beside.rfind('/');
    const std::string installed =
        (up == std::string::npos || up == 0 ? std::string() : beside.substr(0, up)) +
        "/share/orvela";
    if (Exists(installed + "/Rec.bmp")) return installed;
    return beside;
}

std::string ProgramFile(std::string_view relativePath)
{
    std::string path = ProgramDir();
    size_t i = 0;
    while (i < relativePath.size()) {
        while (i < relativePath.size() && (relativePath[i] == '/' || relativePath[i] == '\\')) ++i;
        size_t end = i;
        while (end < relativePath.size() && relativePath[end] != '/' && relativePath[end] != '\\')
            ++end;
        const std::string part(relativePath.substr(i, end - i));
        i = end;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find('\0') != std::string::npos) return {};

        std::string found = part;
        // An exact match wins and saves reading the folder; only otherwise is letter case ignored.
        if (!Exists(path + "/" + part)) {
            // The smallest of several matches, so the choice does not depend on directory order.
            if (DIR* dir = opendir(path.c_str())) {
                std::string best;
                while (const dirent* entry = readdir(dir)) {
                    const std::string name = entry->d_name;
                    // Names compare by byte, so upper case comes first: asked for "info.ini" with
                    // "Info.ini" and "INFO.ini" present, it picks "INFO.ini".
                    if (name.size() == part.size() && strcasecmp(name.c_str(), part.c_str()) == 0 &&
                        (best.empty() || name < best))
                        best = name;
                }
                closedir(dir);
                if (!best.empty()) found = best;
            }
        }
        // The name as found on disk goes into the path, so the next component is looked up in the
        // right folder.
        path += '/';
        path += found;
    }
    return path;
}

std::string ModuleFileName()
{
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    // readlink writes no terminating NUL, so the length has to come from its result.
    return std::string(buffer.data(), static_cast<size_t>(n));
}

bool CreateDirectory(std::u16string_view devicePath, bool* alreadyExists)
{
    if (alreadyExists) *alreadyExists = false;
    const std::string path = HostPath(devicePath);
    if (path.empty() || !EnsureStorageRoot()) return false;
    if (mkdir(path.c_str(), 0755) == 0) return true;
    // errno must be read before any other call can change it. An existing file of that name sets
    // the flag as well, not only a folder.
    if (errno == EEXIST && alreadyExists) *alreadyExists = true;
    return false;
}

bool DeleteFile(std::u16string_view devicePath)
{
    const std::string path = HostPath(devicePath);
    struct stat st {};
    // lstat looks at the name itself, so a link is removed and its target left alone, even when
    // that is a folder.
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

bool ReplaceFile(std::u16string_view devicePath, const void* data, size_t n, FileAccess access)
{
    const std::string path = HostPath(devicePath);
    if (path.empty() || !EnsureStorageRoot()) return false;
    return ReplaceFileHost(path, data, n, access);
}

bool ReplaceFileHost(const std::string& hostPath, const void* data, size_t n, FileAccess access)
{
    if (!data && n > 0) return false;
    // A bare name is a file in the current folder.
    const size_t slash = hostPath.rfind('/');
    if (hostPath.empty() || (slash != std::string::npos && slash + 1 == hostPath.size()))
        return false;
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : hostPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);

    std::string temp;
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    const int fd = CreateTemporary(folder, name, access, temp);
    if (fd < 0) return false;
    // The umask may have taken more than the group's and others' bits; a private file must
    // still be the owner's to read.
    bool ok = access == FileAccess::Shared || fchmod(fd, 0600) == 0;
    ok = ok && WriteAll(fd, static_cast<const char*>(data), n);
    // The data must reach the disk before the rename; otherwise a power cut could leave the new
    // name on an incomplete file.
    ok = ok && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is released even after an
    // earlier failure. An error from close also stops the rename.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), hostPath.c_str()) == 0) {
        SyncFolder(folder);
        return true;
    }
    // Reached when any step failed, the rename included; the old file has not been touched by
    // then.
    unlink(temp.c_str());
    return false;
}

File& File::operator=(File&& other) noexcept
{
    // Without this test, moving a file onto itself would close it and lose the descriptor.
    if (this != &other) {
        Close();
        m_nFd = other.m_nFd;
        other.m_nFd = -1;
    }
    return *this;
}

bool File::Open(std::u16string_view devicePath, FileMode mode)
{
    Close();
    const std::string path = HostPath(devicePath);
    if (path.empty()) return false;
    // Reading never makes the root; a missing one just makes the open fail.
    if (mode == FileMode::CreateAlways && !EnsureStorageRoot()) return false;
    return OpenHost(path, mode);
}

bool File::OpenHost(const std::string& hostPath, FileMode mode)
{
    Close();
    const int flags = mode == FileMode::OpenExisting ? O_RDONLY : O_RDWR | O_CREAT | O_TRUNC;
    int fd = -1;
    // Non-blocking only for the open itself, so a FIFO put in a file's place cannot hang us.
    do {
        fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    // Only a regular file is accepted, so folders, devices and FIFOs are refused. Setting the
    // flags without O_NONBLOCK then returns the descriptor to blocking mode.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_ACCMODE) != 0) {
        close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

int64_t File::Read(void* buffer, size_t n)
{
    if (m_nFd < 0 || (!buffer && n > 0)) return -1;
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    // One read may give fewer bytes than asked before the end of the file, so it repeats until n
    // bytes or a read of 0. An error gives -1 even when some bytes have already arrived.
    while (done < n) {
        const ssize_t r = read(m_nFd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Write(const void* data, size_t n)
{
    if (m_nFd < 0 || (!data && n > 0)) return -1;
    // After -1 part of the data may already be in the file; ReplaceFile is the way to avoid that.
    return WriteAll(m_nFd, static_cast<const char*>(data), n) ? static_cast<int64_t>(n) : -1;
}

int64_t File::Size() const
{
    struct stat st {};
    if (m_nFd < 0 || fstat(m_nFd, &st) != 0) return -1;
    return st.st_size;
}

int File::Permissions() const
{
    struct stat st {};
    if (m_nFd < 0 || fstat(m_nFd, &st) != 0) return -1;
    // The mask drops the file type and keeps the permission bits along with set-user-ID,
    // set-group-ID and sticky.
    return static_cast<int>(st.st_mode & 07777);
}

void File::Close()
{
    if (m_nFd >= 0) close(m_nFd);
    // Makes a second Close harmless; the system may already have given the old number to another
    // open file.
    m_nFd = -1;
}

}  // namespace plat

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Device paths are backslash paths ("\Storage\LumoInfo.ini", "\snapshot\x.jpg"); all of them
// live under one storage root on the host. The root is, first found: SetStorageRoot (the
// --home option), env ORVELA_HOME, $XDG_DATA_HOME/orvela, ~/.local/share/orvela.
void SetStorageRoot(std::string hostPath);
[[nodiscard]] std::string StorageRoot();
// Creates the root (mode 0700) when missing. Every create below does this itself.
[[nodiscard]] bool EnsureStorageRoot();

// Host path of a device path. "\Storage\" is the root itself, so "\Storage\a" and "\a" are
// the same file; '/' separates like '\'. Empty when the path contains a ".." component or a
// NUL, so text from outside can never name a file outside the root.
[[nodiscard]] std::string HostPath(std::u16string_view devicePath);

// The program's own folder (definition files, recording marks): env ORVELA_PROGRAM_DIR,
// else the folder of the executable when the data is there, else ../share/orvela from it.
[[nodiscard]] std::string ProgramDir();
// Host path of a file below the program folder; each component is matched ignoring letter
// case, as the handheld's file system did ("ptzproto/INFO.INI" finds PtzProto/Info.ini).
// A component with no match is kept as given (the open then fails). Empty for "..".
[[nodiscard]] std::string ProgramFile(std::string_view relativePath);
// Host path of the running executable.
[[nodiscard]] std::string ModuleFileName();

// Creates the last level of a device path only. 0 when it exists already (alreadyExists
// then says so), when the parent is missing, or when the path is refused.
[[nodiscard]] bool CreateDirectory(std::u16string_view devicePath, bool* alreadyExists = nullptr);

// Removes a file (never a folder) at a device path. 0 when it is missing or refused.
bool DeleteFile(std::u16string_view devicePath);

enum class FileAccess {
    Shared,   // 0644 less the umask
    Private,  // exactly 0600
};

// Replaces a file with n bytes so that its name never holds a partial file: the bytes go to a
// new temporary file in the same folder, which is flushed to the disk and then renamed over
// the name. On any failure the temporary file is removed and the old file (or none) stays.
// The device form makes the storage root when missing; the folder itself must exist. A host
// path without a folder part names a file in the current folder.
[[nodiscard]] bool ReplaceFile(std::u16string_view devicePath, const void* data, size_t n,
                               FileAccess access = FileAccess::Shared);
[[nodiscard]] bool ReplaceFileHost(const std::string& hostPath, const void* data, size_t n,
                                   FileAccess access = FileAccess::Shared);

enum class FileMode {
    OpenExisting,  // read; fails when the file is missing
    CreateAlways,  // read and write; an existing file is emptied
};

// Owner of one open file. Move-only; closes in its destructor.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept : m_nFd(other.m_nFd) { other.m_nFd = -1; }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A file open on this owner is closed first, whatever the outcome.
    [[nodiscard]] bool Open(std::u16string_view devicePath, FileMode mode);
    [[nodiscard]] bool OpenHost(const std::string& hostPath, FileMode mode);
    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }

    // Reads up to n bytes: n, fewer at the end of the file, or -1.
    [[nodiscard]] int64_t Read(void* buffer, size_t n);
    // Writes all n bytes: n, or -1.
    [[nodiscard]] int64_t Write(const void* data, size_t n);
    // Size in bytes, or -1.
    [[nodiscard]] int64_t Size() const;
    // Permission bits (for example 0644), or -1.
    [[nodiscard]] int Permissions() const;
    void Close();

private:
    int m_nFd = -1;
};

}  // namespace plat

#include "image/SnapshotWriter.h"

#include <array>

#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"

namespace {

// Decimal digits of value, at least minDigits of them, as printf's "%.Nd" writes them.
void AppendNumber(std::u16string& text, unsigned value, int minDigits)
{
    std::array<char16_t, 10> digits{};
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < minDigits; ++i) text += u'0';
    while (count > 0) text += digits[--count];
}

}  // namespace

bool FormatSnapshotPath(std::u16string_view folder, const plat::SystemTime& time,
                        std::span<char16_t> path)
{
    std::u16string text = u"\\";
    text += folder;
    text += u'\\';
    AppendNumber(text, time.wYear, 4);
    AppendNumber(text, time.wMonth, 2);
    AppendNumber(text, time.wDay, 2);
    AppendNumber(text, time.wHour, 2);
    AppendNumber(text, time.wMinute, 2);
    AppendNumber(text, time.wSecond, 2);
    AppendNumber(text, time.wMilliseconds, 3);
    text += u".jpg";

    if (path.empty()) return false;
    if (text.size() >= path.size()) {
        path[0] = u'\0';
        return false;
    }
    text.copy(path.data(), text.size());
    path[text.size()] = u'\0';
    return true;
}

bool WriteSnapshot(std::u16string_view folder, const std::uint8_t* pBytes, std::size_t nLength,
                   std::span<char16_t> path)
{
    plat::SystemTime now;
    plat::GetLocalTime(now);
    return WriteSnapshot(folder, pBytes, nLength, now, path);
}

bool WriteSnapshot(std::u16string_view folder, const std::uint8_t* pBytes, std::size_t nLength,
                   const plat::SystemTime& time, std::span<char16_t> path)
{
    if (!FormatSnapshotPath(folder, time, path)) return false;
    if (pBytes == nullptr || nLength == 0) return false;

    // Only the last level is made; a folder that exists already is the usual case, and a
    // missing parent shows up as the open failing below.
    std::u16string directory = u"\\";
    directory += folder;
    (void)plat::CreateDirectory(directory);

    // Never a cut file under the picture's name, which would pass for a picture.
    return plat::ReplaceFile(std::u16string_view(path.data()), pBytes, nLength);
}

std::string SnapshotHostPath(const std::string& hostFolder, const plat::SystemTime& time)
{
    char16_t path[kSnapshotPathUnits];
    if (!FormatSnapshotPath(u"", time, path)) return {};
    // "\\<name>.jpg": the name after the empty folder.
    const std::string name = plat::ToUtf8(std::u16string_view(path).substr(2));
    return hostFolder.empty() || hostFolder.back() == '/' ? hostFolder + name
                                                          : hostFolder + "/" + name;
}

bool WriteSnapshotHost(const std::string& hostFolder, const std::uint8_t* pBytes,
                       std::size_t nLength, const plat::SystemTime& time, std::string& hostPath)
{
    hostPath = SnapshotHostPath(hostFolder, time);
    if (hostPath.empty() || pBytes == nullptr || nLength == 0) return false;
    return plat::ReplaceFileHost(hostPath, pBytes, nLength);
}

bool WriteSnapshotFile(const std::string& hostPath, const std::uint8_t* pBytes, std::size_t nLength)
{
    if (pBytes == nullptr || nLength == 0) return false;
    return plat::ReplaceFileHost(hostPath, pBytes, nLength);
}

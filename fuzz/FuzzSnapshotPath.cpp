// Snapshot path formatting with a folder text as typed in the connection dialog, any
// clock fields and any room; the result must stay in its room and, as a device path,
// must never lead outside the storage root.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "image/SnapshotWriter.h"
#include "platform/kernel/Files.h"

namespace {

constexpr size_t kTimeBytes = 14;
constexpr char16_t kUntouched = u'\x7E7E';

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// True when no component of the host path below root is "..".
bool StaysUnder(const std::string& host, const std::string& root)
{
    if (host.compare(0, root.size(), root) != 0) return false;
    size_t i = root.size();
    while (i < host.size()) {
        if (host[i] != '/') return false;
        const size_t end = std::min(host.find('/', i + 1), host.size());
        if (host.substr(i + 1, end - i - 1) == "..") return false;
        i = end;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kTimeBytes + 2) return 0;
    plat::SystemTime time;
    time.wYear = Le16(data);
    time.wMonth = Le16(data + 2);
    time.wDay = Le16(data + 4);
    time.wHour = Le16(data + 6);
    time.wMinute = Le16(data + 8);
    time.wSecond = Le16(data + 10);
    time.wMilliseconds = Le16(data + 12);
    // Rooms around the live view's own, and the corner cases 0 and 1.
    const size_t room = Le16(data + kTimeBytes) % (kSnapshotPathUnits + 41);

    std::u16string folder;
    // The callers keep the folder in a zero-terminated field, so it ends at the first zero.
    for (size_t i = kTimeBytes + 2; i + 1 < size && Le16(data + i) != 0; i += 2)
        folder += static_cast<char16_t>(Le16(data + i));

    static const bool rootSet = [] {
        plat::SetStorageRoot("/orvela-fuzz-root");
        return true;
    }();
    (void)rootSet;

    // Exactly the room given.
    std::unique_ptr<char16_t[]> path(new char16_t[room == 0 ? 1 : room]);
    for (size_t i = 0; i < room; ++i) path[i] = kUntouched;
    const bool ok = FormatSnapshotPath(folder, time, std::span<char16_t>(path.get(), room));
    if (room == 0) {
        FUZZ_CHECK(!ok);
        return 0;
    }
    if (!ok) {
        FUZZ_CHECK(path[0] == u'\0');
        return 0;
    }
    const std::u16string_view text(path.get(), std::char_traits<char16_t>::length(path.get()));
    FUZZ_CHECK(text.size() < room);
    FUZZ_CHECK(text.size() >= folder.size() + 2 + 17 + 4);
    FUZZ_CHECK(text.front() == u'\\' && text.substr(text.size() - 4) == u".jpg");

    const std::string host = plat::HostPath(text);
    FUZZ_CHECK(host.empty() || StaysUnder(host, plat::StorageRoot()));
    return 0;
}

/*
 * Reads and writes the connection settings as counted records, and sends the password to the
 * credential store instead of the file. Records carry no tags, so the reader and the writer agree
 * only through their order: host, port, user, password, snapshot folder. The reader tracks how
 * many bytes are left and checks each count against that before using it. The writer builds the
 * whole file in memory, replaces the old one in a single step and then stores the password under
 * the same path.
 */
#include "app/SettingsFile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/credentials/Credentials.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Trace.h"

namespace orvela {

namespace {

// The bytes are widened before shifting, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int. The result does not depend on the machine's byte order.
std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Appends the count in code units, then each unit low byte first: "AB" becomes 02 00 00 00 41 00
// 42 00. An empty text is still written, as four zero bytes, so the records after it keep their
// place.
void AppendRecord(std::vector<std::uint8_t>& out, std::u16string_view text, std::size_t room)
{
    // Never longer than the field it is read back into.
    char16_t field[kSnapshotDirRoom] = {};
    const std::size_t n = plat::CopyText(field, std::min(room, kSnapshotDirRoom), text);
    AppendLe32(out, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(field[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(field[i] >> 8));
    }
}

// Points into the caller's settings; room counts the terminator too.
struct FieldSlot {
    char16_t* text;
    std::size_t room;
};

// Reads exactly n bytes; 0 at the end of the file or on an error.
bool ReadExact(plat::File& file, std::uint8_t* buffer, std::size_t n)
{
    return n == 0 || file.Read(buffer, n) == static_cast<std::int64_t>(n);
}

// Reads past n bytes (the file has no seek); 0 when the file ends first.
bool Skip(plat::File& file, std::uint64_t n)
{
    // Works through the gap in pieces of at most 512 bytes, so 1300 bytes take reads of 512, 512
    // and 276.
    std::uint8_t scratch[512];
    while (n > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
        if (!ReadExact(file, scratch, step)) return false;
        n -= step;
    }
    return true;
}

}  // namespace

// The path is also the credential key, so changing it would lose track of a password stored under
// the old one.
const char16_t* SettingsFilePath(int playback)
{
    return playback ? kPlaybackSettingsPath : kLiveSettingsPath;
}

int ReadSettingsFile(int playback, tConnectSettings& out)
{
    plat::File file;
    if (!file.Open(SettingsFilePath(playback), plat::FileMode::OpenExisting)) return -1;
    std::int64_t left = file.Size();
    if (left < 0) return -1;

    // Must follow the order in which WriteSettingsFile appends its records.
    const std::array<FieldSlot, kSettingsRecordCount> slots = {{
        {out.szHost, kConnectTextRoom},
        {out.szPort, kConnectTextRoom},
        {out.szUser, kConnectTextRoom},
        {out.szPassword, kConnectTextRoom},
        {out.szSnapshotDir, kSnapshotDirRoom},
    }};

    int read = 0;
    for (const FieldSlot& slot : slots) {
        std::uint8_t countBytes[kRecordCountSize];
        if (left < static_cast<std::int64_t>(kRecordCountSize) ||
            !ReadExact(file, countBytes, kRecordCountSize)) {
            break;
        }
        left -= static_cast<std::int64_t>(kRecordCountSize);
        const std::uint64_t units = ReadLe32(countBytes);
        // Computed in 64 bits, so even the largest 32-bit count doubles without wrapping and the
        // check below holds.
        const std::uint64_t bytes = units * 2;
        if (bytes > static_cast<std::uint64_t>(left)) {
            plat::Trace("Settings record %d cut short\n", read);
            break;
        }

        // Only what the field holds is kept; the rest of the record is read past.
        const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(units, slot.room - 1));
        // Sized for the snapshot folder, so no slot may have a larger room than kSnapshotDirRoom.
        std::uint8_t raw[2 * kSnapshotDirRoom];
        if (!ReadExact(file, raw, keep * 2)) break;
        std::size_t got = 0;
        char16_t text[kSnapshotDirRoom];
        for (; got < keep; ++got) {
            text[got] = static_cast<char16_t>(raw[2 * got] | (raw[2 * got + 1] << 8));
        }
        // Comes before the copy, so a field changes only once its whole record has been read.
        if (!Skip(file, bytes - keep * 2)) break;
        left -= static_cast<std::int64_t>(bytes);

        plat::CopyText(slot.text, slot.room, std::u16string_view(text, got));
        ++read;
    }
    return read;
}

bool WriteSettingsFile(int playback, std::u16string_view host, std::u16string_view port,
                       std::u16string_view user, std::u16string_view password,
                       std::u16string_view snapshotDir)
{
    std::vector<std::uint8_t> bytes;
    AppendRecord(bytes, host, kConnectTextRoom);
    AppendRecord(bytes, port, kConnectTextRoom);
    AppendRecord(bytes, user, kConnectTextRoom);
    AppendRecord(bytes, u"", kConnectTextRoom);  // the password lives in the credential store
    AppendRecord(bytes, snapshotDir, kSnapshotDirRoom);

    const char16_t* path = SettingsFilePath(playback);
    // A failed write keeps the previous settings rather than leaving a cut file.
    const bool fileOk = plat::ReplaceFile(path, bytes.data(), bytes.size());
    if (!fileOk) plat::Trace("Settings file not written\n");

    // The password is cut to its field's room like the other texts. It is stored even when the
    // file write failed; the two steps are independent and the result needs both.
    char16_t secret[kConnectTextRoom] = {};
    const std::size_t n = plat::CopyText(secret, password);
    const bool secretOk = plat::StoreCredential(path, std::u16string_view(secret, n));
    if (!secretOk) plat::Trace("Credential not stored\n");
    return fileOk && secretOk;
}

}  // namespace orvela

#pragma once
// Snapshot files: one JPEG stream stored as "\<folder>\<local time as 17 digits>.jpg"
// under the device's storage root, for example \snapshot\20261217093504123.jpg.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/kernel/Clock.h"

// Room of the live view's path text, the terminating zero included.
inline constexpr std::size_t kSnapshotPathUnits = 260;

// What the live view paints in place of the path when a snapshot could not be saved.
inline constexpr std::u16string_view kSnapshotFailedText = u"Snapshot Failed";

// "\" + folder + "\" + year (4 digits), month, day, hour, minute, second (2 digits each),
// milliseconds (3 digits) + ".jpg", zero-terminated. False, and path empty, when the text
// does not fit.
[[nodiscard]] bool FormatSnapshotPath(std::u16string_view folder, const plat::SystemTime& time,
                                      std::span<char16_t> path);

// Creates the folder's last level when it is missing, then writes all bytes as the file
// named by the local time, replacing a file of that name. path receives the file's device
// path. True only when the whole file was written; on false an earlier file of the name is
// left as it was, and the caller shows kSnapshotFailedText instead of the path.
[[nodiscard]] bool WriteSnapshot(std::u16string_view folder, const std::uint8_t* pBytes,
                                 std::size_t nLength, std::span<char16_t> path);
// The same at a given time.
[[nodiscard]] bool WriteSnapshot(std::u16string_view folder, const std::uint8_t* pBytes,
                                 std::size_t nLength, const plat::SystemTime& time,
                                 std::span<char16_t> path);

// The host path of the file a snapshot at `time` gets in a folder of the host; empty when
// the name does not fit.
[[nodiscard]] std::string SnapshotHostPath(const std::string& hostFolder,
                                           const plat::SystemTime& time);

// The same into a folder of the host (a command-line tool's --out), which must exist; the
// file gets the same name. hostPath receives the file's host path, also when it fails.
[[nodiscard]] bool WriteSnapshotHost(const std::string& hostFolder, const std::uint8_t* pBytes,
                                     std::size_t nLength, const plat::SystemTime& time,
                                     std::string& hostPath);

// Writes all bytes as the file at a host path (a bare name is in the current folder) the same
// way: never a cut file under its name, and no temporary file left on failure. True only when
// the whole file was written.
[[nodiscard]] bool WriteSnapshotFile(const std::string& hostPath, const std::uint8_t* pBytes,
                                     std::size_t nLength);

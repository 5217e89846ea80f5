#pragma once

// What the connection dialog hands to the view that connects next. Texts are UTF-16 with a
// terminating zero; each room counts the terminator. Kept for the life of the program: a new
// dialog overwrites only the fields whose box receives a text.
#include <cstddef>
#include <cstdint>

namespace orvela {

inline constexpr std::size_t kConnectTextRoom = 40;
inline constexpr std::size_t kSnapshotDirRoom = 80;

struct tConnectSettings {
    char16_t szHost[kConnectTextRoom] = {};
    char16_t szPort[kConnectTextRoom] = {};
    // Empty means the guest account ("Guest", empty password).
    char16_t szUser[kConnectTextRoom] = {};
    char16_t szPassword[kConnectTextRoom] = {};
    // Relative folder name; the dialog turns an emptied box into "snapshot".
    char16_t szSnapshotDir[kSnapshotDirRoom] = {};
};

inline constexpr const char16_t* kDefaultSnapshotDir = u"snapshot";
inline constexpr const char16_t* kGuestUser = u"Guest";

inline constexpr std::int32_t kServerTypeDvr = 0;
inline constexpr std::int32_t kServerTypeVideoServer = 1;

extern tConnectSettings ConnectSettings;
// Playback only: which kind of server the user picked.
extern std::int32_t g_nServerType;
// The date picker as YYYYMMDD; -1 until the pickers were read.
extern std::int32_t g_nSelectedDate;
// Day of month of the date picker, then the time picker's hours, minutes, seconds: DDHHMMSS.
extern std::int32_t g_nSelectedTime;

}  // namespace orvela

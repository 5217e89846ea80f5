#pragma once

// The two settings files: five counted UTF-16 little-endian records back to back (host, port,
// user name, password, snapshot folder), no header. Each record is a 32-bit count of code
// units followed by that many units, without a terminator.
//
// The password record is always written empty; the password itself goes to the credential
// store under the settings file's device path. Files of older versions may still carry a
// clear-text password, which the reader accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/ConnectSettings.h"
#include "platform/kernel/Text.h"

namespace orvela {

inline constexpr const char16_t* kLiveSettingsPath = u"\\Storage\\LumoInfo.ini";
inline constexpr const char16_t* kPlaybackSettingsPath = u"\\Storage\\LumoRpbInfo.ini";
inline constexpr int kSettingsRecordCount = 5;
inline constexpr std::size_t kRecordCountSize = 4;

// The live file for 0, the playback file for anything else; also the credential key.
[[nodiscard]] const char16_t* SettingsFilePath(int playback);

// Reads the records in file order into `out` (fields of records not read are left alone).
// A count larger than its field's room keeps what fits and skips the rest; a file that ends
// inside a record stops there. Returns the number of whole records read, -1 when the file
// cannot be opened.
[[nodiscard]] int ReadSettingsFile(int playback, tConnectSettings& out);

// Replaces the file whole with the five records (an empty password record; a failed write
// leaves the previous file) and stores the password in the credential store. Texts longer than
// their field are cut to it. 1 when both the file and the credential were written.
[[nodiscard]] bool WriteSettingsFile(int playback, std::u16string_view host,
                                     std::u16string_view port, std::u16string_view user,
                                     std::u16string_view password, std::u16string_view snapshotDir);

// The five text fields a connecting object keeps, for objects that have no others.
struct SettingsTarget {
    char16_t m_szHost[kConnectTextRoom] = {};
    char16_t m_szUser[kConnectTextRoom] = {};
    char16_t m_szPassword[kConnectTextRoom] = {};
    char16_t m_szPort[kConnectTextRoom] = {};
    char16_t m_szSnapshotDir[kSnapshotDirRoom] = {};
};

// Fills the five text fields of a connecting object (a LiveSession or the playback object)
// and writes the settings file chosen by the flag. The object gets "Guest" with an empty
// password for an empty user name and "snapshot" for an empty folder; the file keeps the
// values as given. The result is only whether the file and credential were written: the
// connection goes ahead either way.
template <typename Target>
bool SaveConnectSettings(Target& target, std::u16string_view host, std::u16string_view port,
                         std::u16string_view user, std::u16string_view password,
                         std::u16string_view snapshotDir, int playback)
{
    target.m_szHost[0] = u'\0';
    target.m_szPort[0] = u'\0';
    target.m_szUser[0] = u'\0';
    target.m_szPassword[0] = u'\0';
    target.m_szSnapshotDir[0] = u'\0';
    if (!host.empty()) plat::CopyText(target.m_szHost, host);
    if (!port.empty()) plat::CopyText(target.m_szPort, port);
    if (!password.empty()) plat::CopyText(target.m_szPassword, password);
    if (user.empty()) {
        plat::CopyText(target.m_szUser, kGuestUser);
        target.m_szPassword[0] = u'\0';
    } else {
        plat::CopyText(target.m_szUser, user);
    }
    plat::CopyText(target.m_szSnapshotDir, snapshotDir.empty() ? kDefaultSnapshotDir : snapshotDir);
    return WriteSettingsFile(playback, host, port, user, password, snapshotDir);
}

}  // namespace orvela

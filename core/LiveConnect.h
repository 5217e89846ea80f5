#pragma once

// How a live view gets from its settings to a running connection, shared by the Live View
// window and the command-line tools: the data connection, the guest account, the connect
// sequence, and what the user is told when it fails.
#include <cstdint>

namespace orvela {

class LiveSession;

inline constexpr const char16_t* kNetworkUnavailableText = u"Network Unavailable";
inline constexpr const char16_t* kConnectFailedText = u"Connect Failed";
inline constexpr const char16_t* kTooManyUsersText = u"Too Many Users";
inline constexpr const char16_t* kLoginRefusedText = u"Name Or Password Error, Re-Connect Again";
inline constexpr const char16_t* kDisconnectText = u"Disconnect";
inline constexpr const char16_t* kVideoLostText = u"Video Lost";
inline constexpr const char16_t* kBadResolutionText = u"Error!! Please Setup Resolution";

enum class LiveConnectOutcome {
    Connected,           // a Video Server streams
    NetworkUnavailable,  // no data connection after two attempts; no socket was opened
    ConnectFailed,       // the TCP connection failed
    TooManyUsers,        // login refused for too many clients, or the refusal sync
    LoginRefused,        // the name or the password was refused
    Dvr,                 // the server is a DVR
    Other,               // any other failure of the sequence
};

// Brings the data connection up (two attempts), logs in as "Guest" with an empty password
// when no user name is set, runs the Video Server connect sequence and sorts its outcome.
[[nodiscard]] LiveConnectOutcome ConnectLive(LiveSession& s);

// The message shown for an outcome; null when the outcome shows none.
[[nodiscard]] const char16_t* OutcomeMessage(LiveConnectOutcome outcome);

// Switches a Video Server to the camera of camera box entry `index` (the index-th permitted
// camera; mask 0 when there is none) and fetches its dome information. False when the
// selection request failed.
bool SwitchToCameraEntry(LiveSession& s, int index);

// Number of entries the camera box lists: the permitted cameras.
[[nodiscard]] int PermittedCameraCount(const LiveSession& s);

}  // namespace orvela

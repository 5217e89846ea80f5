#pragma once

// The DVR worker's error codes. They are string-table ids: codes 40342 to 40349 show their
// own text, every other code the text of kDvrTextDisconnect. Showing the box is the caller's.

#include <cstdint>

namespace orvela {

inline constexpr int kDvrErrMemory = 40342;
inline constexpr int kDvrErrSendKey = 40346;
inline constexpr int kDvrErrGetKey = 40347;
inline constexpr int kDvrErrSendPassword = 40348;
inline constexpr int kDvrErrPassword = 40349;
inline constexpr int kDvrErrCommand = 40350;
inline constexpr int kDvrErrStreamRead = 40352;
inline constexpr int kDvrErrStreamPiece = 40354;
// Chosen for a failed I/O information step; like every code outside 40342..40349 it shows
// "Disconnect".
inline constexpr int kDvrErrIoInfo = 40351;

inline constexpr int kDvrTextDisconnect = 40363;
// Shown when the string table has no text for the id.
inline constexpr const char16_t* kDvrUnknownErrorText = u"Unknown Error Type";

// The string-table id whose text is shown for an error code (0 for code 0: nothing shown).
[[nodiscard]] int DvrErrorTextId(int code);

// The text to show: the table's text for the id, or kDvrUnknownErrorText when lookup gives
// null (the string table lives with the windows, so the caller passes its lookup).
using DvrStringLookup = const char16_t* (*)(int id);
[[nodiscard]] const char16_t* DvrErrorText(int code, DvrStringLookup lookup);

}  // namespace orvela

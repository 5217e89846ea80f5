#pragma once

// Process-wide values of the shell, shared by the main window, the connection dialog and the
// views it opens. All of them belong to the user-interface thread.
#include <cstddef>
#include <cstdint>

#include "platform/gfx/UiTypes.h"

namespace orvela {

inline constexpr std::size_t kDecoderWorkspaceSize = 4194304;  // 4 MiB
inline constexpr std::size_t kWelcomeRoom = 30;
inline constexpr std::size_t kTitleRoom = 20;

extern plat::HINSTANCE g_hInstance;
// Lent to every decoder; lives exactly as long as the main window (null when that failed).
extern void* DecoderWorkspace;
extern char16_t g_szWelcome[kWelcomeRoom];
extern char16_t g_szTitle[kTitleRoom];

extern std::int32_t g_bPlaybackMode;  // 0 live view, 1 remote playback
extern std::int32_t g_bWithTime;      // 1 after "Rpb with time"
// 1 when the connection dialog was left without connecting.
extern std::int32_t g_bConnectCancelled;

}  // namespace orvela

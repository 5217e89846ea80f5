/*
 * Holds the shell's shared values: no workspace yet, empty texts and all three flags at 0.
 */
#include "app/AppState.h"

namespace orvela {

plat::HINSTANCE g_hInstance;
void* DecoderWorkspace = nullptr;
char16_t g_szWelcome[kWelcomeRoom] = {};
char16_t g_szTitle[kTitleRoom] = {};

std::int32_t g_bPlaybackMode = 0;
std::int32_t g_bWithTime = 0;
std::int32_t g_bConnectCancelled = 0;

}  // namespace orvela

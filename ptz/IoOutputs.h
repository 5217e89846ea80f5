#pragma once

// The I/O output items: their menu ids (eight irregular ranges of 16), which of them a
// server's I/O module record enables, and the bytes of an output request.

#include <cstdint>

#include "protocol/videoserver/IoModules.h"
#include "ptz/PtzMenus.h"  // kPtzMaskIoModules

namespace orvela {

inline constexpr int kIoMenuModules = 8;
inline constexpr int kIoMenuOutputs = 16;
// Every output item lies in [kIoMenuFirstId, kIoMenuEndId).
inline constexpr uint32_t kIoMenuFirstId = 40084;
inline constexpr uint32_t kIoMenuEndId = 40338;

// Module m (1..8) and output n (1..16) of a menu id; false for any other id.
[[nodiscard]] bool IoOutputOfMenuId(uint32_t id, int& module, int& output);
// The menu id of module m, output n; 0 outside 1..8, 1..16.
[[nodiscard]] uint32_t IoOutputMenuId(int module, int output);

// Whether output item n of module m is enabled: bit 11 of the mask set, m within the
// described modules (above 8 ignored), and n within the module's output count (16 or more
// enables all).
[[nodiscard]] bool IoOutputEnabled(uint32_t ptzMenuBitMask, const IoMsg& io, int module,
                                   int output);

// A DVR's output request: module byte m - 1, output byte n + 30. False for module 0.
[[nodiscard]] bool DvrIoRequestBytes(int module, int output, uint8_t& moduleByte,
                                     uint8_t& outputByte);
// A Video Server's output mask: only bit n - 1; 0 (nothing to send) outside 1..32.
[[nodiscard]] uint32_t VsOutputMask(int output);

}  // namespace orvela

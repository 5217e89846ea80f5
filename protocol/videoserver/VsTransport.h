#pragma once

// Request sending and reply reading shared by the Video Server channels
// (and the DVR protocol). Sockets are blocking without time-outs; another thread
// stops a blocked call by shutting the socket down.

#include <cstdint>

#include "platform/kernel/Socket.h"
#include "protocol/videoserver/VsWire.h"

namespace orvela {

// Sends the built request whole.
[[nodiscard]] bool SendRequest(plat::Socket& socket, const VsRequest& req);

// Reads one reply. True when its size word was at least `expected`: `out` (room for
// `expected` bytes) then holds sync, size and the first expected - 8 body bytes.
// Every byte of the reply is consumed either way, except after a size word of 0,
// so the connection stays aligned. `received` is the size word whenever it was read.
[[nodiscard]] bool ReadReply(plat::Socket& socket, uint8_t* out, uint32_t expected,
                             uint32_t& received);

// Reads the 16-byte record every connection gets first into `id` (cleared first).
// True only for a video server's sync; the record is kept whatever it says.
[[nodiscard]] bool ReadInitIdentify(plat::Socket& socket, InitIdentify& id);

// Reads the port as its leading decimal digits; 0 when there are none.
[[nodiscard]] int ParsePortText(const char* text);

}  // namespace orvela

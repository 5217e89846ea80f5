#pragma once

// The DVR login steps on the packet machines, each returning 0 or the worker's error code.
// The worker runs them in order and sets its flags between them: DvrSendKeyAndPassword,
// DvrReadIoModules (then m_bDvrLoggedIn), DvrReady (then m_bDvrConnected and running).

#include <cstdint>

#include "protocol/dvr/DvrPacketMachine.h"
#include "protocol/videoserver/IoModules.h"

namespace orvela {

// Command 13 (the key: modulus and exponent; its result code is not examined), then
// command 6 with the encrypted 64-byte block, which must be answered with 255.
// kDvrErrSendKey, kDvrErrGetKey, kDvrErrSendPassword or kDvrErrPassword on failure.
[[nodiscard]] int DvrSendKeyAndPassword(DvrPacketMachine& link,
                                        const uint8_t (&block)[kDvrLoginBlockSize]);

// Commands 15 to 19 into io (cleared first; result codes not examined). A failed exchange
// or more than 8 modules gives kDvrErrIoInfo. Lengths and names a reply does not hold read
// as zero; names are cut to their slots.
[[nodiscard]] int DvrReadIoModules(DvrPacketMachine& link, IoMsg& io);

// Command 37, answered with 255; kDvrErrPassword otherwise.
[[nodiscard]] int DvrReady(DvrPacketMachine& link);

// Reads replies to a command just sent until one has result 255 (true). Stream packets
// (41, 40) still on the way are dropped; any other result or a failed read gives false.
[[nodiscard]] bool DvrAwaitCommandResult(DvrPacketMachine& link);

}  // namespace orvela

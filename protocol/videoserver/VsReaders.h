#pragma once

#include <cstdint>

#include "protocol/videoserver/VsSession.h"

namespace orvela {

// Thread procedures of the STA and DATA connections: 0 when stopped on request,
// -1 when ended by an error.
int STAProc(VsSession& s);
int DataProc(VsSession& s);

// Status packets with a body come here; they only leave traces.
void HandleStatus(VsSession& s, uint32_t iType, const uint8_t* packet, uint32_t size);

// Clears the stop flag, creates the thread suspended, stores it, then resumes it.
[[nodiscard]] bool StartStatusThread(VsSession& s);
[[nodiscard]] bool StartDataThread(VsSession& s);

// Sets both stop flags, shuts the three sockets down, joins both readers, then
// closes the sockets. Safe to call more than once.
void StopVsChannels(VsSession& s);

// Copies each even row of a bottom-up 24-bit picture over the odd row after it.
void DoubleLines(uint8_t* bits, int width, int height);

}  // namespace orvela

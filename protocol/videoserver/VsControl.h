#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/videoserver/VsSession.h"

namespace orvela {

// Requests on the CMD connection after connect; each holds ClientMutexPtz for the
// whole exchange.
[[nodiscard]] bool GetDomeInfo(VsSession& s, int camera);
[[nodiscard]] bool SendRs485(VsSession& s, uint32_t port, size_t count, const uint8_t* bytes);
// `selection` goes on the wire as the output word itself (bit n - 1 for output n).
[[nodiscard]] bool SetOutput(VsSession& s, uint32_t selection);

// One request and its reply on `fd`: false when the send fails, ReadReply rejects
// the reply, or (with `code` nonzero) the reply's code word differs.
[[nodiscard]] bool VsExchange(plat::Socket& fd, const VsRequest& req, uint8_t* reply,
                              uint32_t expected, uint32_t code, const char* sendTrace,
                              const char* readTrace, const char* codeTrace);

}  // namespace orvela

#pragma once

#include <cstdint>

#include "protocol/videoserver/VsSession.h"

namespace orvela {

enum class VsChannel { Cmd, Sta, Data };

// Opens the TCP connection of one channel (STA and DATA also read their
// INIT_IDENTIFY) under m_ConnectDeadline. Sets the connect result code 4 (no socket)
// or 2 (connect failed, or the host name could not be resolved).
[[nodiscard]] bool OpenChannel(VsSession& s, VsChannel channel);

// The whole sequence from the settings to running video, within m_nConnectTimeoutMs
// from the TCP connect on. On false the caller reads m_VsInfo.m_nResult and
// m_Identify; a sequence that ran out of time (or was stopped) gives result code 2
// with both reader threads stopped and every socket closed.
[[nodiscard]] bool ConnectVideoServer(VsSession& s);

// Logs one connection in with the login key; kinds 0 (CMD), 3 (STA), 1 (DATA).
[[nodiscard]] bool Login(VsSession& s, plat::Socket& fd, uint32_t kind);

// Switches the video to the cameras in `mask` (0: none). Takes ClientMutexPtz.
[[nodiscard]] bool SelectCamera(VsSession& s, uint32_t mask);

// The camera number of list entry `index` (the index-th permitted camera), or -1.
[[nodiscard]] int CameraOfEntry(uint32_t mask, int index);

}  // namespace orvela

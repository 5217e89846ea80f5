#pragma once

// PTZ and I/O outputs of a DVR: one-byte codes on the side channel, and the PTZ thread's
// permission polls. The Video Server road (camera protocol definitions and RS-485) lies
// elsewhere; the window picks the road by the server kind.
//
// Threads: the window thread runs the actions and the output requests, the PTZ thread the
// polls and the held-key actions. ClientMutexPtz serialises every side channel exchange;
// the flags are atomics read without it. A stop clears the run flag and shuts the side
// channel down, which ends an exchange in progress; every sleep of the thread is short
// and watches the run flag.

#include <atomic>
#include <cstdint>

#include "platform/kernel/NamedMutex.h"
#include "protocol/videoserver/IoModules.h"
#include "ptz/SideChannelClient.h"

namespace orvela {

// The session members the DVR road reads and writes.
struct DvrPtzLink {
    plat::NamedMutex& m_hClientMutexPtz;
    SideChannelBase* m_pSideChannel;  // none when the side channel failed
    std::atomic<int>& m_bCameraPtz;
    std::atomic<int>& m_nChannel;
    std::atomic<uint8_t>& m_bAllowPTZ;
    std::atomic<uint8_t>& m_bALlowIo;
    std::atomic<uint16_t>& m_nPtzCaps;
    std::atomic<uint16_t>& m_nIoCaps;
    std::atomic<int>& m_bPtzThreadRun;
    std::atomic<uint32_t>& m_nPtzKeys;
};

// Tries of the PTZ lock before a request is dropped, and the limit of each.
inline constexpr int kPtzLockTries = 24;
inline constexpr uint32_t kPtzLockTryMs = 50;
// The poll's lock limit.
inline constexpr uint32_t kPtzPollLockMs = 2;

// The side channel code of a PTZ menu id; 0 for "AutoFocus" and every other id (nothing is
// sent). Presets 1 to 16 send 47 to 62.
[[nodiscard]] uint8_t DvrPtzCodeOfMenuId(uint32_t id);
// The code of the lowest held key bit (zoom in, zoom out, near, far, up, down, home, left,
// right); 0 when no known bit is held.
[[nodiscard]] uint8_t DvrPtzCodeOfKeys(uint32_t keys);

// Called with the lock held: sends the code when the camera takes PTZ, a channel is chosen
// and the side channel granted PTZ.
void SendPtzCode(DvrPtzLink& link, uint8_t code);
// A menu action: takes the lock (kPtzLockTries of kPtzLockTryMs), sends, releases. Nothing
// when the camera takes no PTZ or the code is 0.
void DvrPtzAction(DvrPtzLink& link, uint8_t code);
// One permission poll, when the lock is free within kPtzPollLockMs.
void DvrPtzPoll(DvrPtzLink& link);
// The PTZ thread: polls and held keys until the run flag clears; returns 0.
uint32_t DvrPtzThread(DvrPtzLink& link);

// The output item of module m (1..8), output n (1..16): module byte m - 1, output byte n + 30,
// when the side channel granted I/O. An accepted reply's byte becomes the I/O permission.
void DvrSetIoOutput(DvrPtzLink& link, int module, int output);

}  // namespace orvela

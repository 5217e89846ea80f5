#pragma once

// The DVR road of the PTZ work: one-byte codes and the permission polls on the side channel,
// and the output requests, all under the session's ClientMutexPtz. The Video Server road
// composes protocol bytes instead (VsPtzRoad); the actions and the PTZ thread are the same.
//
// Threads: the window thread runs the actions and the output requests, the PTZ thread the
// polls and the held-key actions. The flags are atomics read without the lock. A stop clears
// the run flag, stops the waits and shuts the side channel down, which ends an exchange in
// progress.

#include <atomic>
#include <cstdint>

#include "platform/kernel/NamedMutex.h"
#include "ptz/PtzRoad.h"
#include "ptz/PtzStopSignal.h"
#include "ptz/SideChannelClient.h"

namespace orvela {

// What became of the last code an action asked SendPtzCode for (a tool checks it).
enum class DvrPtzSend : int {
    None = 0,    // not asked since the caller cleared it (the lock was not had, say)
    NotAllowed,  // the camera, the channel or the permission kept it back; nothing sent
    Accepted,    // the side channel took it (status 1)
    Refused,     // the side channel answered another status
    Failed,      // no side channel, or the exchange broke off or ran out of time
};

// The session members the DVR road reads and writes.
struct DvrPtzParts {
    plat::NamedMutex& m_hClientMutexPtz;
    SideChannelBase* m_pSideChannel;  // none when the side channel did not log in
    PtzStopSignal& m_Stop;
    std::atomic<int>& m_bCameraPtz;
    std::atomic<int>& m_nChannel;
    std::atomic<uint8_t>& m_bAllowPTZ;
    std::atomic<uint8_t>& m_bALlowIo;
    std::atomic<uint16_t>& m_nPtzCaps;
    std::atomic<uint16_t>& m_nIoCaps;
    std::atomic<int>& m_bPtzThreadRun;
    std::atomic<uint32_t>& m_nPtzKeys;
    // Polls that decided the PTZ permission, counted under the lock; a tool waits on it.
    std::atomic<uint32_t>& m_nPtzPolls;
    // A DvrPtzSend, written by SendPtzCode with the lock held.
    std::atomic<int>& m_nLastPtzSend;
};

// The poll's lock limit: a poll gives way to an action rather than wait for it.
inline constexpr uint32_t kPtzPollLockMs = 2;

class DvrPtzRoad final : public PtzRoad {
public:
    explicit DvrPtzRoad(const DvrPtzParts& parts) : m_Parts(parts) {}

    [[nodiscard]] bool CameraPtz() const override { return m_Parts.m_bCameraPtz != 0; }
    [[nodiscard]] bool TryLock(uint32_t ms) override;
    void Unlock() override;
    [[nodiscard]] bool IsDvr() const override { return true; }
    // With the lock held: sends the code when the camera takes PTZ, a channel is chosen and
    // the side channel granted PTZ.
    void SendPtzCode(int code) override;
    // One poll of the PTZ and I/O permissions, when the lock is free within kPtzPollLockMs.
    void PollPermissions() override;
    // A DVR has no dome record, definition or RS-485 port.
    void RefreshDome() override {}
    [[nodiscard]] PtzDefinition* Definition() override { return nullptr; }
    void SendRs485(int, const uint8_t*) override {}
    bool Wait(uint32_t ms) override { return m_Parts.m_Stop.Wait(ms); }
    [[nodiscard]] bool ThreadRun() const override { return m_Parts.m_bPtzThreadRun == 1; }
    [[nodiscard]] uint32_t HeldKeys() const override { return m_Parts.m_nPtzKeys; }

    // The output item of module m (1..8), output n (1..16): module byte m - 1, output byte
    // n + 30, when the side channel granted I/O. An accepted reply's byte becomes the I/O
    // permission. Takes the lock as an action does.
    void SetIoOutput(int module, int output) override;

private:
    DvrPtzParts m_Parts;
};

}  // namespace orvela

#pragma once

// The Video Server road of the PTZ work: the dome record and the RS-485 port on the CMD
// connection, under the session's ClientMutexPtz.

#include <atomic>
#include <cstdint>
#include <memory>

#include "protocol/videoserver/VsSession.h"
#include "ptz/PtzDefinition.h"
#include "ptz/PtzRoad.h"
#include "ptz/PtzStopSignal.h"

namespace orvela {

// The PTZ parts of a live view that the Video Server session does not hold itself.
struct VsPtzParts {
    std::unique_ptr<PtzDefinition>& m_pPtzDefinition;
    PtzStopSignal& m_Stop;
    std::atomic<int>& m_bPtzThreadRun;
    std::atomic<uint32_t>& m_nPtzKeys;
};

class VsPtzRoad final : public PtzRoad {
public:
    VsPtzRoad(VsSession& session, const VsPtzParts& parts) : m_Session(session), m_Parts(parts) {}

    [[nodiscard]] bool CameraPtz() const override { return m_Session.m_bCameraPtz != 0; }
    [[nodiscard]] bool TryLock(uint32_t ms) override;
    void Unlock() override;
    void RefreshDome() override;
    [[nodiscard]] PtzDefinition* Definition() override { return m_Parts.m_pPtzDefinition.get(); }
    void SendRs485(int count, const uint8_t* bytes) override;
    // CMD_SET_OUTPUT with only bit n - 1 set; the module is not sent.
    void SetIoOutput(int module, int output) override;
    bool Wait(uint32_t ms) override { return m_Parts.m_Stop.Wait(ms); }
    [[nodiscard]] int32_t& PtzStopTime() override { return m_Session.m_DomeInfo.m_nPtzStopTime; }
    [[nodiscard]] bool ThreadRun() const override { return m_Parts.m_bPtzThreadRun == 1; }
    [[nodiscard]] uint32_t HeldKeys() const override { return m_Parts.m_nPtzKeys; }

private:
    VsSession& m_Session;
    VsPtzParts m_Parts;
};

}  // namespace orvela

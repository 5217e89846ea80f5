#include "ptz/VsPtzRoad.h"

#include "protocol/videoserver/VsControl.h"
#include "ptz/PtzDispatch.h"

namespace orvela {

bool VsPtzRoad::TryLock(uint32_t ms)
{
    return m_Session.m_hClientMutexPtz.Wait(ms) == plat::WaitResult::Signaled;
}

void VsPtzRoad::Unlock() { (void)m_Session.m_hClientMutexPtz.Release(); }

void VsPtzRoad::RefreshDome()
{
    // A failed refresh leaves the definition as it was; the action goes on with it.
    (void)GetDomeInfo(m_Session, m_Session.m_nSelCamera);
}

void VsPtzRoad::SendRs485(int count, const uint8_t* bytes)
{
    (void)orvela::SendRs485(m_Session, m_Session.m_DomeInfo.m_nRs485Port,
                            count > 0 ? size_t(count) : 0, bytes);
}

void VsPtzRoad::SetIoOutput(int module, int output)
{
    (void)module;
    if (!TakePtzLock(*this)) return;
    if (output >= 1 && output <= 32) (void)SetOutput(m_Session, uint32_t(1) << (output - 1));
    Unlock();
}

}  // namespace orvela

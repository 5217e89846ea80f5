/*
 * Carries PTZ codes, output requests and permission polls to a DVR over one side channel, with a
 * single mutex around each exchange. PollPermissions stores the permissions the server answers
 * with, and SendPtzCode and SetIoOutput send only while the matching one is nonzero. SendPtzCode
 * relies on its caller for the lock; the other two take and release it themselves.
 */
#include "ptz/DvrPtzRoad.h"

#include "platform/kernel/Trace.h"
#include "ptz/IoOutputs.h"
#include "ptz/PtzDispatch.h"

namespace orvela {

namespace {

constexpr uint8_t kPtzValue = 3;  // the value byte of every PTZ code

}  // namespace

bool DvrPtzRoad::TryLock(uint32_t ms)
{
    // Any result but Signaled counts as not held, so Unlock must follow only a true return.
    return m_Parts.m_hClientMutexPtz.Wait(ms) == plat::WaitResult::Signaled;
}

void DvrPtzRoad::Unlock() { (void)m_Parts.m_hClientMutexPtz.Release(); }

void DvrPtzRoad::SendPtzCode(int code)
{
    if (m_Parts.m_bCameraPtz == 0 || m_Parts.m_nChannel == -1 || m_Parts.m_bAllowPTZ == 0) {
        m_Parts.m_nLastPtzSend = int(DvrPtzSend::NotAllowed);
        return;
    }
    // Failed stands unless the exchange is accepted or refused, which also covers a null side
    // channel.
    DvrPtzSend outcome = DvrPtzSend::Failed;
    if (m_Parts.m_pSideChannel) {
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        // The window uses nothing of the reply; whether it was accepted is kept for a tool.
        if (m_Parts.m_pSideChannel->PtzRequest(uint8_t(code), 0, uint8_t(m_Parts.m_nChannel),
                                               kPtzValue, outByte, outWord))
            outcome = DvrPtzSend::Accepted;
        else if (m_Parts.m_pSideChannel->LastRefused())
            outcome = DvrPtzSend::Refused;
    }
    m_Parts.m_nLastPtzSend = int(outcome);
    plat::Trace("Ptz Send:%d\n", code);
}

void DvrPtzRoad::PollPermissions()
{
    if (!m_Parts.m_pSideChannel || !TryLock(kPtzPollLockMs)) return;
    // The run flag may clear during the lock wait; the exchanges are then skipped, but the lock is
    // still released.
    if (ThreadRun()) {
        SideChannelBase& side = *m_Parts.m_pSideChannel;
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        if (m_Parts.m_bCameraPtz != 0) {
            // An unsuccessful request keeps the previous permission and caps and leaves the poll
            // uncounted.
            if (side.PtzRequestShort(0, 0, uint8_t(m_Parts.m_nChannel), outByte, outWord)) {
                m_Parts.m_bAllowPTZ = outByte;
                m_Parts.m_nPtzCaps = outWord;
                ++m_Parts.m_nPtzPolls;
            }
            plat::Trace("m_bAllowPTZ:%d\n", int(m_Parts.m_bAllowPTZ));
        } else {
            m_Parts.m_bAllowPTZ = 0;
            ++m_Parts.m_nPtzPolls;
        }
        if (side.IoRequest(0, 0, outByte, outWord)) {
            m_Parts.m_bALlowIo = outByte;
            m_Parts.m_nIoCaps = outWord;
        }
        plat::Trace("m_bALlowIo:%d\n", int(m_Parts.m_bALlowIo));
    }
    Unlock();
}

void DvrPtzRoad::SetIoOutput(int module, int output)
{
    if (!TakePtzLock(*this)) return;
    uint8_t moduleByte = 0;
    uint8_t outputByte = 0;
    // Module 3, output 5 goes out as bytes 2 and 35.
    if (m_Parts.m_bALlowIo != 0 && m_Parts.m_pSideChannel &&
        DvrIoRequestBytes(module, output, moduleByte, outputByte)) {
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        if (m_Parts.m_pSideChannel->IoRequest(moduleByte, outputByte, outByte, outWord))
            m_Parts.m_bALlowIo = outByte;
    }
    Unlock();
}

}  // namespace orvela

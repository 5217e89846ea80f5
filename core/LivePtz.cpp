/*
 * Picks a DVR or Video Server road from the sync value in the session's identify record and runs
 * PTZ work on it. The PTZ thread keeps one road for its whole run, while a menu command or output
 * builds its own, so they meet only in the session's fields. The permission wait builds no road
 * and watches the thread's poll count instead.
 */
#include "core/LivePtz.h"

#include "core/DvrLive.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "protocol/dvr/DvrWire.h"
#include "ptz/DvrPtzRoad.h"
#include "ptz/PtzThread.h"
#include "ptz/VsPtzRoad.h"

namespace orvela {

namespace {

bool IsDvr(const LiveSession& s) { return s.m_Identify.m_nSync == kDvrSync; }

DvrPtzRoad DvrRoadOf(LiveSession& s)
{
    // The side channel pointer is taken once, here, so the client must outlive the road; it is
    // null until the login succeeded.
    return DvrPtzRoad(DvrPtzParts{s.m_hClientMutexPtz, s.m_pDvr ? s.m_pDvr->SideChannel() : nullptr,
                                  s.m_PtzStop, s.m_bCameraPtz, s.m_nChannel, s.m_bAllowPTZ,
                                  s.m_bALlowIo, s.m_nPtzCaps, s.m_nIoCaps, s.m_bPtzThreadRun,
                                  s.m_nPtzKeys, s.m_nPtzPolls, s.m_nLastPtzSend});
}

// Runs `work` on the road of the session's kind of server.
template <class Work>
auto OnRoad(LiveSession& s, Work&& work)
{
    if (IsDvr(s)) {
        DvrPtzRoad road = DvrRoadOf(s);
        return work(road);
    }
    VsPtzRoad road(s, VsPtzParts{s.m_pPtzDefinition, s.m_PtzStop, s.m_bPtzThreadRun, s.m_nPtzKeys});
    return work(road);
}

}  // namespace

bool StartPtzThread(LiveSession& s)
{
    if (s.m_hPtzThread.IsValid()) return true;
    // The thread holds the session by reference, so it must be joined before the session goes.
    return s.m_hPtzThread.Start(
        [&s] { return OnRoad(s, [](PtzRoad& road) { return PtzThread(road); }); });
}

bool RunPtzMenuCommand(LiveSession& s, uint32_t id)
{
    return OnRoad(s, [id](PtzRoad& road) { return OnPtzCommand(road, id); });
}

void RunIoOutput(LiveSession& s, int module, int output)
{
    OnRoad(s, [module, output](PtzRoad& road) { road.SetIoOutput(module, output); });
}

int AwaitPtzPermission(LiveSession& s, uint32_t timeoutMs)
{
    if (!IsDvr(s) || !s.m_pDvr || !s.m_pDvr->SideChannel() || !s.m_hPtzThread.IsValid()) return -1;
    uint32_t before = 0;
    {
        // Polls count under the lock: one counted after this began its exchange after it.
        plat::MutexLock lock(s.m_hClientMutexPtz);
        if (!lock.Locked()) return -1;
        before = s.m_nPtzPolls;
    }
    const uint32_t start = plat::GetTickCount();
    for (;;) {
        // Tested before the timeout, so even a timeout of 0 looks once.
        if (s.m_nPtzPolls != before) return s.m_bAllowPTZ != 0 ? 1 : 0;
        // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        if (plat::GetTickCount() - start >= timeoutMs || s.m_bPtzThreadRun != 1) return -1;
        plat::Sleep(10);
    }
}

PtzMenuInput PtzMenuInputOf(const LiveSession& s)
{
    PtzMenuInput in;
    in.m_bDvr = IsDvr(s);
    in.m_bCameraPtz = s.m_bCameraPtz != 0;
    in.m_nMask = s.PtzMenuBitMask;
    in.m_nPresetCount = s.PresetCount;
    return in;
}

}  // namespace orvela

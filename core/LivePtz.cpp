#include "core/LivePtz.h"

#include "core/LiveSession.h"
#include "protocol/dvr/DvrWire.h"
#include "ptz/PtzThread.h"
#include "ptz/VsPtzRoad.h"

namespace orvela {

namespace {

// The DVR road joins with the DVR live view; until then a DVR camera's items send nothing.
VsPtzRoad RoadOf(LiveSession& s)
{
    return VsPtzRoad(s,
                     VsPtzParts{s.m_pPtzDefinition, s.m_PtzStop, s.m_bPtzThreadRun, s.m_nPtzKeys});
}

bool IsDvr(const LiveSession& s) { return s.m_Identify.m_nSync == kDvrSync; }

}  // namespace

bool StartPtzThread(LiveSession& s)
{
    if (s.m_hPtzThread.IsValid()) return true;
    return s.m_hPtzThread.Start([&s] {
        VsPtzRoad road = RoadOf(s);
        return PtzThread(road);
    });
}

bool RunPtzMenuCommand(LiveSession& s, uint32_t id)
{
    if (IsDvr(s)) {
        PtzRequest request;
        return PtzRequestOfMenuId(id, request);
    }
    VsPtzRoad road = RoadOf(s);
    return OnPtzCommand(road, id);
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

#include "ptz/PtzDispatch.h"

#include <optional>

#include "platform/kernel/Trace.h"
#include "ptz/PtzDefinition.h"

namespace orvela {

namespace {

// The tries add up to about 1.2 s, the longest a caller is meant to block before its request is
// dropped.
constexpr int kLockTries = 24;
constexpr uint32_t kLockTryMs = 50;
constexpr uint32_t kDefaultStopWaitMs = 100;
// Presets 1 .. 16 go to a DVR as 47 .. 62: the codes of 1 .. 8 and their sequence continued.
constexpr int kDvrFirstPresetCode = 47;

// One action for both kinds of server: the tables and the wait serve a Video Server, the code a
// DVR. A row without a stop table may still wait, as Auto does, which keeps the lock for that
// time.
struct ActionRow {
    PtzAction m_Action;
    uint32_t m_nId;
    PtzTable m_Start;
    std::optional<PtzTable> m_Stop;  // none: no stop command
    bool m_bWait;
    bool m_bTraceStopTime;
    int m_nDvrCode;  // 0: nothing goes to a DVR
};

// The menu's ZoomIn sends the [Zoom Out Start] commands and ZoomOut the [Zoom In Start] ones;
// the shipped definitions put each protocol's zoom bytes where that sends the right ones.
constexpr ActionRow kActions[] = {
    {PtzAction::Up, IDM_PTZ_UP, PtzTable::TiltUpStart, PtzTable::TiltStop, true, true, 3},
    {PtzAction::Down, IDM_PTZ_DOWN, PtzTable::TiltDownStart, PtzTable::TiltStop, true, true, 4},
    {PtzAction::Left, IDM_PTZ_LEFT, PtzTable::PanLeftStart, PtzTable::PanStop, true, true, 1},
    {PtzAction::Right, IDM_PTZ_RIGHT, PtzTable::PanRightStart, PtzTable::PanStop, true, true, 2},
    {PtzAction::Far, IDM_PTZ_FAR, PtzTable::FocusFarStart, PtzTable::FocusStop, true, false, 10},
    {PtzAction::Near, IDM_PTZ_NEAR, PtzTable::FocusNearStart, PtzTable::FocusStop, true, false, 9},
    {PtzAction::ZoomIn, IDM_PTZ_ZOOM_IN, PtzTable::ZoomOutStart, PtzTable::ZoomStop, true, false,
     5},
    {PtzAction::ZoomOut, IDM_PTZ_ZOOM_OUT, PtzTable::ZoomInStart, PtzTable::ZoomStop, true, false,
     6},
    {PtzAction::Auto, IDM_PTZ_AUTO, PtzTable::Auto, std::nullopt, true, false, 8},
    {PtzAction::Home, IDM_PTZ_HOME, PtzTable::Home, std::nullopt, false, true, 7},
    {PtzAction::AutoFocus, IDM_PTZ_AUTO_FOCUS, PtzTable::AutoFocus, std::nullopt, false, false, 0},
};

const ActionRow* RowOf(PtzAction action)
{
    for (const ActionRow& row : kActions)
        if (row.m_Action == action) return &row;
    return nullptr;
}

// Holds the PTZ lock for a scope. The destructor unlocks only what was really taken, since after
// failed tries the lock may belong to another thread; copying is barred so that one lock is not
// released twice.
class LockHeld {
public:
    explicit LockHeld(PtzRoad& road) : m_Road(road), m_bHeld(TakePtzLock(road)) {}
    ~LockHeld()
    {
        if (m_bHeld) m_Road.Unlock();
    }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    [[nodiscard]] bool Held() const { return m_bHeld; }

private:
    PtzRoad& m_Road;
    bool m_bHeld;
};

// The definition of the dome record just asked for; null when none is loaded.
PtzDefinition* RefreshedDefinition(PtzRoad& road)
{
    road.RefreshDome();
    return road.Definition();
}

void RunVsAction(PtzRoad& road, const ActionRow& row)
{
    PtzDefinition* definition = RefreshedDefinition(road);
    if (!definition) return;
    int nPtzCmdLen = 0;
    const uint8_t* pPtzCmd = nullptr;
    // An empty start table leaves the stop time of the builder before.
    int32_t& nPtzStopTime = road.PtzStopTime();
    if (definition->Build(row.m_Start, nPtzCmdLen, pPtzCmd, nPtzStopTime) < 0) return;
    road.SendRs485(nPtzCmdLen, pPtzCmd);
    if (row.m_bTraceStopTime) plat::Trace("StopTime:%d\n", nPtzStopTime);
    if (row.m_bWait)
        // A stop of the live view cuts the wait short; the stop command then fails at once
        // on the shut-down socket rather than being skipped unsent by choice.
        (void)road.Wait(PtzStopWaitMs(nPtzStopTime));
    if (!row.m_Stop) return;
    if (definition->Build(*row.m_Stop, nPtzCmdLen, pPtzCmd, nPtzStopTime) >= 0)
        road.SendRs485(nPtzCmdLen, pPtzCmd);
}

void RunGoPreset(PtzRoad& road, int index)
{
    // Asked again because the flag may have changed while RunPtzAction waited for the lock.
    if (!road.CameraPtz()) return;
    if (PtzDefinition* definition = RefreshedDefinition(road)) {
        int nPtzCmdLen = 0;
        const uint8_t* pPtzCmd = nullptr;
        (void)definition->GetPresetGo(index, nPtzCmdLen, pPtzCmd);
        road.SendRs485(nPtzCmdLen, pPtzCmd);
    }
}

}  // namespace

bool PtzRequestOfMenuId(uint32_t id, PtzRequest& request)
{
    for (const ActionRow& row : kActions) {
        if (row.m_nId == id) {
            request = PtzRequest{row.m_Action, 0};
            return true;
        }
    }
    // Searched rather than computed, as the ids are not consecutive: 40353 stands at index 13, so
    // it asks for preset 14.
    for (int i = 0; i < kPtzMenuPresets; ++i) {
        if (kPtzPresetIds[i] == id) {
            request = PtzRequest{PtzAction::GoPreset, i};
            return true;
        }
    }
    return false;
}

uint32_t PtzStopWaitMs(int stopTime)
{
    // A stop time of 25 gives 250 ms and 1000 gives 10 s; 0 and 1001 both fall back to 100 ms.
    return stopTime >= 1 && stopTime <= 1000 ? uint32_t(stopTime) * 10 : kDefaultStopWaitMs;
}

bool TakePtzLock(PtzRoad& road)
{
    for (int i = 0; i < kLockTries; ++i)
        if (road.TryLock(kLockTryMs)) return true;
    return false;
}

int DvrPtzCode(const PtzRequest& request)
{
    // Preset index 0 gives 47 and index 15 gives 62; an index outside the menu gives 0, which
    // RunPtzAction takes as nothing to send.
    if (request.m_Action == PtzAction::GoPreset)
        return request.m_nPreset >= 0 && request.m_nPreset < kPtzMenuPresets
                   ? kDvrFirstPresetCode + request.m_nPreset
                   : 0;
    const ActionRow* row = RowOf(request.m_Action);
    return row ? row->m_nDvrCode : 0;
}

void RunPtzAction(PtzRoad& road, const PtzRequest& request)
{
    // Tested before the lock, so a camera without PTZ never costs the caller the wait for it.
    if (!road.CameraPtz()) return;
    const LockHeld lock(road);
    if (!lock.Held()) return;
    if (road.IsDvr()) {
        if (const int code = DvrPtzCode(request)) road.SendPtzCode(code);
        return;
    }
    if (request.m_Action == PtzAction::GoPreset) {
        RunGoPreset(road, request.m_nPreset);
        return;
    }
    if (const ActionRow* row = RowOf(request.m_Action)) RunVsAction(road, *row);
}

bool OnPtzCommand(PtzRoad& road, uint32_t id)
{
    PtzRequest request;
    if (!PtzRequestOfMenuId(id, request)) return false;
    RunPtzAction(road, request);
    // True says only that the id was a PTZ item; a request dropped for want of the lock returns
    // true as well.
    return true;
}

}  // namespace orvela

/*
 * Translates menu ids and held keys into one-byte codes and exchanges them with the DVR over the
 * side channel. DvrPtzThread alternates a permission poll with a held-key action, while menu
 * actions and output requests come in through their own functions. They all meet at
 * m_hClientMutexPtz, and the permission bytes stored from replies decide whether later requests
 * are sent. The run flag is tested again after each wait or exchange, so a stop takes effect
 * quickly.
 */
#include "ptz/DvrPtz.h"

#include "platform/kernel/Clock.h"
#include "platform/kernel/Trace.h"
#include "ptz/IoOutputs.h"

namespace orvela {

namespace {

struct MenuCode {
    uint32_t id;
    uint8_t code;
};
constexpr MenuCode kMenuCodes[] = {
    {40047, 1}, {40048, 2}, {40045, 3}, {40046, 4}, {40052, 5},
    {40053, 6}, {40056, 7}, {40055, 8}, {40051, 9}, {40050, 10},
};
// Preset menu ids in menu order (GoPreset1 .. GoPreset16).
constexpr uint32_t kPresetIds[16] = {40067, 40068, 40069, 40070, 40071, 40072, 40073, 40074,
                                     40075, 40076, 40077, 40078, 40079, 40353, 40080, 40081};
constexpr uint8_t kFirstPresetCode = 47;
// Held keys, lowest bit first: zoom in, zoom out, near, far, up, down, home, left, right.
constexpr uint8_t kKeyCodes[9] = {5, 6, 9, 10, 3, 4, 7, 1, 2};

// The worst case is 24 tries of 50 ms, about 1.2 seconds. A wait that ends in anything but a
// timeout gives up at once.
bool TakeLock(plat::NamedMutex& mutex)
{
    for (int i = 0; i < kPtzLockTries; ++i) {
        const plat::WaitResult r = mutex.Wait(kPtzLockTryMs);
        if (r == plat::WaitResult::Signaled) return true;
        if (r != plat::WaitResult::TimedOut) return false;
    }
    return false;
}

// Sleeps up to ms in short steps; false once the run flag clears.
bool SleepWhileRunning(const std::atomic<int>& run, uint32_t ms)
{
    const uint32_t start = plat::GetTickCount();
    while (run.load() == 1) {
        // The unsigned difference stays right when the tick counter wraps past zero.
        if (plat::GetTickCount() - start >= ms) return true;
        plat::Sleep(10);
    }
    return false;
}

}  // namespace

uint8_t DvrPtzCodeOfMenuId(uint32_t id)
{
    for (const MenuCode& m : kMenuCodes)
        if (m.id == id) return m.code;
    // The position sets the code, so the table must not be sorted: 40353 at index 13 gives 60 and
    // 40080 after it gives 61.
    for (int i = 0; i < 16; ++i)
        if (kPresetIds[i] == id) return uint8_t(kFirstPresetCode + i);
    return 0;
}

uint8_t DvrPtzCodeOfKeys(uint32_t keys)
{
    // One code goes out even with several keys held: bits 4 and 5 together give 3, the code of bit
    // 4.
    for (int bit = 0; bit < 9; ++bit)
        if (keys & (1u << bit)) return kKeyCodes[bit];
    return 0;
}

void SendPtzCode(DvrPtzLink& link, uint8_t code)
{
    if (link.m_bCameraPtz.load() == 0 || link.m_nChannel.load() == -1 ||
        link.m_bAllowPTZ.load() == 0)
        return;
    // The reply is dropped here; only the poll updates the PTZ permission.
    if (link.m_pSideChannel) {
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        (void)link.m_pSideChannel->PtzRequest(code, 0, uint8_t(link.m_nChannel.load()), 3, outByte,
                                              outWord);
    }
    plat::Trace("Ptz Send:%d\n", code);
}

void DvrPtzAction(DvrPtzLink& link, uint8_t code)
{
    // Tested before the lock, so an action with nothing to send never waits for it.
    if (code == 0 || link.m_bCameraPtz.load() == 0) return;
    if (!TakeLock(link.m_hClientMutexPtz)) return;
    if (link.m_bAllowPTZ.load() != 0) SendPtzCode(link, code);
    link.m_hClientMutexPtz.Release();
}

void DvrPtzPoll(DvrPtzLink& link)
{
    if (!link.m_pSideChannel ||
        link.m_hClientMutexPtz.Wait(kPtzPollLockMs) != plat::WaitResult::Signaled)
        return;
    // The stop may have come during the wait for the lock; then no new exchange is begun.
    if (link.m_bPtzThreadRun.load() == 1) {
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        if (link.m_bCameraPtz.load() != 0) {
            // A failed exchange keeps the last permission and capabilities instead of revoking
            // them.
            if (link.m_pSideChannel->PtzRequestShort(0, 0, uint8_t(link.m_nChannel.load()), outByte,
                                                     outWord)) {
                link.m_bAllowPTZ = outByte;
                link.m_nPtzCaps = outWord;
            }
            plat::Trace("m_bAllowPTZ:%d\n", link.m_bAllowPTZ.load());
        } else {
            // Without camera PTZ an earlier grant must not linger, or it would still apply once a
            // PTZ camera is chosen.
            link.m_bAllowPTZ = 0;
        }
        // Module 0 with output 0 serves as the query; DvrSetIoOutput uses the same call to set an
        // output.
        if (link.m_pSideChannel->IoRequest(0, 0, outByte, outWord)) {
            link.m_bALlowIo = outByte;
            link.m_nIoCaps = outWord;
        }
        plat::Trace("m_bALlowIo:%d\n", link.m_bALlowIo.load());
    }
    link.m_hClientMutexPtz.Release();
}

uint32_t DvrPtzThread(DvrPtzLink& link)
{
    plat::Trace("Ptz Connecting Thread\n");
    while (link.m_bPtzThreadRun.load() == 1) {
        DvrPtzPoll(link);
        if (link.m_bPtzThreadRun.load() != 1) break;
        const uint32_t keys = link.m_nPtzKeys.load();
        if (keys != 0 && link.m_bCameraPtz.load() != 0) {
            // A held key repeats about every 200 ms, with a poll before each repeat; otherwise the
            // loop rests 500 ms.
            DvrPtzAction(link, DvrPtzCodeOfKeys(keys));
            (void)SleepWhileRunning(link.m_bPtzThreadRun, 200);
        } else {
            (void)SleepWhileRunning(link.m_bPtzThreadRun, 500);
        }
    }
    link.m_bPtzThreadRun = 0;
    return 0;
}

void DvrSetIoOutput(DvrPtzLink& link, int module, int output)
{
    if (!TakeLock(link.m_hClientMutexPtz)) return;
    uint8_t moduleByte = 0;
    uint8_t outputByte = 0;
    // Permission is read under the lock, so a poll cannot change it between this test and the
    // request. Module 2, output 3 becomes bytes 1 and 33.
    if (link.m_bALlowIo.load() != 0 && link.m_pSideChannel &&
        DvrIoRequestBytes(module, output, moduleByte, outputByte)) {
        uint8_t outByte = 0;
        uint16_t outWord = 0;
        if (link.m_pSideChannel->IoRequest(moduleByte, outputByte, outByte, outWord))
            link.m_bALlowIo = outByte;
    }
    link.m_hClientMutexPtz.Release();
}

}  // namespace orvela

#pragma once

// What the PTZ actions and the PTZ thread need from a live view, whichever kind of server it
// talks to. A Video Server composes protocol bytes from the camera's definition and sends them
// to its RS-485 port; a DVR takes one-byte codes over its side channel.
//
// Threads: the window thread (menu actions) and the PTZ thread call in; everything that goes on
// the wire is called with the PTZ lock held.

#include <cstdint>

namespace orvela {

class PtzDefinition;

class PtzRoad {
public:
    virtual ~PtzRoad() = default;

    // The camera accepts PTZ (m_bCameraPtz).
    [[nodiscard]] virtual bool CameraPtz() const = 0;
    // One try at the PTZ lock, giving up after `ms`; Unlock after each success.
    [[nodiscard]] virtual bool TryLock(uint32_t ms) = 0;
    virtual void Unlock() = 0;

    // DVR road: the camera is driven by codes; SendPtzCode sends one when allowed.
    [[nodiscard]] virtual bool IsDvr() const { return false; }
    virtual void SendPtzCode(int code) { (void)code; }
    // The PTZ thread's poll of the side channel permissions, where there is one.
    virtual void PollPermissions() {}

    // Video Server road: refresh the dome record of the selected camera (which may load another
    // definition), the definition now loaded (null for none), and the RS-485 exchange.
    virtual void RefreshDome() = 0;
    [[nodiscard]] virtual PtzDefinition* Definition() = 0;
    virtual void SendRs485(int count, const uint8_t* bytes) = 0;

    // The output item of module m, output n: one request under the PTZ lock, nothing reported.
    virtual void SetIoOutput(int module, int output) = 0;

    // Waits `ms`, or less when the live view stops meanwhile; false when it stopped.
    virtual bool Wait(uint32_t ms) = 0;
    // Where the stop time of the last builder stays between actions (10 ms units); a road
    // made for one action keeps it in its session.
    [[nodiscard]] virtual int32_t& PtzStopTime() { return m_nPtzStopTime; }

    // For the PTZ thread: keep running, and the held keys (m_nPtzKeys).
    [[nodiscard]] virtual bool ThreadRun() const = 0;
    [[nodiscard]] virtual uint32_t HeldKeys() const = 0;

private:
    int32_t m_nPtzStopTime = 0;
};

}  // namespace orvela

/*
 * Lets a test run PTZ actions without a device: the code under test calls the overridden methods,
 * while the test sets the public fields beforehand and reads them afterwards. Codes, refreshes,
 * sends and waits pass through Note, which stamps each with the clock and appends it to one list,
 * so their order across kinds is kept. Event equality includes the stamp, so lists made with Sent,
 * Waited, Refreshed and Coded, whose stamps are 0, are compared with Untimed().
 */
#pragma once
// A PTZ road that records what an action does, on a clock of its own: a wait moves the clock,
// so timing is checked exactly and without sleeping.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ptz/PtzDefinition.h"
#include "ptz/PtzRoad.h"

namespace orvela::testing {

struct RoadEvent {
    enum Kind { Refresh, Send, Wait, Code } m_Kind;
    std::vector<uint8_t> m_Bytes;  // Send
    uint32_t m_nValue = 0;         // Wait: ms; Code: the code
    uint32_t m_nAt = 0;            // the clock when it happened
    bool operator==(const RoadEvent&) const = default;
};

inline RoadEvent Sent(std::vector<uint8_t> bytes)
{
    return {RoadEvent::Send, std::move(bytes), 0, 0};
}
inline RoadEvent Waited(uint32_t ms) { return {RoadEvent::Wait, {}, ms, 0}; }
inline RoadEvent Refreshed() { return {RoadEvent::Refresh, {}, 0, 0}; }
inline RoadEvent Coded(int code) { return {RoadEvent::Code, {}, uint32_t(code), 0}; }

class FakeRoad : public PtzRoad {
public:
    bool CameraPtz() const override { return m_bCameraPtz; }
    bool TryLock(uint32_t ms) override
    {
        ++m_nLockTries;
        if (!m_bLockFree) {
            // A refusal costs the full timeout, as if the caller had waited it out; a granted lock
            // takes no time.
            m_nClock += ms;
            return false;
        }
        ++m_nLocked;
        return true;
    }
    void Unlock() override { --m_nLocked; }
    bool IsDvr() const override { return m_bDvr; }
    void SendPtzCode(int code) override { Note({RoadEvent::Code, {}, uint32_t(code), 0}); }
    void RefreshDome() override { Note({RoadEvent::Refresh, {}, 0, 0}); }
    PtzDefinition* Definition() override { return m_pDefinition.get(); }
    void SendRs485(int count, const uint8_t* bytes) override
    {
        // Fails on a nested lock as well: a second TryLock before Unlock makes the count 2.
        EXPECT_EQ(m_nLocked, 1) << "sent without the PTZ lock";
        Note({RoadEvent::Send, std::vector<uint8_t>(bytes, bytes + (count > 0 ? count : 0)), 0, 0});
    }
    void SetIoOutput(int, int) override {}
    bool Wait(uint32_t ms) override
    {
        // Noted before the clock moves, so a wait is stamped with its start: at clock 100,
        // Wait(50) is stamped 100 and the next event 150.
        Note({RoadEvent::Wait, {}, ms, 0});
        m_nClock += ms;
        return true;
    }
    // False from the start unless the test raises m_nRunUntil; a loop then ends once its waits
    // bring the clock there.
    bool ThreadRun() const override { return m_nClock < m_nRunUntil; }
    uint32_t HeldKeys() const override { return m_nKeys; }

    // The events without their times, for comparing with a list.
    std::vector<RoadEvent> Untimed() const
    {
        std::vector<RoadEvent> out = m_Events;
        for (RoadEvent& e : out) e.m_nAt = 0;
        return out;
    }
    int Count(RoadEvent::Kind kind) const
    {
        int n = 0;
        for (const RoadEvent& e : m_Events) n += e.m_Kind == kind;
        return n;
    }

    bool m_bCameraPtz = true;
    bool m_bDvr = false;
    bool m_bLockFree = true;
    int m_nLockTries = 0;
    int m_nLocked = 0;
    uint32_t m_nClock = 0;
    uint32_t m_nRunUntil = 0;
    uint32_t m_nKeys = 0;
    std::unique_ptr<PtzDefinition> m_pDefinition;
    std::vector<RoadEvent> m_Events;

private:
    void Note(RoadEvent e)
    {
        e.m_nAt = m_nClock;
        m_Events.push_back(std::move(e));
    }
};

}  // namespace orvela::testing

// The PTZ menu actions, the menu states, the held-key thread and the dome record follower,
// against a recording road with a clock of its own.
#include "ptz/PtzDispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "ptz/PtzDomeFollow.h"
#include "ptz/PtzMenus.h"
#include "ptz/PtzStopSignal.h"
#include "ptz/PtzThread.h"
#include "tests/ptz/PtzFakeRoad.h"
#include "tests/ptz/PtzTestFiles.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

using testing::Coded;
using testing::FakeRoad;
using testing::Hex;
using testing::LoadText;
using testing::Refreshed;
using testing::RoadEvent;
using testing::Section;
using testing::Sent;
using testing::Waited;
using Bytes = std::vector<uint8_t>;

std::string Basics(int stopTime)
{
    return "[ADDR]\nNo=1\nADDR VALUE 1=01\n\n"
           "[REMOTE PT SPEED]\nSpeed No=1\nCmd Byte No=1\nPAN SPEED 1 CMD 1=20\nTILT SPEED 1 CMD "
           "1=30\nSTOP TIME 1=" +
           std::to_string(stopTime) +
           "\n\n[REMOTE ZOOM SPEED]\nSpeed No=1\nZoom Speed 1 Cmd 1=00\nStop Time 1=40\n\n";
}

// Every table one byte of its own, the stops included, and two presets.
std::string EveryTable(int stopTime = 30)
{
    return Basics(stopTime) + "[PRESET]\nNo=2\nPRESET 1=01\nPRESET 2=02\n" +
           Section("[Preset Set]", {"C3", "P"}) + Section("[Preset Go]", {"C7", "P"}) +
           Section("[Pan Right Start]", {"A1"}) + Section("[Pan Left Start]", {"A2"}) +
           Section("[Tilt Up Start]", {"A3"}) + Section("[Tilt Down Start]", {"A4"}) +
           Section("[Zoom In Start]", {"A5"}) + Section("[Zoom Out Start]", {"A6"}) +
           Section("[Focus Near Start]", {"A7"}) + Section("[Focus Far Start]", {"A8"}) +
           Section("[Auto Focus]", {"A9"}) + Section("[Home]", {"AA"}) +
           "[Auto Go]\nNo=1\nStrMap 1=Auto Scan\n" + Section("[Advance 1]", {"AB"}) +
           Section("[Pan Stop]", {"B1"}) + Section("[Tilt Stop]", {"B2"}) +
           Section("[Zoom Stop]", {"B3"}) + Section("[Focus Stop]", {"B4"});
}

std::vector<RoadEvent> Choose(FakeRoad& road, uint32_t id)
{
    EXPECT_TRUE(OnPtzCommand(road, id));
    EXPECT_EQ(road.m_nLocked, 0) << "the lock is given back";
    return road.Untimed();
}

TEST(PtzDispatch, EveryMenuItemSendsItsTableWaitsAndStops)
{
    const Bytes none;
    struct Case {
        uint32_t id;
        std::vector<RoadEvent> events;
    } const cases[] = {
        {IDM_PTZ_UP, {Refreshed(), Sent({0xA3}), Waited(300), Sent({0xB2})}},
        {IDM_PTZ_DOWN, {Refreshed(), Sent({0xA4}), Waited(300), Sent({0xB2})}},
        {IDM_PTZ_LEFT, {Refreshed(), Sent({0xA2}), Waited(300), Sent({0xB1})}},
        {IDM_PTZ_RIGHT, {Refreshed(), Sent({0xA1}), Waited(300), Sent({0xB1})}},
        {IDM_PTZ_FAR, {Refreshed(), Sent({0xA8}), Waited(300), Sent({0xB4})}},
        {IDM_PTZ_NEAR, {Refreshed(), Sent({0xA7}), Waited(300), Sent({0xB4})}},
        // The menu's ZoomIn sends [Zoom Out Start], its ZoomOut [Zoom In Start]; zooms take
        // their stop time from the zoom speeds.
        {IDM_PTZ_ZOOM_IN, {Refreshed(), Sent({0xA6}), Waited(400), Sent({0xB3})}},
        {IDM_PTZ_ZOOM_OUT, {Refreshed(), Sent({0xA5}), Waited(400), Sent({0xB3})}},
        {IDM_PTZ_AUTO, {Refreshed(), Sent({0xAB}), Waited(300)}},
        {IDM_PTZ_HOME, {Refreshed(), Sent({0xAA})}},
        {IDM_PTZ_AUTO_FOCUS, {Refreshed(), Sent({0xA9})}},
        {kPtzPresetIds[0], {Refreshed(), Sent({0xC7, 0x01})}},
        {kPtzPresetIds[1], {Refreshed(), Sent({0xC7, 0x02})}},
        // Beyond the definition's presets: a request with no bytes still goes.
        {kPtzPresetIds[13], {Refreshed(), Sent(none)}},
    };
    for (const Case& c : cases) {
        FakeRoad road;
        road.m_pDefinition = LoadText(EveryTable());
        EXPECT_EQ(Choose(road, c.id), c.events) << "menu id " << c.id;
    }
    FakeRoad road;
    EXPECT_FALSE(OnPtzCommand(road, 40057));
    EXPECT_TRUE(road.m_Events.empty());
}

TEST(PtzDispatch, PresetIdsAreInMenuOrder)
{
    const std::map<uint32_t, int> ids = {
        {40067, 0}, {40079, 12}, {40353, 13}, {40080, 14}, {40081, 15}};
    for (const auto& [id, index] : ids) {
        PtzRequest r;
        ASSERT_TRUE(PtzRequestOfMenuId(id, r)) << id;
        EXPECT_EQ(r.m_Action, PtzAction::GoPreset);
        EXPECT_EQ(r.m_nPreset, index) << id;
    }
}

TEST(PtzDispatch, StopTimeWaits)
{
    // 10 ms units between 1 and 1000; anything else 100 ms.
    const std::map<int, uint32_t> waits = {{50, 500}, {0, 100},      {-5, 100},  {2000, 100},
                                           {1, 10},   {1000, 10000}, {1001, 100}};
    for (const auto& [stopTime, ms] : waits) {
        FakeRoad road;
        road.m_pDefinition = LoadText(EveryTable(stopTime));
        EXPECT_EQ(Choose(road, IDM_PTZ_LEFT),
                  (std::vector<RoadEvent>{Refreshed(), Sent({0xA2}), Waited(ms), Sent({0xB1})}))
            << "stop time " << stopTime;
    }
}

TEST(PtzDispatch, AnEmptyStartTableWaitsTheStopTimeOfTheBuilderBefore)
{
    // No [Pan Left Start]: Left sends no bytes and waits what the last builder reported, pan
    // stop time 50, zoom stop time 40; nothing before it on a fresh road gives the 100 ms.
    FakeRoad road;
    road.m_pDefinition =
        LoadText(Basics(50) + Section("[Pan Right Start]", {"A1"}) + Section("[Pan Stop]", {"B1"}) +
                 Section("[Zoom Out Start]", {"A6"}) + Section("[Zoom Stop]", {"B3"}));
    const struct {
        uint32_t id;
        std::vector<RoadEvent> events;
    } steps[] = {
        {IDM_PTZ_LEFT, {Refreshed(), Sent({}), Waited(100), Sent({0xB1})}},
        {IDM_PTZ_LEFT, {Refreshed(), Sent({}), Waited(500), Sent({0xB1})}},  // the pan stop's
        {IDM_PTZ_ZOOM_IN, {Refreshed(), Sent({0xA6}), Waited(400), Sent({0xB3})}},
        {IDM_PTZ_LEFT, {Refreshed(), Sent({}), Waited(400), Sent({0xB1})}},  // the zoom stop's
        {IDM_PTZ_RIGHT, {Refreshed(), Sent({0xA1}), Waited(500), Sent({0xB1})}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const size_t before = road.Untimed().size();
        const std::vector<RoadEvent> all = Choose(road, steps[i].id);
        EXPECT_EQ(std::vector<RoadEvent>(all.begin() + long(before), all.end()), steps[i].events)
            << "step " << i;
    }
}

TEST(PtzDispatch, MissingAndFailingParts)
{
    // No [Pan Stop]: the stop goes as a request of no bytes.
    FakeRoad noStop;
    noStop.m_pDefinition = LoadText(Basics(50) + Section("[Pan Left Start]", {"FF", "Addr"}));
    EXPECT_EQ(Choose(noStop, IDM_PTZ_LEFT),
              (std::vector<RoadEvent>{Refreshed(), Sent(Hex("FF 01")), Waited(500), Sent({})}));

    // No definition: the dome record is asked for, nothing is sent.
    FakeRoad none;
    EXPECT_EQ(Choose(none, IDM_PTZ_RIGHT), std::vector<RoadEvent>{Refreshed()});
    EXPECT_EQ(Choose(none, kPtzPresetIds[0]), (std::vector<RoadEvent>{Refreshed(), Refreshed()}));

    // A builder that fails (address index 0) sends nothing, but a preset still goes.
    FakeRoad failing;
    failing.m_pDefinition = LoadText(EveryTable(), 0);
    EXPECT_EQ(Choose(failing, IDM_PTZ_UP), std::vector<RoadEvent>{Refreshed()});

    // A camera without PTZ: not even the lock is taken.
    FakeRoad noPtz;
    noPtz.m_bCameraPtz = false;
    noPtz.m_pDefinition = LoadText(EveryTable());
    EXPECT_TRUE(Choose(noPtz, IDM_PTZ_UP).empty());
    EXPECT_TRUE(Choose(noPtz, kPtzPresetIds[0]).empty());
    EXPECT_EQ(noPtz.m_nLockTries, 0);

    // The lock never free: 24 tries of 50 ms, then the request is dropped.
    FakeRoad busy;
    busy.m_bLockFree = false;
    busy.m_pDefinition = LoadText(EveryTable());
    EXPECT_TRUE(Choose(busy, IDM_PTZ_UP).empty());
    EXPECT_EQ(busy.m_nLockTries, 24);
    EXPECT_EQ(busy.m_nClock, 1200u);
}

TEST(PtzDispatch, DvrRoadSendsCodes)
{
    // Presets 9 to 16 continue the sequence of 1 to 8.
    const std::map<uint32_t, int> codes = {
        {IDM_PTZ_LEFT, 1},       {IDM_PTZ_RIGHT, 2},      {IDM_PTZ_UP, 3},
        {IDM_PTZ_DOWN, 4},       {IDM_PTZ_ZOOM_IN, 5},    {IDM_PTZ_ZOOM_OUT, 6},
        {IDM_PTZ_HOME, 7},       {IDM_PTZ_AUTO, 8},       {IDM_PTZ_NEAR, 9},
        {IDM_PTZ_FAR, 10},       {kPtzPresetIds[0], 47},  {kPtzPresetIds[7], 54},
        {kPtzPresetIds[8], 55},  {kPtzPresetIds[12], 59}, {kPtzPresetIds[13], 60},
        {kPtzPresetIds[14], 61}, {kPtzPresetIds[15], 62},
    };
    for (const auto& [id, code] : codes) {
        FakeRoad road;
        road.m_bDvr = true;
        EXPECT_EQ(Choose(road, id), std::vector<RoadEvent>{Coded(code)}) << id;
    }
    FakeRoad autoFocus;
    autoFocus.m_bDvr = true;
    EXPECT_TRUE(Choose(autoFocus, IDM_PTZ_AUTO_FOCUS).empty());
    EXPECT_EQ(DvrPtzCode(PtzRequest{PtzAction::GoPreset, 16}), 0);

    // Held keys: one code per pass for the lowest set bit, then the short pause.
    const std::map<uint32_t, int> keys = {{0x001, 5}, {0x004, 9}, {0x010, 3},
                                          {0x040, 7}, {0x180, 1}, {0x100, 2}};
    for (const auto& [bits, code] : keys) {
        FakeRoad road;
        road.m_bDvr = true;
        road.m_nKeys = bits;
        road.m_nRunUntil = 1;
        (void)PtzThread(road);
        EXPECT_EQ(road.Untimed(), (std::vector<RoadEvent>{Coded(code), Waited(200)})) << bits;
    }
}

TEST(PtzThread, HeldKeysRepeatTheLowestBitsAction)
{
    // Up held for a second with stop time 20: start, 200 ms, stop, 200 ms pause, again.
    FakeRoad up;
    up.m_pDefinition = LoadText(EveryTable(20));
    up.m_nKeys = 0x010;
    up.m_nRunUntil = 1000;
    EXPECT_EQ(PtzThread(up), 0u);
    EXPECT_EQ(up.Count(RoadEvent::Send), 6) << "three start and stop pairs";
    EXPECT_EQ(up.m_Events[1].m_Bytes, Bytes{0xA3});
    EXPECT_EQ(up.m_Events[5].m_nAt, 400u) << "the next pair starts after the wait and the pause";

    struct Case {
        uint32_t keys;
        Bytes firstSent;  // empty: nothing runs
        uint32_t pause;
    } const cases[] = {
        {0x001, {0xA6}, 200},  // key 1 zooms in
        {0x180, {0xA2}, 200},  // left and right: left is the lower bit
        {0x040, {0xAA}, 200},  // Enter: home
        {0x200, {}, 200},      // no action, but the short pause
        {0x000, {}, 500},
    };
    for (const Case& c : cases) {
        FakeRoad road;
        road.m_pDefinition = LoadText(EveryTable(20));
        road.m_nKeys = c.keys;
        road.m_nRunUntil = 1;
        (void)PtzThread(road);
        ASSERT_FALSE(road.m_Events.empty());
        if (c.firstSent.empty()) {
            EXPECT_EQ(road.Count(RoadEvent::Send), 0) << c.keys;
        } else {
            ASSERT_GE(road.m_Events.size(), 2u);
            EXPECT_EQ(road.m_Events[1].m_Bytes, c.firstSent) << c.keys;
        }
        EXPECT_EQ(road.Untimed().back(), Waited(c.pause)) << c.keys;
    }

    // A held key on a camera without PTZ runs nothing and waits the long pause.
    FakeRoad noPtz;
    noPtz.m_bCameraPtz = false;
    noPtz.m_nKeys = 0x010;
    noPtz.m_nRunUntil = 1;
    (void)PtzThread(noPtz);
    EXPECT_EQ(noPtz.Untimed(), std::vector<RoadEvent>{Waited(500)});
}

TEST(PtzStopSignal, StopEndsAWaitAtOnceAndForEver)
{
    // Its own Stop, or a stop of the deadline it follows (which cannot wake it).
    // Real lengths, so that a wait spans slices.
    const test::RealTime realTime;
    for (const bool byDeadline : {false, true}) {
        SCOPED_TRACE(byDeadline ? "followed deadline" : "own stop");
        plat::Deadline live;
        PtzStopSignal stop(&live);
        EXPECT_TRUE(stop.Wait(1));
        EXPECT_TRUE(stop.Wait(60)) << "a wait longer than a slice runs out";
        const auto started = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (byDeadline)
                live.Stop();
            else
                stop.Stop();
        });
        EXPECT_FALSE(stop.Wait(60000));
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_FALSE(stop.Wait(60000)) << "a later wait ends at once";
        EXPECT_TRUE(stop.IsStopped());
    }
}

std::map<uint32_t, bool> MenuStates(const PtzMenuInput& in)
{
    std::map<uint32_t, bool> states;
    BuildPtzMenuStates(in, [&](uint32_t id, bool on) { states[id] = on; });
    return states;
}

TEST(PtzMenus, MaskBitsAndPresetCount)
{
    // Presets with a count of 3: GoPreset1..3 only.
    auto states = MenuStates({false, true, kPtzMaskPresets, 3});
    for (int k = 0; k < kPtzMenuPresets; ++k)
        EXPECT_EQ(states.at(kPtzPresetIds[k]), k < 3) << "GoPreset" << k + 1;
    EXPECT_FALSE(states.at(IDM_PTZ_UP));

    // The count is unsigned: a word that would be negative enables all sixteen.
    states = MenuStates({false, true, kPtzMaskPresets, 0xFFFFFFFFu});
    EXPECT_TRUE(states.at(kPtzPresetIds[15]));

    // Each bit its items.
    const std::map<uint32_t, std::vector<uint32_t>> bits = {
        {0x01, {IDM_PTZ_HOME}},
        {0x02, {IDM_PTZ_AUTO_FOCUS}},
        {0x04, {IDM_PTZ_UP, IDM_PTZ_DOWN}},
        {0x08, {IDM_PTZ_LEFT, IDM_PTZ_RIGHT}},
        {0x10, {IDM_PTZ_ZOOM_IN, IDM_PTZ_ZOOM_OUT}},
        {0x20, {IDM_PTZ_NEAR, IDM_PTZ_FAR}},
        {0x40, {IDM_PTZ_AUTO}},
    };
    for (const auto& [bit, ids] : bits) {
        states = MenuStates({false, true, bit, 16});
        int enabled = 0;
        for (const auto& [id, on] : states) enabled += on;
        EXPECT_EQ(enabled, int(ids.size())) << bit;
        for (uint32_t id : ids) EXPECT_TRUE(states.at(id)) << bit;
    }

    // A Video Server greys the DVR items; a camera without PTZ enables no PTZ item.
    states = MenuStates({false, false, 0xFF, 16});
    for (const auto& [id, on] : states) EXPECT_FALSE(on) << id;
    states = MenuStates({true, false, kPtzMaskRecordStart | kPtzMaskRecordStop, 0});
    for (uint32_t id : {40339u, 40340u, 40341u, 40041u, 40345u, 40343u, 40344u, 40346u, 40347u})
        EXPECT_TRUE(states.at(id)) << id;
    EXPECT_FALSE(states.at(IDM_PTZ_HOME));
}

// Dome records and a reader that counts the definition files it is asked for.
struct Follower {
    std::unique_ptr<PtzDefinition> m_pDefinition;
    std::atomic<uint32_t> m_nMask{0};
    std::atomic<uint32_t> m_nPresets{0};
    SrvDome m_Previous;
    int m_nReads = 0;

    void Take(uint32_t enabled, uint32_t address, const char* protocol)
    {
        SrvDome d;
        d.m_nPtzEnabled = enabled;
        d.address = address;
        std::snprintf(d.m_szProtocol.data(), d.m_szProtocol.size(), "%s", protocol);
        const auto reader = [this](std::string_view path, std::string& text) {
            if (path == kPtzInfoIniPath) {
                text = "Short 1=ALL\nIni Name 1=All\n";
                return true;
            }
            ++m_nReads;
            text =
                "[Is SUPPLE]\nHOME=1\nAUTO "
                "FOCUS=1\nTILT=1\nPAN=1\nZOOM=1\nFOCUS=1\nAUTO=1\nPRESET=1\n"
                "[PRESET]\nNo=3\n";
            return path == "PtzProto\\ALL.ini";
        };
        FollowDome({m_pDefinition, m_nMask, m_nPresets}, d, m_Previous, reader);
        m_Previous = d;
    }
};

TEST(PtzDomeFollow, LoadsOnceAndAgainOnAChange)
{
    Follower f;
    f.Take(0, 1, "ALL");
    EXPECT_EQ(f.m_nReads, 0) << "no PTZ, nothing loaded";
    EXPECT_EQ(f.m_nMask, 0u);

    f.Take(1, 1, "ALL");
    f.Take(1, 1, "ALL");
    EXPECT_EQ(f.m_nReads, 1) << "the same name and address keep the definition";
    ASSERT_TRUE(f.m_pDefinition);
    EXPECT_EQ(f.m_pDefinition->Record().m_nAddrIndex, 2);
    // Everything supported still stays within bits 0 to 7: no record or I/O items.
    EXPECT_EQ(f.m_nMask, 0xFFu);
    EXPECT_EQ(f.m_nPresets, 3u);

    f.Take(1, 4, "ALL");
    EXPECT_EQ(f.m_nReads, 2) << "a new address loads it again";
    EXPECT_EQ(f.m_pDefinition->Record().m_nAddrIndex, 5);

    // PTZ switched off with the same name and address keeps it; another name drops it.
    f.Take(0, 4, "ALL");
    EXPECT_TRUE(f.m_pDefinition);
    EXPECT_EQ(f.m_nMask, 0xFFu);
    f.Take(0, 4, "OTHER");
    EXPECT_FALSE(f.m_pDefinition);
    EXPECT_EQ(f.m_nMask, 0u);
    EXPECT_EQ(f.m_nReads, 2);
}

}  // namespace
}  // namespace orvela

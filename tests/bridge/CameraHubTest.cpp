/*
 * Drives CameraHub with scripted sources in place of real devices. Each test owns a FakeScript
 * that steers the sources and counts their starts and stops, attaches clients through tickets, and
 * compares the counters with what the hub reports. Sessions run in the background, so the tests
 * poll with WaitUntil before they check a state. Devices are counted from 0 and cameras from 1.
 */
#include "bridge/CameraHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/bridge/FakeSource.h"
#include "tests/support/TimeScale.h"

namespace orvela::bridge {
namespace {

using namespace std::chrono_literals;
using test::FakeScript;
using test::FakeSource;
using test::WaitUntil;

// The per-camera cap is below the total, so a test can reach each one separately. The refused wait
// is far longer than the retry steps, which lets a test tell the two apart.
HubLimits FastLimits()
{
    HubLimits l;
    l.m_nMaxClientsPerCamera = 3;
    l.m_nMaxClients = 4;
    l.m_nIdleMs = 300;
    l.m_nRetryFirstMs = 40;
    l.m_nRetryMaxMs = 160;
    l.m_nRefusedRetryMs = 1500;
    return l;
}

// The factory keeps a reference to script, so the script must outlive the hub; the tests declare
// it first for that reason.
std::unique_ptr<CameraHub> MakeHub(FakeScript& script, HubLimits limits = FastLimits())
{
    return std::make_unique<CameraHub>(
        std::vector<std::string>{"front", "back"},
        [&script](int, int) { return std::make_unique<FakeSource>(script); }, limits);
}

// Camera 1 is element 0. The device's list must already hold the camera, as the index is not
// checked.
CameraStatus StatusOf(const CameraHub& hub, int device, int camera)
{
    return hub.Status()[size_t(device)].m_Cameras[size_t(camera - 1)];
}

TEST(CameraHub, ClientsShareOneSessionAndOneEncodedPicture)
{
    FakeScript script;
    auto hub = MakeHub(script);
    StreamTicket a, b, c;
    ASSERT_EQ(hub->AttachStream(0, 1, a), AttachResult::Ok);
    ASSERT_EQ(hub->AttachStream(0, 1, b), AttachResult::Ok);
    ASSERT_EQ(hub->AttachStream(0, 1, c), AttachResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    // Three clients are attached by now, yet the source was started once.
    EXPECT_EQ(script.m_nStarts, 1);
    // Both readers get the very same buffer: it was encoded once.
    const SharedFrame first = hub->Newest(0, 1);
    const SharedFrame second = hub->Newest(0, 1);
    // A new picture may arrive between the two calls, so a later sequence number is accepted as
    // well as the same buffer.
    EXPECT_TRUE(first == second || first->m_nSequence < second->m_nSequence);
    EXPECT_EQ(first->m_nWidth, 48);
    ASSERT_GT(first->m_nLength, 4u);
    // FF D8 is the marker that opens a JPEG picture.
    EXPECT_EQ(first->m_pBytes[0], 0xFF);
    EXPECT_EQ(first->m_pBytes[1], 0xD8);
    // The device's camera list came with the session.
    const auto status = hub->Status();
    ASSERT_TRUE(status[0].m_bCamerasKnown);
    ASSERT_EQ(status[0].m_Cameras.size(), 2u);
    EXPECT_EQ(status[0].m_Cameras[0].m_szName, "Gate");
    EXPECT_EQ(status[0].m_Cameras[0].m_nClients, 3);
    EXPECT_EQ(status[0].m_Cameras[0].m_State, CameraState::Streaming);
    EXPECT_GT(status[0].m_Cameras[0].m_nFramesIn, 0u);
}

TEST(CameraHub, CapsAndUnknownCameras)
{
    FakeScript script;
    auto hub = MakeHub(script);
    std::vector<StreamTicket> tickets(5);
    ASSERT_EQ(hub->AttachStream(0, 1, tickets[0]), AttachResult::Ok);
    // The camera list arrives with the session, and the check on camera 3 below relies on it.
    ASSERT_TRUE(WaitUntil([&] { return hub->Status()[0].m_bCamerasKnown; }));
    EXPECT_EQ(hub->AttachStream(0, 3, tickets[1]), AttachResult::NotFound);  // two cameras
    EXPECT_EQ(hub->AttachStream(0, 0, tickets[1]), AttachResult::NotFound);
    EXPECT_EQ(hub->AttachStream(2, 1, tickets[1]), AttachResult::NotFound);
    EXPECT_EQ(hub->FindDevice("back"), 1);
    EXPECT_EQ(hub->FindDevice("side"), -1);
    ASSERT_EQ(hub->AttachStream(0, 1, tickets[1]), AttachResult::Ok);
    ASSERT_EQ(hub->AttachStream(0, 1, tickets[2]), AttachResult::Ok);
    // Camera 1 has its three clients while the relay has three of four, so only the camera's cap
    // can refuse this one.
    EXPECT_EQ(hub->AttachStream(0, 1, tickets[3]), AttachResult::CameraFull);
    ASSERT_EQ(hub->AttachStream(0, 2, tickets[3]), AttachResult::Ok);
    // Three clients plus one make the total of four. Device 1 has none itself, so the refusal
    // comes from the relay's cap.
    EXPECT_EQ(hub->AttachStream(1, 1, tickets[4]), AttachResult::RelayFull);
    // A released place is free at once: the total drops to three and the next attach brings it
    // back to four.
    tickets[0].Release();
    EXPECT_EQ(hub->AttachStream(1, 1, tickets[4]), AttachResult::Ok);
    EXPECT_EQ(hub->TotalClients(), 4);
    hub->Stop();
    StreamTicket late;
    EXPECT_EQ(hub->AttachStream(0, 1, late), AttachResult::Stopping);
}

TEST(CameraHub, SessionStopsAfterTheIdleTimeAndStartsAgain)
{
    FakeScript script;
    auto hub = MakeHub(script);
    {
        // The ticket lives only in this block; its end detaches the client and lets the idle time
        // begin.
        StreamTicket t;
        ASSERT_EQ(hub->AttachStream(0, 1, t), AttachResult::Ok);
        ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    }
    // Still up within the idle time: a client coming back finds it running.
    EXPECT_EQ(script.m_nRunning, 1);
    ASSERT_TRUE(WaitUntil([&] { return script.m_nStops == 1; }));
    EXPECT_EQ(StatusOf(*hub, 0, 1).m_State, CameraState::Idle);
    EXPECT_EQ(hub->Newest(0, 1), nullptr);  // a stopped camera has no newest picture
    // A snapshot starts it again and keeps it for the idle time.
    ASSERT_EQ(hub->Touch(0, 1), AttachResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    EXPECT_EQ(script.m_nStarts, 2);
    // Touch() left no client attached, so the session ends again without a release.
    ASSERT_TRUE(WaitUntil([&] { return script.m_nStops == 2; }));
}

TEST(CameraHub, RetriesWithBackoffAndKeepsClients)
{
    FakeScript script;
    script.m_nFailFirst = 3;
    auto hub = MakeHub(script);
    StreamTicket t;
    ASSERT_EQ(hub->AttachStream(0, 1, t), AttachResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    // Three scripted failures and the start that succeeded.
    EXPECT_EQ(script.m_nStarts, 4);
    {
        std::lock_guard<std::mutex> lock(script.m_Lock);
        // 40, 80 and 160 ms apart: each wait at least as long as its step.
        for (size_t i = 1; i < 4; ++i)
            EXPECT_GE(script.m_StartTimes[i] - script.m_StartTimes[i - 1],
                      std::chrono::milliseconds(40 << (i - 1)))
                << i;
    }
    // The last error is kept after a later start succeeds, so it can be read while pictures are
    // coming.
    EXPECT_EQ(StatusOf(*hub, 0, 1).m_szLastError, "Connect Failed");

    // A drop: the client stays, the state says so, pictures come again.
    script.m_bDrop = 1;
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(*hub, 0, 1).m_State == CameraState::Reconnecting; }));
    EXPECT_EQ(StatusOf(*hub, 0, 1).m_nClients, 1);
    // The drop is lifted only after Reconnecting was seen; lifting it earlier could let the state
    // pass between two polls.
    script.m_bDrop = 0;
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(*hub, 0, 1).m_State == CameraState::Streaming; }));
    ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    EXPECT_TRUE(t.Valid());
}

TEST(CameraHub, RefusedLoginIsNotRetriedSooner)
{
    FakeScript script;
    script.m_nFailFirst = 100;
    script.m_FailKind = SourceOutcome::Kind::Refused;
    auto hub = MakeHub(script);
    StreamTicket t;
    ASSERT_EQ(hub->AttachStream(0, 1, t), AttachResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(*hub, 0, 1).m_State == CameraState::Refused; }));
    // The usual steps of 40, 80 and 160 ms add up to 280 ms, so ordinary backoff would show
    // further starts within this pause, while the refused wait of 1500 ms is not yet over.
    orvela::test::Pause(600);
    EXPECT_EQ(script.m_nStarts, 1);
    EXPECT_EQ(StatusOf(*hub, 0, 1).m_szMessage, "Connect Failed");
}

TEST(CameraHub, SlowClientsNeverMakeBuffersPileUp)
{
    FakeScript script;
    auto hub = MakeHub(script);
    StreamTicket t;
    ASSERT_EQ(hub->AttachStream(0, 1, t), AttachResult::Ok);
    ASSERT_TRUE(WaitUntil([&] { return hub->Newest(0, 1) != nullptr; }));
    // A client that holds one picture for a long time while many pass: the hub goes on.
    const SharedFrame held = hub->Newest(0, 1);
    const uint64_t before = StatusOf(*hub, 0, 1).m_nFramesIn;
    ASSERT_TRUE(WaitUntil([&] { return StatusOf(*hub, 0, 1).m_nFramesIn > before + 20; }));
    const SharedFrame now = hub->Newest(0, 1);
    // More than 20 pictures went by while one was held. The use count below shows that the hub has
    // let go of the held one, leaving the test as its sole owner.
    EXPECT_GT(now->m_nSequence, held->m_nSequence + 20);
    // The held buffer is left alone while the others are used over and over.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_GT(held->m_nLength, 0u);
    EXPECT_EQ(held->m_pBytes[0], 0xFF);
}

TEST(CameraHub, StopEndsEverySession)
{
    FakeScript script;
    auto hub = MakeHub(script);
    StreamTicket a, b;
    ASSERT_EQ(hub->AttachStream(0, 1, a), AttachResult::Ok);
    ASSERT_EQ(hub->AttachStream(1, 2, b), AttachResult::Ok);
    // Both sessions must be up first, or the zero after Stop() would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return script.m_nRunning == 2; }));
    // The count is read straight afterwards without polling, so Stop() has to return only once the
    // sessions have ended.
    hub->Stop();
    EXPECT_EQ(script.m_nRunning, 0);
}

}  // namespace
}  // namespace orvela::bridge

// The playback worker and the command routines against the simulator: paging across days,
// the start-time jump, camera changes, play, and how the worker ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/Clock.h"
#include "playback/PlaybackContext.h"
#include "playback/PlaybackCursor.h"
#include "sim/playback/PlaybackSim.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/TimeScale.h"

namespace {

using orvela::PageRows;
using orvela::PlaybackContext;

// Start values of the rows, 0 for an empty row.
std::vector<uint32_t> Starts(const PageRows& rows)
{
    std::vector<uint32_t> v;
    for (const orvela::PageRow& r : rows) v.push_back(r.m_nStart);
    return v;
}

class PlaybackWorkerTest : public ::testing::Test {
protected:
    void StartSim(sim::RpbSimConfig config = rpbtest::ThreeDays())
    {
        m_Sim = std::make_unique<sim::PlaybackSim>(std::move(config));
        const int port = m_Sim->Start();
        ASSERT_GT(port, 0);
        m_szPort = std::to_string(port);
    }
    // Starts playback and waits for the start-up thread's first page of camera 1.
    void StartPlayback(int32_t startDay = -1, uint32_t startTime = 0,
                       const char* password = rpbtest::kPassword)
    {
        orvela::PlaybackSettings s = rpbtest::Settings(m_szPort, password);
        s.m_nStartDay = startDay;
        s.m_nStartTime = startTime;
        ASSERT_EQ(m_Context.Start(s), orvela::PlaybackStart::Started);
    }
    void WaitReady()
    {
        ASSERT_TRUE(m_Sink.WaitUntil([&] { return m_Sink.m_bNamesLoaded; }));
    }
    void WaitEnded()
    {
        ASSERT_TRUE(m_Sink.WaitUntil([&] { return !m_Sink.m_szEnded.empty(); }));
    }
    std::u16string Ended()
    {
        return m_Sink.Read([&] { return m_Sink.m_szEnded; });
    }

    std::unique_ptr<sim::PlaybackSim> m_Sim;
    std::string m_szPort;
    rpbtest::RecordingSink m_Sink;
    PlaybackContext m_Context{m_Sink};
};

TEST_F(PlaybackWorkerTest, PagesBackAndForthAcrossDays)
{
    StartSim();
    StartPlayback();
    WaitReady();
    EXPECT_EQ(m_Context.Camera(), 1);
    EXPECT_STREQ(m_Context.CameraName(1), "Cam 1");
    // The first previous page: the last ten, newest in row 0.
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{17110000, 17100000, 17090000, 17080000, 16110000, 16100000,
                                     16090000, 16080000, 15110000, 15100000}));
    EXPECT_EQ(m_Context.Page()[0].m_nDay, 20070117u);
    EXPECT_EQ(m_Context.Page()[9].m_nDay, 20070115u);
    m_Context.PreviousPage();
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{15090000, 15080000, 0, 0, 0, 0, 0, 0, 0, 0}));
    m_Context.PreviousPage();
    EXPECT_EQ(Starts(m_Context.Page()), std::vector<uint32_t>(10, 0));
    // Nothing was left, so the cursor stayed: next follows the two oldest.
    m_Context.NextPage();
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{17110000, 17100000, 17090000, 17080000, 16110000, 16100000,
                                     16090000, 16080000, 15110000, 15100000}));
    m_Context.NextPage();
    EXPECT_EQ(Starts(m_Context.Page()), std::vector<uint32_t>(10, 0));
    m_Context.PreviousPage();
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{15090000, 15080000, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_Sink.Read([&] { return m_Sink.m_nPages; }),
              6);  // the start-up's page and five more
    EXPECT_TRUE(m_Sim->Events().m_ProtocolErrors.empty());
    m_Context.Teardown();
    EXPECT_EQ(Ended(), u"Disconnect");
}

TEST_F(PlaybackWorkerTest, StartTimeShowsFromTheFirstRecordingAtOrAfterIt)
{
    StartSim();
    StartPlayback(20070116, 16093000);
    WaitReady();
    // Filled from row 9 upwards, newest first.
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{0, 0, 0, 0, 17110000, 17100000, 17090000, 17080000, 16110000,
                                     16100000}));
    // Camera 2's only day lies before the start day: no recordings, the list stays.
    const PageRows before = m_Context.Page();
    m_Context.ChangeCameraItem(2);
    EXPECT_TRUE(m_Context.NoRecordings());
    EXPECT_EQ(Starts(m_Context.Page()), Starts(before));
    m_Context.NextPage();  // does nothing without recordings
    EXPECT_EQ(Starts(m_Context.Page()), Starts(before));
}

TEST_F(PlaybackWorkerTest, StartTimeAfterEveryRecordingOfItsDayGoesOnToTheNextDay)
{
    StartSim();
    StartPlayback(20070116, 16230000);
    WaitReady();
    EXPECT_EQ(Starts(m_Context.Page()),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 17110000, 17100000, 17090000, 17080000}));
}

// A camera whose identifier is 0 but which has days ends the worker; the page stays as it was.
TEST_F(PlaybackWorkerTest, CameraWithoutIdentifierEndsTheWorker)
{
    sim::RpbSimConfig c = rpbtest::ThreeDays();
    StartSim(c);
    sim::RpbSimFaults f;
    f.m_nZeroIdCamera = 2;
    m_Sim->SetFaults(f);
    StartPlayback();
    WaitReady();
    const PageRows before = m_Context.Page();
    const uint32_t t0 = plat::GetTickCount();
    m_Context.ChangeCameraItem(2);
    WaitEnded();
    EXPECT_EQ(Ended(), u"Disconnect");
    EXPECT_LT(plat::GetTickCount() - t0, 8000u) << "the wait ends with the worker";
    EXPECT_EQ(Starts(m_Context.Page()), Starts(before));
    EXPECT_TRUE(m_Context.Stopped());
}

// Notices and a stray reply inside every batch are not frames: all 25 are still shown.
TEST_F(PlaybackWorkerTest, PlaysARecordingToItsEnd)
{
    StartSim();
    sim::RpbSimFaults f;
    f.m_nNoticeEvery = 4;
    f.m_bReplyInBatch = true;
    m_Sim->SetFaults(f);
    StartPlayback();
    WaitReady();
    const int stopsBefore = m_Sink.Read([&] { return m_Sink.m_nPlayStopped; });
    EXPECT_EQ(m_Context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
    ASSERT_TRUE(m_Sink.WaitUntil([&] { return m_Sink.m_nPlayStopped > stopsBefore; }));
    EXPECT_EQ(m_Context.FrameCounter(), 25u);
    EXPECT_FALSE(m_Context.FileOpen());
    EXPECT_EQ(m_Context.Command(), orvela::RPB_IDLE);
    m_Sink.Read([&] {
        EXPECT_EQ(m_Sink.m_SetUps, (std::vector<std::pair<int, int>>{{176, 144}}));
        EXPECT_EQ(m_Sink.m_FrameLengths.size(), 25u);
        EXPECT_EQ(m_Sink.m_Frames.size(), 25u);
        return 0;
    });
    const sim::RpbSimEvents e = m_Sim->Events();
    ASSERT_EQ(e.m_Batches.size(), 3u);
    EXPECT_EQ(e.m_Batches[2].size(), 5u);
    EXPECT_TRUE(e.m_ProtocolErrors.empty()) << e.m_ProtocolErrors.front();
    // No file of that name: nothing more is asked for.
    EXPECT_EQ(m_Context.Play(2007, 1, 17, 9, 30, 0), orvela::PlayOutcome::NoFileName);
    EXPECT_EQ(m_Context.Play(0, 0, 0, 0, 0, 0), orvela::PlayOutcome::NothingSelected);
    EXPECT_EQ(m_Sim->Events().m_OpenedFiles.size(), 1u);
}

TEST_F(PlaybackWorkerTest, StopLeavesTheBatchAndTheNextRequestStillGetsItsReply)
{
    StartSim();
    StartPlayback();
    WaitReady();
    const int stops = m_Sink.Read([&] { return m_Sink.m_nPlayStopped; });
    ASSERT_EQ(m_Context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
    ASSERT_TRUE(m_Sink.WaitUntil([&] { return !m_Sink.m_FrameLengths.empty(); }));
    m_Context.StopPlay();
    EXPECT_EQ(m_Context.Command(), orvela::RPB_IDLE);
    EXPECT_EQ(m_Context.Play(2007, 1, 17, 10, 0, 0), orvela::PlayOutcome::Playing);
    // Stop refreshes without notify: the only PlayStopped is the end of the second recording.
    ASSERT_TRUE(m_Sink.WaitUntil([&] { return m_Sink.m_nPlayStopped > stops; }));
    EXPECT_EQ(m_Context.Command(), orvela::RPB_IDLE);
    EXPECT_EQ(m_Context.FrameCounter(), 25u);
    EXPECT_TRUE(Ended().empty());
}

// A stop in the middle of a recording: once StopPlay has returned no frame is decoded, and
// once Teardown has, none is decoded or painted.
TEST_F(PlaybackWorkerTest, NoFrameAfterAStopOrATeardownReturns)
{
    StartSim();
    sim::RpbSimFaults f;
    f.m_nFrameGapMs = 20;
    m_Sim->SetFaults(f);
    StartPlayback();
    WaitReady();
    const auto decoded = [&] { return m_Sink.Read([&] { return m_Sink.m_FrameLengths.size(); }); };
    ASSERT_EQ(m_Context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
    ASSERT_TRUE(m_Sink.WaitUntil([&] { return m_Sink.m_FrameLengths.size() >= 3; }));
    m_Context.StopPlay();
    const size_t atStop = decoded();
    orvela::test::Pause(300);
    EXPECT_EQ(decoded(), atStop);
    EXPECT_LT(atStop, 25u) << "stopped in the middle";

    ASSERT_EQ(m_Context.Play(2007, 1, 17, 10, 0, 0), orvela::PlayOutcome::Playing);
    ASSERT_TRUE(m_Sink.WaitUntil([&] { return m_Sink.m_FrameLengths.size() >= atStop + 3; }));
    m_Context.Teardown();
    const size_t atTeardown = decoded();
    const uint32_t counted = m_Context.FrameCounter();
    orvela::test::Pause(300);
    EXPECT_EQ(decoded(), atTeardown);
    EXPECT_EQ(m_Context.FrameCounter(), counted) << "nothing painted either";
    EXPECT_EQ(Ended(), u"Disconnect");
}

// The connect and handshake bound does not reach past the handshake: a recording that plays
// for longer than it, slow but steady, plays to its end, with the window's settings (no reply
// bound) and with a tool's (each frame its own bound).
TEST_F(PlaybackWorkerTest, APlaybackOutlivesTheConnectBound)
{
    for (const uint32_t replyBound : {0u, 400u}) {
        SCOPED_TRACE(replyBound);
        sim::RpbSimConfig config = rpbtest::ThreeDays();
        config.m_Faults.m_nFrameGapMs = 40;  // 25 frames: a second, over twice the bound
        sim::PlaybackSim server(config);
        const std::string port = std::to_string(server.Start());
        rpbtest::RecordingSink sink;
        PlaybackContext context(sink);
        orvela::PlaybackSettings s = rpbtest::Settings(port);
        s.m_nDeadlineMs = 400;
        s.m_nReplyBoundMs = replyBound;
        ASSERT_EQ(context.Start(s), orvela::PlaybackStart::Started);
        ASSERT_TRUE(sink.WaitUntil([&] { return sink.m_bNamesLoaded; }));
        const int stops = sink.Read([&] { return sink.m_nPlayStopped; });
        ASSERT_EQ(context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
        ASSERT_TRUE(sink.WaitUntil([&] { return sink.m_nPlayStopped > stops; }));
        EXPECT_EQ(context.FrameCounter(), 25u);
        EXPECT_TRUE(sink.Read([&] { return sink.m_szEnded; }).empty());
        context.Teardown();
    }
}

// A command wait that runs out is kept for the face to see; the worker goes on.
TEST_F(PlaybackWorkerTest, ACommandWaitThatRunsOutIsKept)
{
    sim::RpbSimConfig config = rpbtest::ThreeDays();
    config.m_Faults.m_Step = sim::RpbSimStep::CameraInfo;
    config.m_Faults.m_nOccurrence = 17;  // the start-up thread's camera 1
    config.m_Faults.m_Misbehave = sim::RpbSimMisbehave::Delay;
    config.m_Faults.m_nPaceMs = 500;
    StartSim(config);
    orvela::PlaybackSettings s = rpbtest::Settings(m_szPort);
    s.m_nCommandWaitMs = 100;
    ASSERT_EQ(m_Context.Start(s), orvela::PlaybackStart::Started);
    WaitReady();
    EXPECT_TRUE(m_Context.WaitTimedOut());
    EXPECT_FALSE(m_Context.Broken());
    EXPECT_TRUE(Ended().empty());
}

struct EndCase {
    const char* what;
    sim::RpbSimFaults faults;
    const char* password;
    std::u16string text;
};

// How the worker ends: the result code picks the text.
TEST_F(PlaybackWorkerTest, WorkerEndsWithTheTextOfItsResult)
{
    const EndCase cases[] = {
        {"hello of level 4", {.m_bHelloLevel4 = true}, rpbtest::kPassword, u"Login Failed"},
        {"refused login", {.m_bRefuseLogin = true}, rpbtest::kPassword, u"Login Failed"},
        {"empty password", {}, "", u"Login Failed"},
        {"drop during a batch", {.m_nDropAfterFrames = 13}, rpbtest::kPassword, u"Disconnect"},
    };
    for (const EndCase& k : cases) {
        SCOPED_TRACE(k.what);
        rpbtest::RecordingSink sink;
        PlaybackContext context(sink);
        sim::PlaybackSim server(rpbtest::ThreeDays());
        server.SetFaults(k.faults);
        const std::string port = std::to_string(server.Start());
        ASSERT_EQ(context.Start(rpbtest::Settings(port, k.password)),
                  orvela::PlaybackStart::Started);
        if (k.faults.m_nDropAfterFrames) {
            ASSERT_TRUE(sink.WaitUntil([&] { return sink.m_bNamesLoaded; }));
            EXPECT_EQ(context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
        }
        ASSERT_TRUE(sink.WaitUntil([&] { return !sink.m_szEnded.empty(); }));
        EXPECT_EQ(sink.Read([&] { return sink.m_szEnded; }), k.text);
        EXPECT_FALSE(context.FileOpen());
        context.Teardown();
    }
}

TEST_F(PlaybackWorkerTest, ConnectFailureStartsNoWorker)
{
    sim::PlaybackSim closed(rpbtest::ThreeDays());
    const std::string port = std::to_string(closed.Start());
    closed.Stop();
    orvela::PlaybackSettings s = rpbtest::Settings(port);
    s.m_nDeadlineMs = 2000;
    EXPECT_EQ(m_Context.Start(s), orvela::PlaybackStart::Failed);
    EXPECT_EQ(m_Context.ResultCode(), orvela::kRpbConnectFailed);
    m_Context.Teardown();
    EXPECT_TRUE(Ended().empty());
}

// Teardown while the worker waits for frames that never come: the socket is shut down, the
// worker ends ("Disconnect"), and only then is anything released (the sanitizer build sees it).
TEST_F(PlaybackWorkerTest, TeardownWhileTheWorkerIsBlockedInAReceive)
{
    StartSim();
    sim::RpbSimFaults f;
    f.m_bStallFrames = true;
    m_Sim->SetFaults(f);
    StartPlayback();
    WaitReady();
    ASSERT_EQ(m_Context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
    ASSERT_TRUE(
        m_Sim->WaitFor([](const sim::RpbSimEvents& e) { return !e.m_Batches.empty(); }, 5000));
    orvela::test::Pause(100);
    int pumps = 0;
    const uint32_t t0 = plat::GetTickCount();
    m_Context.Teardown([&] { ++pumps; });
    EXPECT_LT(plat::GetTickCount() - t0, 5000u);
    EXPECT_EQ(Ended(), u"Disconnect");
    m_Context.Teardown();  // twice is harmless
}

// A face whose worker calls wait for the face's own thread (as a window's sent messages do)
// lets the teardown pump; the join then cannot deadlock against a worker inside such a call.
class BlockingSink : public rpbtest::RecordingSink {
public:
    void PlayStopped() override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_nPlayStopped;
        m_Cv.notify_all();
        if (!m_bBlock) return;
        m_bBlocked = true;
        m_Cv.notify_all();
        m_Cv.wait(lock, [&] { return m_bServed; });
        m_bBlocked = false;
    }
    // The face's thread serving the call.
    void Serve()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bBlocked) m_bServed = true;
        m_Cv.notify_all();
    }
    bool m_bBlock = false;
    bool m_bBlocked = false;
    bool m_bServed = false;
};

TEST(PlaybackTeardown, PumpsWhileTheWorkerWaitsForTheFace)
{
    sim::PlaybackSim server(rpbtest::ThreeDays());
    const std::string port = std::to_string(server.Start());
    BlockingSink sink;
    PlaybackContext context(sink);
    ASSERT_EQ(context.Start(rpbtest::Settings(port)), orvela::PlaybackStart::Started);
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.m_bNamesLoaded; }));
    sink.Read([&] { return sink.m_bBlock = true; });
    ASSERT_EQ(context.Play(2007, 1, 17, 9, 0, 0), orvela::PlayOutcome::Playing);
    // The end of the file: the worker is inside PlayStopped, waiting for the face.
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.m_bBlocked; }));
    int pumps = 0;
    context.Teardown([&] {
        ++pumps;
        sink.Serve();
    });
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(sink.Read([&] { return sink.m_szEnded; }), u"Disconnect");
}

TEST(PlaybackCursor, DayListIsCutAtItsFirstZeroUnlessThatComesFirst)
{
    struct Case {
        std::vector<uint32_t> days;
        size_t kept;
    } cases[] = {
        {{0, 20070101, 20070102}, 3},  // a leading 0 keeps the whole list
        {{20070101, 0, 20070102}, 1}, {{20070101, 20070102, 0}, 2},
        {{20070101, 20070102}, 2},    {{}, 0},
    };
    for (Case& c : cases) {
        std::vector<uint32_t> d = c.days;
        orvela::PlaybackCursor::CutAtZero(d);
        EXPECT_EQ(d.size(), c.kept);
    }
}

// A failed listing ends the run and leaves the cursor as it was.
TEST(PlaybackCursor, FailedListingFails)
{
    bool fail = false;
    orvela::PlaybackCursor cursor([&](uint32_t day, std::vector<uint32_t>& v) {
        v = {day % 100 * 1000000 + 10000, day % 100 * 1000000 + 20000};
        return !fail;
    });
    ASSERT_TRUE(cursor.Reset({20070101, 20070102}, -1));
    PageRows rows;
    fail = true;
    EXPECT_FALSE(cursor.Previous(rows));
    fail = false;
    ASSERT_TRUE(cursor.Previous(rows));
    EXPECT_EQ(Starts(rows),
              (std::vector<uint32_t>{2020000, 2010000, 1020000, 1010000, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(cursor.Reset({20070101}, 20070102)) << "every day before the start day";
}

}  // namespace

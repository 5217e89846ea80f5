// The PTZ work of a live session against the Video Server simulator: the bytes on its RS-485
// port, the stop-time wait, held keys, the definition following the dome record, and a stop
// that cuts a stop-time wait short.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "core/LivePtz.h"
#include "core/LiveSession.h"
#include "platform/kernel/Text.h"
#include "protocol/videoserver/VsConnect.h"
#include "protocol/videoserver/VsControl.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/PtzProgramFolder.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

std::string Definition(int stopTime, bool panStop, const std::string& supports = "PAN=1\nTILT=1\n")
{
    std::string s = "[Is SUPPLE]\n" + supports +
                    "\n[ADDR]\nNo=2\nADDR VALUE 1=01\nADDR VALUE 2=02\n\n"
                    "[REMOTE PT SPEED]\nSpeed No=1\nCmd Byte No=1\nPAN SPEED 1 CMD 1=20\nTILT "
                    "SPEED 1 CMD 1=30\n"
                    "STOP TIME 1=" +
                    std::to_string(stopTime) + "\nSTOP TIME 2=" + std::to_string(stopTime) +
                    "\n\n"
                    "[Pan Left Start]\nCmd No=1\nCmd 1=4\nCmd 1_1=E0\nCmd 1_2=Addr\nCmd "
                    "1_3=04\nCmd 1_4=PS1\n\n";
    if (panStop) s += "[Pan Stop]\nCmd No=1\nCmd 1=3\nCmd 1_1=E0\nCmd 1_2=Addr\nCmd 1_3=00\n\n";
    return s;
}

// Right and its stop, but no [Pan Left Start]: Left sends a request of no bytes.
std::string NoLeftStart(int stopTime)
{
    return "[Is SUPPLE]\nPAN=1\n\n[ADDR]\nNo=1\nADDR VALUE 1=01\n\n"
           "[REMOTE PT SPEED]\nSpeed No=1\nCmd Byte No=1\nPAN SPEED 1 CMD 1=20\nTILT SPEED 1 CMD "
           "1=30\nSTOP TIME 1=" +
           std::to_string(stopTime) +
           "\n\n"
           "[Pan Right Start]\nCmd No=1\nCmd 1=3\nCmd 1_1=E0\nCmd 1_2=Addr\nCmd 1_3=02\n\n"
           "[Pan Stop]\nCmd No=1\nCmd 1=3\nCmd 1_1=E0\nCmd 1_2=Addr\nCmd 1_3=00\n\n";
}

int Ms(Clock::duration d)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class PtzLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pFolder = std::make_unique<test::PtzProgramFolder>(std::map<std::string, std::string>{
            {"STOP50", Definition(50, true)},
            {"NOSTOP", Definition(50, false)},
            {"LONG", Definition(1000, true)},
            {"RELOAD", Definition(20, true, "PAN=1\n")},
            {"NOLEFT", NoLeftStart(50)},
        });
        sim::VsSimConfig cfg;
        cfg.m_Cameras.clear();
        const sim::VsDome domes[] = {
            {1, 5, 0, "STOP50"},   {1, 6, 0, "NOSTOP"},   {1, 7, 0, "LONG"},    {0, 0, 0, ""},
            {1, 8, 1, "PELCO-D"},  {1, 9, 1, "RELOAD"},   {1, 9, 1, "RELOAD"},  {1, 9, 2, "RELOAD"},
            {1, 10, 4, "PELCO-D"}, {1, 11, 4, "PELCO-P"}, {1, 12, 0, "NOLEFT"},
        };
        for (const sim::VsDome& d : domes) {
            cfg.m_Cameras.emplace_back("CAM");
            cfg.m_Cameras.back().m_Dome = d;
        }
        cfg.m_nCameraMask = 0x7FF;
        m_pServer = std::make_unique<sim::VideoServerSim>(cfg);
        m_pSequenceCheck = std::make_unique<test::SequenceCheck>(*m_pServer);
        const int port = m_pServer->Start();
        ASSERT_GT(port, 0);
        s = std::make_unique<LiveSession>();
        plat::CopyText(s->m_szHost, u"127.0.0.1");
        plat::CopyText(s->m_szPort, plat::FromUtf8(std::to_string(port)));
        plat::CopyText(s->m_szUser, u"Guest");
        ASSERT_TRUE(ConnectVideoServer(*s));
    }
    void TearDown() override
    {
        if (s) (void)s->StopLiveView();
        s.reset();
        m_pSequenceCheck.reset();
        m_pServer.reset();
        m_pFolder.reset();
    }

    // Selects a camera as a camera switch does, dome record included.
    void Select(int camera)
    {
        s->m_nSelCamera = camera;
        ASSERT_TRUE(GetDomeInfo(*s, camera));
    }
    // Runs a movement item: its start and stop payloads, and the time between their arrivals.
    Clock::duration Movement(uint32_t id, std::vector<sim::VsRs485Record>& sent)
    {
        const size_t before = m_pServer->Rs485Payloads().size();
        EXPECT_TRUE(RunPtzMenuCommand(*s, id));
        sent = PayloadsFrom(before);
        EXPECT_EQ(sent.size(), 2u);
        return sent.size() == 2 ? sent[1].m_At - sent[0].m_At : Clock::duration::zero();
    }
    std::vector<sim::VsRs485Record> PayloadsFrom(size_t first) const
    {
        const std::vector<sim::VsRs485Record> all = m_pServer->Rs485Payloads();
        return std::vector<sim::VsRs485Record>(all.begin() + long(std::min(first, all.size())),
                                               all.end());
    }

    std::unique_ptr<test::PtzProgramFolder> m_pFolder;
    std::unique_ptr<sim::VideoServerSim> m_pServer;
    std::unique_ptr<test::SequenceCheck> m_pSequenceCheck;
    std::unique_ptr<LiveSession> s;
};

TEST_F(PtzLive, LeftSendsStartWaitsTheStopTimeAndSendsStop)
{
    struct Case {
        int camera;
        uint32_t port;
        Bytes stop;  // a definition without [Pan Stop] sends no bytes
    } const cases[] = {{0, 5, {0xE0, 0x01, 0x00}}, {1, 6, {}}};
    for (const Case& c : cases) {
        Select(c.camera);
        ASSERT_EQ(s->PtzMenuBitMask, 0x0Cu);
        const Clock::time_point start = Clock::now();
        std::vector<sim::VsRs485Record> sent;
        const Clock::duration gap = Movement(IDM_PTZ_LEFT, sent);
        // Stop time 50: half a second between start and stop on the wire; the upper bound is
        // only slack.
        EXPECT_GE(gap, test::ScaledLength(500)) << "camera " << c.camera;
        EXPECT_LT(Ms(Clock::now() - start), 5000) << "camera " << c.camera;
        ASSERT_EQ(sent.size(), 2u) << "camera " << c.camera;
        EXPECT_EQ(sent[0].m_Bytes, (Bytes{0xE0, 0x01, 0x04, 0x20}));
        EXPECT_EQ(sent[1].m_Bytes, c.stop);
        EXPECT_EQ(sent[0].m_nPortWord, c.port);
        EXPECT_EQ(sent[1].m_nPortWord, c.port);
    }

    // A camera without PTZ sends nothing.
    Select(3);
    const size_t before = m_pServer->Rs485Payloads().size();
    EXPECT_TRUE(RunPtzMenuCommand(*s, IDM_PTZ_LEFT));
    EXPECT_EQ(m_pServer->Rs485Payloads().size(), before);
    EXPECT_EQ(s->PtzMenuBitMask, 0u);
}

TEST_F(PtzLive, AnEmptyStartTableWaitsTheStopTimeOfTheMovementBefore)
{
    Select(10);
    const Bytes stop{0xE0, 0x01, 0x00};
    std::vector<sim::VsRs485Record> sent;
    // Nothing built before: 100 ms.
    EXPECT_GE(Movement(IDM_PTZ_LEFT, sent), test::ScaledLength(100));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].m_Bytes, Bytes{});
    EXPECT_EQ(sent[1].m_Bytes, stop);
    EXPECT_GE(Movement(IDM_PTZ_RIGHT, sent), test::ScaledLength(500));
    // Right's stop time stays for the Left that builds none.
    EXPECT_GE(Movement(IDM_PTZ_LEFT, sent), test::ScaledLength(500));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].m_Bytes, Bytes{});
    EXPECT_EQ(sent[1].m_Bytes, stop);
}

TEST_F(PtzLive, TheShippedFilesZoomDomeAddressFourForItsStopTime)
{
    // Dome address 4 takes the fifth stop time of each list: 20, as pan and tilt do.
    const struct {
        int camera;
        Bytes zoomIn;
    } cases[] = {{8, {0xFF, 0x04, 0x00, 0x20, 0x00, 0x00, 0x24}},
                 {9, {0xA0, 0x03, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2C}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("camera " + std::to_string(c.camera));
        Select(c.camera);
        for (const uint32_t id : {IDM_PTZ_ZOOM_IN, IDM_PTZ_UP}) {
            std::vector<sim::VsRs485Record> sent;
            EXPECT_GE(Movement(id, sent), test::ScaledLength(200)) << id;
            ASSERT_EQ(sent.size(), 2u);
            if (id == IDM_PTZ_ZOOM_IN) {
                EXPECT_EQ(sent[0].m_Bytes, c.zoomIn);
            }
        }
    }
}

TEST_F(PtzLive, TheDefinitionFollowsTheDomeRecord)
{
    Select(5);
    ASSERT_TRUE(s->m_pPtzDefinition);
    EXPECT_EQ(s->PtzMenuBitMask, 0x08u);
    EXPECT_EQ(s->m_pPtzDefinition->Record().m_nAddrIndex, 2);

    // The file changes; a second camera with the same name and address keeps what was loaded.
    std::ofstream(m_pFolder->File("RELOAD"), std::ios::trunc) << Definition(20, true, "ZOOM=1\n");
    Select(6);
    EXPECT_EQ(s->PtzMenuBitMask, 0x08u) << "not loaded again for the same name and address";
    // A new address loads it again, with the new address plus one.
    Select(7);
    EXPECT_EQ(s->PtzMenuBitMask, 0x10u);
    ASSERT_TRUE(s->m_pPtzDefinition);
    EXPECT_EQ(s->m_pPtzDefinition->Record().m_nAddrIndex, 3);
}

TEST_F(PtzLive, AHeldKeyRepeatsTheAction)
{
    // The repeats are counted against the thread's real pauses.
    const test::RealTime realTime;
    // The shipped Pelco-D file: stop time 20, so a pass is 200 ms of wait and 200 ms of pause.
    Select(4);
    ASSERT_TRUE(StartPtzThread(*s));
    const size_t before = m_pServer->Rs485Payloads().size();
    s->m_nPtzKeys = 0x010;
    plat::Sleep(1000);
    s->m_nPtzKeys = 0;
    plat::Sleep(700);  // the pass under way ends
    const std::vector<sim::VsRs485Record> sent = PayloadsFrom(before);
    ASSERT_EQ(sent.size() % 2, 0u) << "every start has its stop";
    EXPECT_GE(sent.size(), 4u);
    EXPECT_LE(sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(sent[i].m_Bytes, (Bytes{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29})) << "tilt up";
        EXPECT_EQ(sent[i + 1].m_Bytes, (Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01})) << "stop";
    }
}

TEST_F(PtzLive, StopCutsAStopTimeWaitShort)
{
    // A real ten-second wait, so that only the stop can end it in time.
    const orvela::test::RealTime realTime;
    // Stop time 1000: ten seconds between start and stop, unless the live view stops.
    Select(2);
    ASSERT_TRUE(StartPtzThread(*s));
    const size_t before = m_pServer->Rs485Payloads().size();
    s->m_nPtzKeys = 0x080;
    ASSERT_TRUE(m_pServer->WaitFor(sim::VsEvent::Rs485, int(before) + 1, 5000));
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(s->StopLiveView(), 1);
    // Ten seconds would mean the wait ran out; the rest is slack for a loaded machine.
    EXPECT_LT(Ms(Clock::now() - start), 8000);
    EXPECT_FALSE(s->m_hPtzThread.IsValid());
    EXPECT_EQ(PayloadsFrom(before).size(), 1u) << "the stop could not go on the shut-down socket";
}

}  // namespace
}  // namespace orvela

// The DVR's PTZ and output road over the simulator's side channel: the menu's codes, the
// permission polls, the output bytes, held keys through the PTZ thread, and a prompt stop.

#include "ptz/DvrPtzRoad.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Thread.h"
#include "ptz/PtzDispatch.h"
#include "ptz/PtzThread.h"
#include "sim/dvr/DvrSim.h"

namespace orvela {
namespace {

// The requests that move the camera, without the permission polls (code 0).
std::vector<sim::DvrSimPtzRecord> Moves(const sim::DvrSim& dvr)
{
    std::vector<sim::DvrSimPtzRecord> moves;
    for (const auto& r : dvr.PtzRequests())
        if (r.m_nCode != 0) moves.push_back(r);
    return moves;
}

struct PtzFixture {
    PtzFixture()
    {
        sim::DvrSimConfig cfg;
        cfg.m_Users = {{"admin", "secret"}};
        dvr = std::make_unique<sim::DvrSim>(cfg);
        (void)dvr->Start();
        side = std::make_unique<SideChannelClient>("127.0.0.1", uint32_t(dvr->SidePort()),
                                                   uint32_t(dvr->SideSecondPort()));
        const std::string field = sim::DvrSimEncodedPassword("secret");
        uint16_t word = 0;
        ok = side->Connect() == 1 && side->Login(field.c_str(), "admin", word);
        (void)mutex.Create(u"");
        road = std::make_unique<DvrPtzRoad>(DvrPtzParts{mutex, side.get(), stop, cameraPtz, channel,
                                                        allowPtz, allowIo, ptzCaps, ioCaps, run,
                                                        keys, polls, lastSend});
    }

    std::unique_ptr<sim::DvrSim> dvr;
    std::unique_ptr<SideChannelClient> side;
    bool ok = false;
    plat::NamedMutex mutex;
    PtzStopSignal stop;
    std::atomic<int> cameraPtz{1}, channel{5};
    std::atomic<uint8_t> allowPtz{0}, allowIo{0};
    std::atomic<uint16_t> ptzCaps{0}, ioCaps{0};
    std::atomic<int> run{1};
    std::atomic<uint32_t> keys{0}, polls{0};
    std::atomic<int> lastSend{0};
    std::unique_ptr<DvrPtzRoad> road;
};

TEST(DvrPtz, PollGrantsThenCodesAndOutputsArrive)
{
    PtzFixture f;
    ASSERT_TRUE(f.ok);
    // Before a poll granted PTZ, an action sends nothing.
    EXPECT_TRUE(OnPtzCommand(*f.road, 40052));
    f.road->SetIoOutput(4, 1);
    f.road->PollPermissions();
    EXPECT_EQ(f.polls.load(), 1u);
    EXPECT_EQ(f.allowPtz.load(), 1);
    EXPECT_EQ(f.ptzCaps.load(), 0x00F0);
    EXPECT_EQ(f.allowIo.load(), 1);
    EXPECT_EQ(f.ioCaps.load(), 0x000F);
    EXPECT_TRUE(f.dvr->WaitFor(sim::DvrSimEvent::PtzPoll, 1, 5000));

    EXPECT_TRUE(OnPtzCommand(*f.road, 40052));  // ZoomIn
    EXPECT_TRUE(OnPtzCommand(*f.road, 40081));  // GoPreset16
    EXPECT_TRUE(OnPtzCommand(*f.road, 40049));  // AutoFocus: nothing
    f.road->SetIoOutput(4, 1);
    f.cameraPtz = 0;
    EXPECT_TRUE(OnPtzCommand(*f.road, 40045));  // the camera takes no PTZ
    ASSERT_TRUE(f.dvr->WaitFor(sim::DvrSimEvent::Output, 1, 5000));
    const auto ptz = Moves(*f.dvr);
    ASSERT_EQ(ptz.size(), 2u);
    EXPECT_EQ(ptz[0].m_nCode, 5);
    EXPECT_EQ(ptz[0].m_nChannel, 5);
    EXPECT_EQ(ptz[0].m_nValue, 3);
    EXPECT_EQ(ptz[1].m_nCode, 62);
    const auto outputs = f.dvr->Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].m_nModule, 3);
    EXPECT_EQ(outputs[0].m_nOutput, 31);

    // A camera without PTZ clears the permission at the next poll.
    f.road->PollPermissions();
    EXPECT_EQ(f.allowPtz.load(), 0);
    EXPECT_EQ(f.polls.load(), 2u);
}

TEST(DvrPtz, ThreadRepeatsHeldKeysAndStopsPromptly)
{
    PtzFixture f;
    ASSERT_TRUE(f.ok);
    // Stops the thread on every way out of the test, so a failed check never leaves it running.
    struct PtzThread {
        explicit PtzThread(PtzFixture& fixture) : f(fixture)
        {
            started = thread.Start([this] { return orvela::PtzThread(*f.road); });
        }
        ~PtzThread() { Stop(); }
        void Stop()
        {
            f.run = 0;
            f.stop.Stop();
            f.side->Shutdown();
            thread.Join();
        }
        PtzFixture& f;
        plat::Thread thread;
        bool started = false;
    } t(f);
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(f.dvr->WaitFor(sim::DvrSimEvent::PtzPoll, 1, 5000));
    f.keys = 0x010;
    ASSERT_TRUE(f.dvr->WaitFor(sim::DvrSimEvent::Ptz, 2, 5000));
    f.keys = 0;
    for (const auto& r : Moves(*f.dvr)) EXPECT_EQ(r.m_nCode, 3);

    // Another holder of the lock: the poll's 2 ms try lets the thread go on.
    ASSERT_EQ(f.mutex.Wait(5000), plat::WaitResult::Signaled);
    plat::Sleep(600);
    f.mutex.Release();

    const uint32_t t0 = plat::GetTickCount();
    t.Stop();
    EXPECT_LT(plat::GetTickCount() - t0, 1000u);
}

}  // namespace
}  // namespace orvela

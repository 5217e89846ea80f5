// The DVR's sound through the headless GUI: the simulator's tone reaches the headless device
// block by block, each block with exactly the samples it holds, and the output closes with
// "Stop"; a device that stalls holds no more than the queue's bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/Resources.h"
#include "platform/sdl/Backend.h"
#include "protocol/dvr/DvrStreamReader.h"
#include "sim/dvr/DvrSim.h"
#include "sim/dvr/DvrSimAudio.h"
#include "tests/support/LiveViewHarness.h"

namespace orvela::test {
namespace {

// What the viewer should play of the simulator's first `blocks` blocks: the tone as the
// simulator coded it, at most the decoder's 2000 samples of each block.
std::vector<int16_t> ExpectedTone(const sim::DvrSimConfig& cfg, int blocks)
{
    sim::DvrSimTone tone(cfg.m_nToneHz);
    std::vector<int16_t> out;
    for (int i = 0; i < blocks; ++i) {
        (void)tone.NextBlock(cfg.m_nAudioBlockBytes);
        const std::vector<int16_t>& d = tone.LastDecoded();
        out.insert(out.end(), d.begin(),
                   d.begin() + std::min<ptrdiff_t>(ptrdiff_t(d.size()), kDvrAudioSamples));
    }
    return out;
}

TEST(DvrLiveAudio, TheToneReachesTheOutputBlockByBlockAndClosesWithStop)
{
    struct Case {
        const char* name;
        int blockBytes;
        uint64_t perBlock;  // samples each block plays
        bool stalled;
    };
    const Case cases[] = {
        {"a full block", 1002, 2000, false},
        {"a short block plays only what it holds", 302, 600, false},
        {"a long block plays the decoder's 2000", 3002, 2000, false},
        // Two blocks fill the half second at 8000 a second; every later one is skipped.
        {"a stalled device", 1002, 2000, true},
    };
    ASSERT_TRUE(plat::StartBackend(plat::BackendOptions{plat::BackendKind::Headless, 1}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::headless::ResetAudioRecord();
        plat::headless::StallAudio(c.stalled);
        LiveViewHarness h;
        sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
        cfg.m_nFramesPerSecond = 40;  // the blocks come sooner
        cfg.m_nAudioEveryFrames = 2;
        cfg.m_nAudioBlockBytes = c.blockBytes;
        sim::DvrSim dvr(cfg);
        ASSERT_TRUE(h.PointAt(dvr.Start()));

        constexpr int kBlocks = 5;
        ASSERT_TRUE(h.Run([&] {
            const int threadsBefore = ThreadCount();
            ASSERT_TRUE(OpenLiveView());
            ASSERT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Audio, kBlocks + 1, 10000));
            if (!c.stalled) {
                ASSERT_TRUE(WaitUntil(
                    [&] {
                        return plat::headless::AudioRecorded().m_nQueued >= kBlocks * c.perBlock;
                    },
                    10000));
            }
            const plat::headless::AudioRecord streaming = plat::headless::AudioRecorded();
            EXPECT_EQ(streaming.m_nOpened, 1) << "one output for the view";
            EXPECT_EQ(streaming.m_nClosed, 0);

            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
            EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 5000))
                << ThreadCount() << " threads, " << threadsBefore << " before";
        }));
        plat::headless::StallAudio(false);

        const plat::headless::AudioRecord r = plat::headless::AudioRecorded();
        EXPECT_EQ(r.m_nOpened, 1);
        EXPECT_EQ(r.m_nClosed, 1) << "Stop closes the output";
        EXPECT_EQ(r.m_nRate, kDvrAudioRate);
        if (c.stalled) {
            EXPECT_EQ(r.m_nQueued, 4000u);
        } else {
            EXPECT_EQ(r.m_nQueued % c.perBlock, 0u) << r.m_nQueued;
            EXPECT_GE(r.m_nQueued, kBlocks * c.perBlock);
            EXPECT_LE(r.m_nQueued, uint64_t(dvr.Count(sim::DvrSimEvent::Audio)) * c.perBlock);
        }
        // Blocks arrive in order and none is lost while the view streams: what was kept is
        // the tone from its start.
        const int blocks = int(r.m_Samples.size() / c.perBlock) + 1;
        const std::vector<int16_t> tone = ExpectedTone(cfg, blocks);
        ASSERT_LE(r.m_Samples.size(), tone.size());
        EXPECT_TRUE(std::equal(r.m_Samples.begin(), r.m_Samples.end(), tone.begin()));
    }
}

}  // namespace
}  // namespace orvela::test

// Sound outputs: the queue bound over the headless device held still, what the headless device
// records, no device at all, and the SDL device on SDL's own dummy driver (no sound card).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/HeadlessAudio.h"
#include "platform/kernel/AudioOut.h"
#include "platform/sdl/SdlAudio.h"

namespace {

using namespace plat;

// The values count up from first, so a lost, repeated or reordered sample shows when blocks are
// compared. A negative count gives an empty vector instead of a huge size_t.
std::vector<int16_t> Ramp(int count, int16_t first = 0)
{
    std::vector<int16_t> v(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(first + int(i));
    return v;
}

// The device of the test, and none again afterwards.
class AudioOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The record is cleared before the device goes in, so the m_nOpened and m_nClosed counts
        // the tests check start from zero.
        headless::ResetAudioRecord();
        headless::StallAudio(false);
        SetAudioDevice(&headless::HeadlessAudioDevice());
    }
    void TearDown() override
    {
        // A table case can end with the device stalled; lifting the stall here keeps it from
        // reaching the next test.
        headless::StallAudio(false);
        SetAudioDevice(nullptr);
    }
};

// The bound follows the rate: 4000 samples at 8000 per second, 8000 at 16000. Each case uses a
// fresh AudioOut, so its skipped count starts at zero.
TEST_F(AudioOutTest, AStalledDeviceNeverHoldsMoreThanHalfASecond)
{
    struct Step {
        int count;   // kDrain: the device takes what it holds, then stalls again
        int queued;  // what Queue reports
    };
    constexpr int kDrain = -1;
    struct Case {
        const char* name;
        int rate;
        std::vector<Step> steps;
        uint64_t skipped;
    };
    // Skipped counts samples, not blocks. In the second case 3000 + 1001 = 4001 passes the bound,
    // so all 1001 are dropped and nothing is cut; the next 1000 bring the queue to exactly 4000,
    // which still fits. The third case shows the exception: 6000 go into an empty queue, and then
    // not even one sample more is taken.
    const Case cases[] = {
        {"blocks up to the bound, then skipped", 8000, {{2000, 2000}, {2000, 2000}, {1, 0}}, 1},
        {"a block that would pass the bound is skipped whole",
         8000,
         {{3000, 3000}, {1001, 0}, {1000, 1000}},
         1001},
        {"a block longer than the bound still goes into an empty queue",
         8000,
         {{6000, 6000}, {1, 0}},
         1},
        {"a drained queue takes blocks again",
         8000,
         {{4000, 4000}, {2000, 0}, {kDrain, 0}, {2000, 2000}},
         2000},
        {"the rate sets the bound", 16000, {{4000, 4000}, {4000, 4000}, {1, 0}}, 1},
        {"an empty block queues nothing", 8000, {{0, 0}, {4000, 4000}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::StallAudio(true);
        AudioOut out;
        ASSERT_TRUE(out.Open(c.rate));
        for (const Step& step : c.steps) {
            if (step.count == kDrain) {
                // Lifting the stall lets the device take what it holds; stalling it again at once
                // makes the next blocks pile up from an empty queue.
                headless::StallAudio(false);
                headless::StallAudio(true);
                continue;
            }
            // One sample more than needed keeps data() pointing at real storage for the step with
            // count 0, so that step tests an empty block and not a null pointer.
            const std::vector<int16_t> block = Ramp(step.count + 1);
            EXPECT_EQ(out.Queue(block.data(), step.count), step.queued);
        }
        EXPECT_EQ(out.Skipped(), c.skipped);
    }
}

TEST_F(AudioOutTest, TheHeadlessDeviceRecordsWhatItWasGivenInOrder)
{
    {
        AudioOut out;
        ASSERT_TRUE(out.Open(8000));
        // The first block runs from -100 to 199 and the second from 7000 to 7004, so the ranges
        // cannot be confused when the order is checked.
        const std::vector<int16_t> a = Ramp(300, -100);
        const std::vector<int16_t> b = Ramp(5, 7000);
        EXPECT_EQ(out.Queue(a.data(), 300), 300);
        EXPECT_EQ(out.Queue(b.data(), 5), 5);
        // A device that plays at once never fills: far more than the bound goes through.
        const std::vector<int16_t> big = Ramp(20000);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(out.Queue(big.data(), 20000), 20000);
        EXPECT_EQ(out.Skipped(), 0u);

        const headless::AudioRecord r = headless::AudioRecorded();
        EXPECT_EQ(r.m_nOpened, 1);
        EXPECT_EQ(r.m_nClosed, 0);
        EXPECT_EQ(r.m_nRate, 8000);
        // 300 + 5 + 5 * 20000 = 100305. The total covers all samples queued, while m_Samples stops
        // at kAudioKeptSamples.
        EXPECT_EQ(r.m_nQueued, 100305u);
        ASSERT_EQ(r.m_Samples.size(), headless::kAudioKeptSamples);
        std::vector<int16_t> expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(std::vector<int16_t>(r.m_Samples.begin(), r.m_Samples.begin() + 305), expected);
        // Index 305 is the first sample of the big ramp, which starts at 0, so it follows the
        // second block without a gap.
        EXPECT_EQ(r.m_Samples[305], 0);
    }
    EXPECT_EQ(headless::AudioRecorded().m_nClosed, 1) << "the owner's end closes the output";
}

TEST_F(AudioOutTest, WithoutADeviceNothingOpensAndNothingIsQueued)
{
    SetAudioDevice(nullptr);
    AudioOut out;
    EXPECT_FALSE(out.Open(8000));
    const std::vector<int16_t> block = Ramp(100);
    EXPECT_EQ(out.Queue(block.data(), 100), 0);
    out.Close();

    // With a device present again, the refusal can come from the rate alone; the open count of 0
    // shows that the device was not opened.
    SetAudioDevice(&headless::HeadlessAudioDevice());
    EXPECT_FALSE(out.Open(0)) << "no rate";
    EXPECT_EQ(headless::AudioRecorded().m_nOpened, 0);
}

// SDL's environment for a scope.
class ScopedAudioDriver {
public:
    explicit ScopedAudioDriver(const char* driver)
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_bHad tells an unset variable from one set to an empty string, so the destructor can
        // restore either state.
        const char* before = std::getenv("SDL_AUDIODRIVER");
        m_bHad = before != nullptr;
        if (before) m_szBefore = before;
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~ScopedAudioDriver()
    {
        if (m_bHad)
            setenv("SDL_AUDIODRIVER", m_szBefore.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }

private:
    bool m_bHad = false;
    std::string m_szBefore;
};

TEST_F(AudioOutTest, TheSdlDeviceQueuesWithinTheBoundAndLetsGoOfSdl)
{
    // Declared outside the inner block, so the output closes while the dummy driver is still
    // selected.
    ScopedAudioDriver driver("dummy");
    SetAudioDevice(&detail::SdlAudioDevice());
    {
        AudioOut out;
        ASSERT_TRUE(out.Open(8000)) << SDL_GetError();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        // Five seconds of sound at once: the dummy device takes it in real time, so the queue
        // reaches its 4000 samples long before it could drain.
        const std::vector<int16_t> block = Ramp(2000);
        int queued = 0;
        // 20 blocks of 2000 make 40000 samples. How many get in depends on timing, so the checks
        // give a range and then require queued and skipped to add up to 40000.
        for (int i = 0; i < 20; ++i) queued += out.Queue(block.data(), 2000);
        EXPECT_GE(queued, 4000) << "the first two blocks fit";
        EXPECT_LT(queued, 40000);
        EXPECT_EQ(out.Skipped(), uint64_t(40000 - queued));
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "a closed output holds no SDL subsystem";
}

TEST_F(AudioOutTest, AnSdlDriverThatCannotStartLeavesTheOutputSilentlyClosed)
{
    ScopedAudioDriver driver("no-such-driver");
    SetAudioDevice(&detail::SdlAudioDevice());
    AudioOut out;
    // The failed start must also leave the audio subsystem shut down, which the last check of this
    // test looks at.
    EXPECT_FALSE(out.Open(8000));
    EXPECT_FALSE(out.IsOpen());
    const std::vector<int16_t> block = Ramp(10);
    EXPECT_EQ(out.Queue(block.data(), 10), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

}  // namespace

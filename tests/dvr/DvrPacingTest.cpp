/*
 * Checks when the pacer lets a frame be shown, with ticks and capture times chosen by the tests so
 * that no real clock matters. The first frame sets a base of tick and capture time. A later frame
 * is due when the ticks since the base reach its capture offset less an allowance that depends on
 * the picture width. The pacer keeps the base between calls, so the order of the Decide calls is
 * part of each test.
 */
#include "protocol/dvr/DvrPacing.h"

#include <gtest/gtest.h>

namespace orvela {
namespace {

constexpr uint64_t kMs = 10000;  // file time units per millisecond
constexpr uint64_t kBase = 133000000000000000ull;

// The first tick (in 1 ms steps from `start`) at which the frame is shown.
uint32_t ShownAt(DvrPacer& pacer, uint32_t start, uint64_t time, int width)
{
    // Any answer but Wait ends the search, and start itself is tried first.
    for (uint32_t t = start;; ++t)
        if (pacer.Decide(t, time, width) != DvrPace::Wait) return t;
}

// The due ticks are the capture offset less the allowance: 100 - 33 = 67 for the narrow pictures
// and 100 - 66 = 34 for the wide one.
TEST(DvrPacing, FramesDueByCaptureTime)
{
    struct Case {
        const char* what;
        int width;
        uint32_t due100;  // tick after the first at which the 100 ms frame goes
        uint32_t due200;
    } const cases[] = {
        {"176 wide: 33 ms allowance", 176, 67, 167},
        {"160 wide: 33 ms allowance", 160, 67, 167},
        {"320 wide: 66 ms allowance", 320, 34, 134},
    };
    for (const auto& c : cases) {
        DvrPacer pacer;
        const uint32_t t0 = 5000;
        EXPECT_EQ(pacer.Decide(t0, kBase, c.width), DvrPace::ShowFirst) << c.what;
        const uint32_t a = ShownAt(pacer, t0, kBase + 100 * kMs, c.width);
        EXPECT_EQ(a - t0, c.due100) << c.what;
        // The search resumes at the tick of the second frame, but the result is measured from t0
        // because showing a frame does not move the base.
        const uint32_t b = ShownAt(pacer, a, kBase + 200 * kMs, c.width);
        EXPECT_EQ(b - t0, c.due200) << c.what;
    }
}

TEST(DvrPacing, TickWrapDoesNotStall)
{
    DvrPacer pacer;
    // Sixteen ticks before the wrap: t0 + 67 is 51, yet the unsigned difference from t0 is still
    // 67.
    const uint32_t t0 = 0xFFFFFFF0u;
    ASSERT_EQ(pacer.Decide(t0, kBase, 176), DvrPace::ShowFirst);
    EXPECT_EQ(pacer.Decide(t0 + 66, kBase + 100 * kMs, 176), DvrPace::Wait);
    EXPECT_EQ(pacer.Decide(t0 + 67, kBase + 100 * kMs, 176), DvrPace::Show) << "across the wrap";
}

TEST(DvrPacing, ClockSteppingBackRestartsThePacing)
{
    DvrPacer pacer;
    ASSERT_EQ(pacer.Decide(1000, kBase, 176), DvrPace::ShowFirst);
    ASSERT_EQ(pacer.Decide(1100, kBase + 100 * kMs, 176), DvrPace::Show);
    // The DVR's clock goes back 10 s: shown at once, and the next frame is paced from it.
    EXPECT_EQ(pacer.Decide(1200, kBase - 10000 * kMs, 176), DvrPace::ShowFirst);
    // The base is now tick 1200 and this frame was captured 100 ms after it, so it is due at 1267.
    // Only 50 ticks have passed here.
    EXPECT_EQ(pacer.Decide(1250, kBase - 9900 * kMs, 176), DvrPace::Wait);
    EXPECT_EQ(pacer.Decide(1267, kBase - 9900 * kMs, 176), DvrPace::Show);
}

TEST(DvrPacing, ResetAndUnreadableTimes)
{
    DvrPacer pacer;
    plat::SystemTime t{2026, 12, 5, 18, 8, 0, 0, 0};
    ASSERT_EQ(pacer.Decide(10, t, 176), DvrPace::ShowFirst);
    t.wMilliseconds = 500;
    // Due 500 - 33 = 467 ticks after the base at tick 10, so tick 20 is far too early.
    EXPECT_EQ(pacer.Decide(20, t, 176), DvrPace::Wait);
    plat::SystemTime bad = t;
    bad.wMonth = 13;
    EXPECT_EQ(pacer.Decide(20, bad, 176), DvrPace::Show)
        << "a time that cannot be read is shown at once";
    // Had the bad time replaced or cleared the base, this frame would not have to wait.
    EXPECT_EQ(pacer.Decide(20, t, 176), DvrPace::Wait) << "and leaves the base as it was";
    pacer.Reset();
    EXPECT_EQ(pacer.Decide(30, t, 176), DvrPace::ShowFirst) << "a new stream starts a new base";
}

}  // namespace
}  // namespace orvela

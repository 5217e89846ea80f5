// The test media the viewer's tests and the simulators rely on: every picture size the
// servers send codes and decodes at its own size, and the picture's orientation follows
// the bottom-up display (ordinary frames coded upside down, flip-trailer frames upright).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/media/PatternEncoder.h"
#include "tests/video/VideoTestSupport.h"

namespace {

// Mean absolute difference between the decoded luma (packed YUV 4:2:2, memory rows) and
// the painted luma (top-down), reading painted row flipped ? h - 1 - r : r for memory row r.
double LumaDifference(const std::vector<uint8_t>& yuy2, const uint8_t* painted, int w, int h,
                      bool flipped)
{
    long total = 0;
    for (int r = 0; r < h; ++r) {
        const uint8_t* src = painted + static_cast<size_t>(flipped ? h - 1 - r : r) * w;
        for (int c = 0; c < w; ++c)
            total += std::abs(int(yuy2[(static_cast<size_t>(r) * w + c) * 2]) - int(src[c]));
    }
    return static_cast<double>(total) / (static_cast<double>(w) * h);
}

}  // namespace

TEST(TestMedia, EverySizeCodesUprightForTheBottomUpDisplay)
{
    const std::pair<int, int> sizes[] = {{176, 144}, {176, 112}, {160, 120}, {320, 240}, {352, 288},
                                         {360, 288}, {720, 288}, {720, 576}, {640, 240}};
    for (auto [w, h] : sizes) {
        for (bool upright : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) +
                         (upright ? " upright" : ""));
            testmedia::PatternEncoder enc;
            ASSERT_TRUE(enc.Open(w, h));
            videotest::ReferenceDecoder ref;
            std::vector<uint8_t> picture;
            for (int i = 0; i < 2; ++i) {  // a key frame with its VOL, then a predicted one
                testmedia::PatternEncoder::Look look;
                look.label = "CAM 12";
                look.clockMs = 3723456u + static_cast<uint32_t>(i) * 40;
                look.upright = upright;
                std::vector<uint8_t> frame;
                ASSERT_GT(enc.EncodeNext(look, frame), 0);
                EXPECT_EQ(enc.LastWasKey(), i == 0);
                ASSERT_TRUE(ref.Decode(frame, w, h, false, picture,
                                       videotest::ReferenceDecoder::Output::Yuy2));
                // Memory row 0 is the bottom of the shown picture: the painted bottom row
                // for ordinary frames, the painted top row for upright ones.
                const double right = LumaDifference(picture, enc.Picture(), w, h, !upright);
                const double wrong = LumaDifference(picture, enc.Picture(), w, h, upright);
                EXPECT_LT(right, 1.0) << "frame " << i;
                EXPECT_GT(wrong, 2 * right + 1.0) << "frame " << i;
            }
        }
    }
}

/*
 * Checks the arithmetic and drawing behind the live view without a window, session or server. The
 * layout and label tests compare results with fixed tables. The status box test draws the box once
 * through the code under test and once by hand, then compares the two pixel by pixel. Since both
 * drawings take their label text from FormatCameraLabel, only the label table can catch wrong
 * wording.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/CameraStatusBox.h"
#include "app/PaintLiveView.h"
#include "platform/gfx/Gfx.h"
#include "tests/support/LiveViewHarness.h"

namespace orvela {
namespace {

TEST(PaintLiveView, FittedLayout)
{
    // The picture is centred in the height left above the combo: (268 - 20 - 180) / 2 = 34. An odd
    // remainder truncates, so a height of 125 gives 123 / 2 = 61.
    struct Case {
        plat::RECT client;
        int combo, width, height;
        FittedPicture want;
    } const cases[] = {
        {{0, 0, 240, 268}, 20, 176, 144, {10, 34, 220, 180}},
        {{0, 0, 240, 268}, 20, 176, 112, {10, 54, 220, 140}},
        // Dw / W x H truncates: 220 / 176 x 100 = 125.0, 200 / 176 x 144 = 163.6.
        {{0, 0, 240, 268}, 20, 176, 100, {10, 61, 220, 125}},
        {{0, 0, 220, 268}, 20, 176, 144, {10, 42, 200, 163}},
        // Taller than the room: the picture starts above the window, as the arithmetic says.
        {{0, 0, 240, 100}, 20, 176, 144, {10, -50, 220, 180}},
    };
    for (const Case& c : cases) {
        const FittedPicture got = FitPicture(c.client, c.combo, c.width, c.height);
        EXPECT_EQ(got.m_nX, c.want.m_nX);
        EXPECT_EQ(got.m_nY, c.want.m_nY) << c.height;
        EXPECT_EQ(got.m_nWidth, c.want.m_nWidth);
        EXPECT_EQ(got.m_nHeight, c.want.m_nHeight) << c.client.right << " " << c.height;
    }
    EXPECT_EQ(FitPicture({0, 0, 240, 268}, 20, 0, 144).m_nHeight, 0)
        << "no picture size, no division";
}

TEST(CameraStatusBox, Labels)
{
    // Every label is 13 characters: a two-digit camera number, a space, and the state padded to
    // ten.
    struct Case {
        int camera;
        std::uint8_t status;
        const char16_t* want;
    } const cases[] = {
        {1, 0, u"01 Normal    "},    {2, 1, u"02 Inactive  "},  {9, 2, u"09 Lost      "},
        {1, 3, u"01 Recording "},    {16, 2, u"16 Lost      "}, {10, 4, u"10 Unknown   "},
        {16, 255, u"16 Unknown   "},  // states this viewer does not know
    };
    for (const Case& c : cases) {
        char16_t label[kCameraLabelRoom];
        FormatCameraLabel(c.camera, c.status, label);
        EXPECT_EQ(std::u16string(label), c.want);
    }
}

std::vector<std::uint32_t> Drawn(const std::function<void(plat::HDC)>& draw)
{
    return test::DrawnPixels(plat::RGB(255, 255, 255), draw);
}

// The box in a 240 x 268 client area: rows of 26 pixels, the title in the first, then camera
// 2i + 1 from the left edge and camera 2i + 2 from the middle (x 120) of row i + 1.
TEST(CameraStatusBox, TitleAndTwoColumnsOfCameras)
{
    std::array<std::uint8_t, kStatusCameras> status{};
    // Cameras 1 to 4 get states 0 to 3 and the pattern repeats, so each known state is drawn.
    for (size_t i = 0; i < status.size(); ++i) status[i] = static_cast<std::uint8_t>(i % 4);
    const plat::RECT client{0, 0, 240, 268};
    const auto box = Drawn([&](plat::HDC dc) { DrawCameraStatusBox(dc, client, status); });
    const auto expected = Drawn([&](plat::HDC dc) {
        plat::RECT title{0, 0, 240, 26};
        (void)plat::DrawText(dc, u"Camera Status", -1, &title, plat::DT_CENTER | plat::DT_VCENTER);
        for (int camera = 1; camera <= 16; ++camera) {
            const int row = (camera - 1) / 2 + 1;
            // Camera 5 lands in row 3 at x 0, y 78 to 104, and camera 6 beside it at x 120. Both
            // columns extend to the right edge, so a left label is not clipped at the middle.
            plat::RECT r{camera % 2 ? 0 : 120, row * 26, 240, (row + 1) * 26};
            char16_t label[kCameraLabelRoom];
            FormatCameraLabel(camera, status[static_cast<size_t>(camera - 1)], label);
            (void)plat::DrawText(dc, label, -1, &r, plat::DT_LEFT | plat::DT_TOP);
        }
    });
    ASSERT_EQ(box.size(), expected.size());
    int differ = 0;
    for (size_t i = 0; i < box.size(); ++i) differ += box[i] != expected[i];
    EXPECT_EQ(differ, 0);
    // Two blank drawings would also match, so the box must differ from an untouched background.
    EXPECT_NE(box, Drawn([](plat::HDC) {})) << "nothing was drawn";
}

}  // namespace
}  // namespace orvela

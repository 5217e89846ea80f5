#include <gtest/gtest.h>

#include <string>

#include "app/CameraStatusBox.h"
#include "app/PaintLiveView.h"

namespace orvela {
namespace {

TEST(PaintLiveView, FittedLayout)
{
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
    EXPECT_EQ(FitPicture({0, 0, 240, 268}, 20, 0, 144).m_nHeight, 0) << "no picture size, no division";
}

TEST(CameraStatusBox, Labels)
{
    struct Case {
        int camera;
        std::uint8_t status;
        const char16_t* want;
    } const cases[] = {
        {1, 0, u"01 Normal    "},    {2, 1, u"02 Inactive  "}, {9, 2, u"09 Lost      "},
        {1, 3, u"01 Recording "},    {16, 2, u"16 Lost      "},
        {10, 4, u"10 Unknown   "},   {16, 255, u"16 Unknown   "},  // states this viewer does not know
    };
    for (const Case& c : cases) {
        char16_t label[kCameraLabelRoom];
        FormatCameraLabel(c.camera, c.status, label);
        EXPECT_EQ(std::u16string(label), c.want);
    }
}

}  // namespace
}  // namespace orvela

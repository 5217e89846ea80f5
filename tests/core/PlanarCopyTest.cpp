// A copy of a decoded picture shows what the decoder's planes showed, masks and flip included,
// and stays so while the decoder goes on to the next frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/PlanarCopy.h"
#include "video/FramePicture.h"

namespace orvela {
namespace {

std::vector<uint8_t> Image(const PlanarFrame& frame)
{
    const FramePicture p(&frame, RowFixUp::None);
    std::vector<uint8_t> bits(size_t(p.Width()) * size_t(p.Height()) * 3);
    std::vector<uint32_t> scratch(size_t(p.Width()) + 1);
    p.MakeDisplayImage(bits.data(), p.Width() * 3, scratch.data());
    return bits;
}

TEST(PlanarCopy, ShowsThePictureOfThePlanesItWasMadeFrom)
{
    // An odd row count (the last chroma row is shared by one row only), a stride past the
    // width, a mask and a flip; output rows fewer than the coded ones.
    constexpr int kWidth = 10, kStride = 16, kCoded = 9, kRows = 7;
    std::vector<uint8_t> y(size_t(kStride) * 16), u(size_t(kStride / 2) * 8), v(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(20 + i * 7 % 200);
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = uint8_t(60 + i * 5 % 120), v[i] = uint8_t(200 - i % 90);
    const MaskRect masks[] = {{2, 1, 5, 3}};
    PlanarFrame frame;
    frame.m_pY = y.data();
    frame.m_pU = u.data();
    frame.m_pV = v.data();
    frame.m_nStrideY = kStride;
    frame.m_nStrideUV = kStride / 2;
    frame.m_nCodedWidth = kWidth;
    frame.m_nCodedHeight = kCoded;
    frame.m_nWidth = kWidth;
    frame.m_nRows = kRows;
    frame.m_bFlip = true;
    frame.m_pMasks = masks;
    frame.m_nMasks = 1;

    PlanarCopy copy;
    ASSERT_TRUE(copy.CopyFrom(frame));
    const std::vector<uint8_t> shown = Image(frame);
    EXPECT_EQ(Image(copy.Frame()), shown);
    // The decoder writes its next frame: the copy keeps the one it took.
    std::fill(y.begin(), y.end(), uint8_t(99));
    EXPECT_EQ(Image(copy.Frame()), shown);

    // Planes with no picture yet: the size stays, no picture is read.
    PlanarFrame none = frame;
    none.m_pY = none.m_pU = none.m_pV = nullptr;
    ASSERT_TRUE(copy.CopyFrom(none));
    EXPECT_EQ(copy.Frame().m_pY, nullptr);
    EXPECT_EQ(Image(copy.Frame()), std::vector<uint8_t>(shown.size(), 0));
}

}  // namespace
}  // namespace orvela

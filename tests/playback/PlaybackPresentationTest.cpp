// The playback picture on the headless platform: display images of the shown size, frames
// decoded into them with the row fix-ups, the paint on the window, and the failure boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/Gfx.h"
#include "platform/headless/Headless.h"
#include "platform/ui/Ui.h"
#include "playback/PlaybackPresentation.h"
#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/FrameLayout.h"

namespace {

constexpr plat::COLORREF kBackground = plat::RGB(1, 2, 3);

class PlaybackPresentationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::headless::ClearInput();
        plat::headless::SetLoopDeadline(5000);
        static int counter = 0;
        const std::u16string name = u"PlaybackTest" + std::u16string(1, char16_t(u'a' + counter++));
        plat::WNDCLASS wc;
        wc.lpfnWndProc = [](plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
            return plat::DefWindowProc(h, m, w, l);
        };
        wc.hbrBackground = plat::CreateSolidBrush(kBackground);
        wc.lpszClassName = name.c_str();
        ASSERT_NE(plat::RegisterClass(wc), 0);
        m_hWnd = plat::CreateWindowEx(0, name.c_str(), u"Playback", plat::WS_VISIBLE,
                                      plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                                      plat::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hWnd);
        (void)plat::headless::RunUntilIdle(500);  // the first paint erases to the background
    }
    void TearDown() override
    {
        plat::DestroyWindow(m_hWnd);
        (void)plat::headless::RunUntilIdle(500);
        plat::headless::ClearInput();
        EXPECT_FALSE(plat::headless::DeadlineHit());
    }

    // Wraps a raw frame as a server sends it and decodes it into the presentation's image.
    static bool Decode(PlaybackPresentation& p, const videotest::Frame& raw)
    {
        testmedia::Wrap wrap;
        wrap.prefix = testmedia::Prefix::Fifteen;
        std::vector<uint8_t> wire = testmedia::WrapFrame(raw, wrap);
        return p.DecodeFrame(wire.data(), static_cast<uint32_t>(wire.size()));
    }

    plat::HWND m_hWnd;
    int m_Workspace = 0;
};

std::vector<uint8_t> ImageBytes(plat::HBITMAP h)
{
    plat::BITMAP bm;
    if (plat::GetObject(h, &bm) == 0 || bm.bmBits == nullptr) return {};
    const uint8_t* bits = static_cast<const uint8_t*>(bm.bmBits);
    return {bits, bits + static_cast<size_t>(bm.bmWidthBytes) * bm.bmHeight};
}

const uint8_t* Row(const std::vector<uint8_t>& p, int w, int r)
{
    return p.data() + static_cast<size_t>(r) * w * 3;
}

// The picture is converted from the decoder's planes by another converter than xvid's own,
// which rounds otherwise: each channel within this many levels of xvid's.
constexpr int kConversionLevels = 4;

int MaxDifference(const uint8_t* a, const uint8_t* b, size_t n)
{
    int most = 0;
    for (size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// Each recorded size gets an image of its shown height holding the decoded picture, with
// 720-column rows doubled and 176-column odd rows replaced by the even row below them.
TEST_F(PlaybackPresentationTest, DecodedPictureWithRowFixUps)
{
    const struct {
        int w, h, shown;
    } cases[] = {{176, 144, 144}, {720, 288, 576}, {720, 576, 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        PlaybackPresentation p(m_hWnd, &m_Workspace);
        ASSERT_TRUE(p.Open());
        ASSERT_TRUE(p.SetUp(c.w, c.h));
        plat::BITMAP bm;
        ASSERT_NE(plat::GetObject(p.DisplayImage(), &bm), 0);
        EXPECT_EQ(bm.bmWidth, c.w);
        EXPECT_EQ(bm.bmHeight, c.shown);
        EXPECT_EQ(bm.bmWidthBytes, c.w * 3);

        const std::vector<videotest::Frame> clip = videotest::Clip(c.w, c.h, 2);
        ASSERT_EQ(clip.size(), 2u);
        videotest::ReferenceDecoder ref;
        std::vector<uint8_t> decoded;
        for (const videotest::Frame& raw : clip) {
            ASSERT_TRUE(Decode(p, raw));
            ASSERT_TRUE(ref.Decode(raw, c.w, c.h, false, decoded));
        }
        ASSERT_GT(std::count_if(decoded.begin(), decoded.end(), [](uint8_t v) { return v > 40; }),
                  static_cast<long>(decoded.size() / 4))
            << "the reference is a real picture";

        const std::vector<uint8_t> shown = ImageBytes(p.DisplayImage());
        ASSERT_EQ(shown.size(), static_cast<size_t>(c.w) * c.shown * 3);
        const size_t row = static_cast<size_t>(c.w) * 3;
        for (int r = 0; r < c.shown; ++r) {
            int from = r;  // the decoded row this shown row must hold
            if (c.shown == 2 * c.h)
                from = r / 2;
            else if (c.w == 176)
                from = r & ~1;
            ASSERT_LE(MaxDifference(Row(shown, c.w, r), Row(decoded, c.w, from), row),
                      kConversionLevels)
                << "row " << r;
        }
    }
}

// A 360-column recording is set up as 352 columns and shows its first 352 columns; since
// its recorded size never equals the set-up one, each opening sets it up anew.
TEST_F(PlaybackPresentationTest, Recording360WideIsCutTo352)
{
    PlaybackPresentation p(m_hWnd, &m_Workspace);
    ASSERT_TRUE(p.Open());
    ASSERT_TRUE(p.SetUp(320, 240));
    EXPECT_FALSE(p.NeedsSetUp(320, 240));
    EXPECT_TRUE(p.NeedsSetUp(360, 288));
    EXPECT_EQ(PlaybackPresentation::SetUpWidth(360), 352);
    EXPECT_EQ(PlaybackPresentation::SetUpWidth(352), 352);
    EXPECT_EQ(PlaybackPresentation::SetUpWidth(720), 720);

    ASSERT_TRUE(p.SetUp(PlaybackPresentation::SetUpWidth(360), 288));
    EXPECT_TRUE(p.NeedsSetUp(360, 288));
    plat::BITMAP bm;
    ASSERT_NE(plat::GetObject(p.DisplayImage(), &bm), 0);
    EXPECT_EQ(bm.bmWidth, 352);
    EXPECT_EQ(bm.bmHeight, 288);

    const std::vector<videotest::Frame> clip = videotest::Clip(360, 288, 2);
    ASSERT_EQ(clip.size(), 2u);
    videotest::ReferenceDecoder ref;
    std::vector<uint8_t> full;
    for (const videotest::Frame& raw : clip) {
        ASSERT_TRUE(Decode(p, raw));
        ASSERT_TRUE(ref.Decode(raw, 360, 288, false, full));
    }
    const std::vector<uint8_t> shown = ImageBytes(p.DisplayImage());
    ASSERT_EQ(shown.size(), 352u * 288 * 3);
    for (int r = 0; r < 288; ++r)
        ASSERT_LE(MaxDifference(Row(shown, 352, r), Row(full, 360, r), 352 * 3), kConversionLevels)
            << "row " << r;
}

// The decoder writes where the image is now: after the image is re-created for another size,
// the next frame lands in the new bitmap. The old one is freed, so a kept pointer would write
// into freed memory (which the sanitizer build reports) and leave the new image black.
TEST_F(PlaybackPresentationTest, EveryDecodeWritesIntoTheCurrentImage)
{
    const std::vector<videotest::Frame> small = videotest::Clip(176, 144, 1);
    const std::vector<videotest::Frame> large = videotest::Clip(720, 576, 1);
    ASSERT_EQ(small.size(), 1u);
    ASSERT_EQ(large.size(), 1u);
    PlaybackPresentation p(m_hWnd, &m_Workspace);
    ASSERT_TRUE(p.Open());
    ASSERT_TRUE(p.SetUp(176, 144));
    ASSERT_TRUE(Decode(p, small[0]));
    const plat::HBITMAP first = p.DisplayImage();

    ASSERT_TRUE(p.SetUp(720, 576));
    ASSERT_NE(p.DisplayImage(), first);
    const std::vector<uint8_t> fresh = ImageBytes(p.DisplayImage());
    ASSERT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](uint8_t v) { return v == 0; }));
    ASSERT_TRUE(Decode(p, large[0]));

    videotest::ReferenceDecoder ref;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(ref.Decode(large[0], 720, 576, false, decoded));
    const std::vector<uint8_t> shown = ImageBytes(p.DisplayImage());
    ASSERT_EQ(shown.size(), decoded.size());
    EXPECT_LE(MaxDifference(shown.data(), decoded.data(), shown.size()), kConversionLevels);
}

// The paint draws the whole bitmap at the fitted rectangle: 10-pixel margins, aspect kept,
// centred vertically, or from the top when taller than the client area.
TEST_F(PlaybackPresentationTest, PaintPutsThePictureAtTheFittedRectangle)
{
    const std::vector<videotest::Frame> clip = videotest::Clip(176, 144, 1);
    ASSERT_EQ(clip.size(), 1u);
    const struct {
        int clientW, clientH;
        plat::RECT target;  // what the arithmetic gives
    } cases[] = {
        {240, 268, {10, 44, 230, 224}},  // 220 x 180, (268 - 180) / 2 down
        {240, 120, {10, 0, 230, 120}},   // 180 rows do not fit: from the top, cut off
        {20, 268, {0, 0, 0, 0}},         // no width left: nothing drawn
    };
    PlaybackPresentation p(m_hWnd, &m_Workspace);
    ASSERT_TRUE(p.Open());
    ASSERT_TRUE(p.SetUp(176, 144));
    ASSERT_TRUE(Decode(p, clip[0]));
    const std::vector<uint8_t> image = ImageBytes(p.DisplayImage());

    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.clientW) + " x " + std::to_string(c.clientH));
        plat::MoveWindow(m_hWnd, 0, plat::kTitleBarHeight, c.clientW, c.clientH, 1);
        (void)plat::headless::RunUntilIdle(500);
        const plat::HDC dc = plat::GetDC(m_hWnd);
        plat::RECT client;
        plat::GetClientRect(m_hWnd, &client);
        ASSERT_EQ(client, (plat::RECT{0, 0, c.clientW, c.clientH}));
        ASSERT_EQ(plat::GetPixel(dc, 5, 5), kBackground);

        p.Paint();

        const PaintTarget t = PlaybackPaintTarget(c.clientW, c.clientH, 176, 144);
        for (int y = 0; y < c.clientH; ++y) {
            for (int x = 0; x < c.clientW; ++x) {
                const plat::COLORREF got = plat::GetPixel(dc, x, y);
                const bool inside = x >= c.target.left && x < c.target.right && y >= c.target.top &&
                                    y < c.target.bottom;
                if (!inside) {
                    ASSERT_EQ(got, kBackground) << x << "," << y;
                    continue;
                }
                // Nearest neighbour by pixel centres; the top shown row is the last in memory.
                const int sx =
                    static_cast<int>((2LL * (x - t.m_nX) + 1) * 176 / (2LL * t.m_nWidth));
                const int sy =
                    static_cast<int>((2LL * (y - t.m_nY) + 1) * 144 / (2LL * t.m_nHeight));
                const uint8_t* px = &image[(static_cast<size_t>(143 - sy) * 176 + sx) * 3];
                ASSERT_EQ(got, plat::RGB(px[2], px[1], px[0])) << x << "," << y;
            }
        }
        plat::ReleaseDC(m_hWnd, dc);
    }
}

// A bitmap that cannot be made and a decoder that cannot be allocated each show their box
// on the playback window; nothing is decoded or painted until a later set-up succeeds.
TEST_F(PlaybackPresentationTest, FailedSetUpShowsItsMessage)
{
    const std::vector<videotest::Frame> clip = videotest::Clip(176, 144, 1);
    ASSERT_EQ(clip.size(), 1u);
    const struct {
        int w, h;
        bool failDecoder;
        const char16_t* text;
    } cases[] = {
        {8192, 144, false, u"CreateDIBSection Error"},  // beyond any bitmap the platform makes
        {176, 144, true, u"Codec Allocated Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        PlaybackPresentation p(m_hWnd, &m_Workspace);
        p.m_bFailDecoderAllocation = c.failDecoder;
        ASSERT_TRUE(p.Open());
        std::u16string shown;
        plat::headless::Call([&] { shown = plat::headless::MessageBoxText(); });
        plat::headless::Key(plat::VK_RETURN);
        EXPECT_FALSE(p.SetUp(c.w, c.h));
        EXPECT_EQ(shown, c.text);
        EXPECT_FALSE(p.DisplayImage());
        EXPECT_FALSE(Decode(p, clip[0]));
        p.Paint();
        const plat::HDC dc = plat::GetDC(m_hWnd);
        EXPECT_EQ(plat::GetPixel(dc, 120, 134), kBackground);
        plat::ReleaseDC(m_hWnd, dc);

        p.m_bFailDecoderAllocation = false;
        ASSERT_TRUE(p.SetUp(176, 144));
        EXPECT_TRUE(Decode(p, clip[0]));
        EXPECT_TRUE(plat::headless::MessageBoxText().empty());
    }
}

}  // namespace

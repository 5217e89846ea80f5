// The viewer's live road against the simulator, once per framing the simulator offers: the
// display image must hold the camera's test pattern, upright, not merely some bytes.
#include "core/LiveSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "platform/kernel/Text.h"
#include "protocol/videoserver/VsConnect.h"
#include "protocol/videoserver/VsReaders.h"
#include "sim/media/PatternPainter.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

namespace {

constexpr int kWidth = 176;
constexpr int kHeight = 144;

double Luma(const uint8_t* bgr) { return 16.0 + 0.257 * bgr[2] + 0.504 * bgr[1] + 0.098 * bgr[0]; }

// Mean luma difference between the display image (bottom-up, odd memory rows copied from
// the even ones) and the pattern, over the rows [top, bottom) and columns [left, right) of
// the picture as shown. upsideDown reads the image as if it were stored top-down.
double Distance(const uint8_t* bits, const uint8_t* pattern, int top, int bottom, int left,
                int right, bool upsideDown)
{
    double sum = 0;
    int n = 0;
    for (int y = top; y < bottom; ++y) {
        const int memRow = upsideDown ? y : kHeight - 1 - y;
        // The row shown here came from the memory row below it when this one is odd.
        const int codedRow = kHeight - 1 - (memRow & ~1);
        const uint8_t* row = bits + static_cast<size_t>(memRow) * kWidth * 3;
        for (int x = left; x < right; ++x) {
            sum +=
                std::fabs(Luma(row + 3 * x) - pattern[static_cast<size_t>(codedRow) * kWidth + x]);
            ++n;
        }
    }
    return sum / n;
}

TEST(LiveFraming, EveryFramingShowsTheUprightPattern)
{
    const struct {
        sim::VsFraming framing;
        const char* name;
    } cases[] = {
        {sim::VsFraming::Ten, "ten"},   {sim::VsFraming::Fifteen, "fifteen"},
        {sim::VsFraming::Five, "five"}, {sim::VsFraming::TenAuth, "auth"},
        {sim::VsFraming::Flip, "flip"}, {sim::VsFraming::FlipChain, "chain"},
        {sim::VsFraming::Zero, "zero"}, {sim::VsFraming::Sum, "sum"},
    };
    const std::string label = "Camera 1";
    testmedia::PatternPainter painter;
    ASSERT_TRUE(painter.SetSize(kWidth, kHeight));
    painter.Paint(0, label, 0);
    const uint8_t* pattern = painter.Planes();
    // Label box: rows 1 .. 8 from the top, as wide as the text; bars: a band of rows below it,
    // clear of the moving square.
    const int labelRight = 2 + static_cast<int>(label.size()) * 4 + 1;

    // One session reconnects to a simulator of each framing, as the live view stops its
    // channels only once; each connection's first frame sets up a fresh decoder and image.
    struct PaintCount final : orvela::LiveSink {
        void PostLive(uint32_t) override {}
        void ClearCameras() override {}
        void AddCamera(const char16_t*) override {}
        void SelectCameraEntry(int) override {}
        int PaintLiveView(orvela::LiveSession&) override
        {
            ++paints;
            return 1;
        }
        std::atomic<int> paints{0};
    } sink;
    std::atomic<int>& paints = sink.paints;
    auto s = std::make_unique<orvela::LiveSession>(&sink);
    plat::CopyText(s->m_szHost, u"127.0.0.1");
    plat::CopyText(s->m_szUser, u"Guest");
    plat::CopyText(s->m_szPassword, u"");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VsSimConfig cfg;
        cfg.m_Framing = c.framing;
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        const std::string szPort = std::to_string(port);
        plat::CopyText(s->m_szPort, std::u16string(szPort.begin(), szPort.end()));
        paints = 0;
        ASSERT_TRUE(orvela::ConnectVideoServer(*s));
        for (int i = 0; i < 250 && paints < 3; ++i) orvela::test::Pause(20);
        ASSERT_GE(paints.load(), 3);

        {
            plat::MutexLock lock(s->m_hPaintMutex);
            s->UpdateDisplayImage();
            const orvela::DisplayImage& image = s->m_DisplayImage;
            ASSERT_TRUE(image.IsValid());
            ASSERT_EQ(image.m_nWidth, kWidth);
            ASSERT_EQ(image.m_nHeight, kHeight);
            const uint8_t* bits = image.m_pBits.get();
            const double labelDist = Distance(bits, pattern, 1, 9, 1, labelRight, false);
            const double flippedDist = Distance(bits, pattern, 1, 9, 1, labelRight, true);
            const double barsDist = Distance(bits, pattern, 12, 50, 0, kWidth, false);
            EXPECT_LT(labelDist, 8) << "the camera's name at the top left";
            EXPECT_LT(labelDist * 4, flippedDist) << "upright, not upside down";
            EXPECT_LT(barsDist, 5) << "the colour bars";
        }
        orvela::StopVsChannels(*s);
        server.Stop();
    }
    EXPECT_EQ(s->StopLiveView(), 1);
}

}  // namespace

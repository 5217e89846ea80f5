// The Live View window against the DVR simulator on the headless GUI: a whole visit, and the
// login failures with their boxes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "protocol/dvr/DvrWire.h"
#include "sim/dvr/DvrSim.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/LiveViewHarness.h"

namespace orvela::test {
namespace {

// The simulator writes its channel, camera name and quality into each picture.
const std::vector<std::string> kLabels = {"CH0 LOBBY Q75", "CH2 GATE Q75", "CH5 YARD Q75",
                                          "CH5 YARD Q50"};

sim::DvrSimConfig Dvr()
{
    sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
    cfg.m_nFramesPerSecond = 20;
    return cfg;
}

RgbPicture Picture(LiveSession* s)
{
    ScreenAndPicture c;
    return CaptureScreenAndPicture(s, c) ? c.m_Picture : RgbPicture{};
}

int Commands(const sim::DvrSim& dvr, int code)
{
    int n = 0;
    for (const auto& c : dvr.Commands()) n += c.m_nCode == uint32_t(code);
    return n;
}

uint32_t LastSelected(const sim::DvrSim& dvr)
{
    uint32_t channel = 0xFFFFFFFFu;
    for (const auto& c : dvr.Commands())
        if (c.m_nCode == uint32_t(kDvrSelectCamera) && c.m_Data.size() >= 4)
            channel = uint32_t(c.m_Data[0]) | uint32_t(c.m_Data[1]) << 8;
    return channel;
}

TEST(DvrLiveView, VisitShowsSwitchesRotatesShowsStatusAndStops)
{
    LiveViewHarness h;
    sim::DvrSim dvr(Dvr());
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    h.WriteLiveSettings(port, u"admin", u"secret");

    ASSERT_TRUE(h.Run([&] {
        const int threadsBefore = ThreadCount();
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(5));
        {
            const RgbPicture p = Picture(s);
            ASSERT_EQ(p.m_nWidth, 176);
            ASSERT_EQ(p.m_nHeight, 144);
            EXPECT_EQ(NearestLabel(p, kLabels, false), 0);
        }
        int entries = 0;
        ASSERT_TRUE(OnUi([&] {
            entries = int(plat::SendMessage(g_LiveWindow.m_hCameraCombo, plat::CB_GETCOUNT, 0, 0));
        }));
        EXPECT_EQ(entries, 3);
        EXPECT_TRUE(WaitUntil([&] { return dvr.Count(sim::DvrSimEvent::SideLogin) == 1; }, 3000))
            << "the side channel logged in";

        // Over the gap: the third entry of channels 0, 2, 5 is channel 5.
        for (int step = 0; step < 2; ++step) plat::headless::ChooseMenuItem(IDM_LIVE_NEXT_CAM);
        ASSERT_TRUE(WaitUntil([&] { return LastSelected(dvr) == 5; }, 5000));
        EXPECT_EQ(s->m_nSelCamera, 2);
        ASSERT_TRUE(WaitForFrames(5));
        EXPECT_EQ(NearestLabel(Picture(s), kLabels, false), 2);

        // "Rotate": the picture turns to 144 x 176.
        plat::headless::ChooseMenuItem(IDM_LIVE_ROTATE);
        ASSERT_TRUE(WaitUntil([&] { return Picture(s).m_nWidth == 144; }, 5000));
        ASSERT_TRUE(WaitForFrames(5));
        {
            const RgbPicture p = Picture(s);
            EXPECT_EQ(p.m_nWidth, 144);
            EXPECT_EQ(p.m_nHeight, 176);
        }
        plat::headless::ChooseMenuItem(IDM_LIVE_ROTATE);
        ASSERT_TRUE(WaitUntil([&] { return Picture(s).m_nWidth == 176; }, 5000));

        // Quality through the mailbox changes the picture the DVR sends.
        plat::headless::ChooseMenuItem(IDM_LIVE_MID_QUALITY);
        ASSERT_TRUE(WaitUntil([&] { return Commands(dvr, kDvrQuality) == 1; }, 5000));
        ASSERT_TRUE(WaitForFrames(5));
        EXPECT_EQ(NearestLabel(Picture(s), kLabels, false), 3);

        // "Snapshot": the next paced picture is saved; the file decodes to that camera's picture.
        plat::headless::ChooseMenuItem(IDM_LIVE_SNAPSHOT);
        std::u16string path;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return OnUi([&] { path = plat::TextView(s->m_szSnapshotPath); }) && !path.empty();
            },
            5000));
        ASSERT_EQ(path.rfind(u"\\", 0), 0u) << "a saved file, not a failure text";
        std::ifstream file(plat::HostPath(path), std::ios::binary);
        const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
        ASSERT_GT(jpeg.size(), 623u);
        const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
        ASSERT_EQ(decoded.width, 176);
        ASSERT_EQ(decoded.height, 144);
        EXPECT_EQ(
            NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb}, kLabels, false),
            3);

        // "Server Info": the status box, asked for again every second; then the picture.
        const int statusBefore = Commands(dvr, kDvrCameraStatus);
        plat::headless::ChooseMenuItem(IDM_LIVE_SERVER_INFO);
        ASSERT_TRUE(
            WaitUntil([&] { return Commands(dvr, kDvrCameraStatus) >= statusBefore + 3; }, 6000));
        EXPECT_EQ(s->m_nViewMode, 2);
        plat::headless::ChooseMenuItem(IDM_LIVE_SERVER_INFO);
        ASSERT_TRUE(WaitUntil([&] { return s->m_nViewMode == 0; }, 3000));
        ASSERT_TRUE(WaitForFrames(5));

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 5000))
            << ThreadCount() << " threads, " << threadsBefore << " before";
        EXPECT_EQ(plat::headless::MessageBoxText(), u"");
    }));
}

TEST(DvrLiveView, LoginFailuresShowTheirBoxAndClose)
{
    struct Case {
        const char* name;
        std::u16string password;
        void (*fault)(sim::DvrSimFaults&);
        std::u16string message;
    };
    const Case cases[] = {
        {"wrong password", u"wrong", [](sim::DvrSimFaults&) {},
         u"Name Or Password Error, Re-Connect Again"},
        {"nine modules", u"secret", [](sim::DvrSimFaults& f) { f.m_nIoModuleCount = 9; },
         u"Disconnect"},
        {"key reply dropped", u"secret", [](sim::DvrSimFaults& f) { f.m_nDropAtCommand = 13; },
         u"Get Key Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveViewHarness h;
        sim::DvrSimConfig cfg = Dvr();
        c.fault(cfg.m_Faults);
        sim::DvrSim dvr(cfg);
        const int port = dvr.Start();
        ASSERT_GT(port, 0);
        h.WriteLiveSettings(port, u"admin", c.password);
        ASSERT_TRUE(h.Run([&] {
            const int threadsBefore = ThreadCount();
            plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
            plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
            ASSERT_TRUE(WaitUntil([] { return !plat::headless::MessageBoxText().empty(); }, 10000));
            EXPECT_EQ(plat::headless::MessageBoxText(), c.message);
            plat::headless::Key(plat::VK_RETURN);
            EXPECT_TRUE(WaitForMainWindow(h.MainWindow()));
            EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 5000));
        }));
    }
}

}  // namespace
}  // namespace orvela::test

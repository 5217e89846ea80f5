// The Live View window against the DVR simulator on the headless GUI: a whole visit, and the
// login failures with their boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/DvrLiveView.h"
#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/PaintLiveView.h"
#include "app/Resources.h"
#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveSession.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"
#include "protocol/dvr/DvrWire.h"
#include "sim/dvr/DvrSim.h"
#include "sim/media/PatternPainter.h"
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

// The recording mark as the session loaded it: upright 40 x 16 or rotated 16 x 40, rows
// bottom-up as in its file, the first row lowest.
struct Mark {
    const uint8_t* bits;
    int firstRow, firstColumn, width, height;  // memory rows of the bottom-up picture
    [[nodiscard]] uint32_t At(int storedRow, int column) const
    {
        const uint8_t* p = bits + (size_t(storedRow) * size_t(width) + size_t(column)) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

Mark MarkOf(const LiveSession* s, bool rotated, int pictureWidth, int pictureHeight)
{
    if (rotated) return {s->m_pRecMarkRBits, pictureHeight - 41, pictureWidth - 16, 16, 40};
    return {s->m_pRecMarkBits, pictureHeight - 17, 0, 40, 16};
}

// What a recording mark shows: in the display image's memory rows, and on the screen where
// the fitted picture's pixel centres fall on it. Read together under PaintMutex.
struct MarkSeen {
    int width = 0, height = 0;
    int memoryMismatches = 0;  // mark pixels not in the display image's memory rows
    int screenPixels = 0;      // screen pixels showing a mark pixel
    int screenMismatches = 0;
    int redOnScreen = 0;              // where the mark is red, screen pixels of its very red
    int screenPictureMismatches = 0;  // screen pixels not showing the display image
};

MarkSeen SeeMark(LiveSession* s, bool rotated)
{
    MarkSeen seen;
    plat::RECT client{}, combo{};
    if (!OnUi([&] {
            (void)plat::GetClientRect(g_LiveWindow.m_hWnd, &client);
            (void)plat::GetClientRect(g_LiveWindow.m_hCameraCombo, &combo);
        }))
        return seen;
    plat::NamedMutex& paint = s->m_hPaintMutex;
    plat::MutexLock lock(paint);
    std::vector<std::uint32_t> screen;
    plat::ComposeScreen(screen);
    s->UpdateDisplayImage();
    const DisplayImage& image = s->m_DisplayImage;
    if (!image.IsValid()) return seen;
    const int w = seen.width = image.m_nWidth;
    const int h = seen.height = image.m_nHeight;
    const Mark mark = MarkOf(s, rotated, w, h);
    auto pixel = [&](int memoryRow, int x) {
        const uint8_t* p =
            image.m_pBits.get() + size_t(memoryRow) * image.m_nStride + size_t(x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    for (int r = 0; r < mark.height; ++r)
        for (int x = 0; x < mark.width; ++x)
            seen.memoryMismatches +=
                pixel(mark.firstRow + r, mark.firstColumn + x) != mark.At(r, x);

    // The stretch copy by pixel centres onto the fitted rectangle, clipped to the view
    // above the camera box.
    const FittedPicture fit = FitPicture(client, combo.bottom, w, h);
    for (int dy = 0; dy < fit.m_nHeight; ++dy) {
        const int y = fit.m_nY + dy;
        if (y < 0 || y >= client.bottom - combo.bottom) continue;
        const int memoryRow = h - 1 - int((2LL * dy + 1) * h / (2LL * fit.m_nHeight));
        for (int dx = 0; dx < fit.m_nWidth; ++dx) {
            const int sx = int((2LL * dx + 1) * w / (2LL * fit.m_nWidth));
            const uint32_t got =
                screen[size_t(kClientTop + y) * plat::kScreenWidth + size_t(fit.m_nX + dx)];
            seen.screenPictureMismatches += got != pixel(memoryRow, sx);
            const int r = memoryRow - mark.firstRow;
            const int x = sx - mark.firstColumn;
            if (r < 0 || r >= mark.height || x < 0 || x >= mark.width) continue;
            ++seen.screenPixels;
            seen.screenMismatches += got != mark.At(r, x);
            if (mark.At(r, x) == 0xFF0000u) seen.redOnScreen += got == 0xFF0000u;
        }
    }
    return seen;
}

int RedPixels(const Mark& m)
{
    int n = 0;
    for (int r = 0; r < m.height; ++r)
        for (int x = 0; x < m.width; ++x) n += m.At(r, x) == 0xFF0000u;
    return n;
}

// The mean absolute difference of a snapshot's mark area from the mark, in the file's own
// luma (kept at full resolution, where red on black loses much of its colour to the halved
// chroma).
double SnapshotMarkDistance(const DecodedJpeg& d, const Mark& m)
{
    long sum = 0;
    for (int r = 0; r < m.height; ++r)
        for (int x = 0; x < m.width; ++x) {
            const int row = d.height - 1 - (m.firstRow + r);  // the file is top-down
            const uint8_t* p =
                &d.rgb[(size_t(row) * size_t(d.width) + size_t(m.firstColumn + x)) * 3];
            const uint32_t want = m.At(r, x);
            const int luma =
                int(77 * (want >> 16) + 150 * (want >> 8 & 0xFF) + 29 * (want & 0xFF) + 128) >> 8;
            sum += std::abs(int(p[0]) - luma);
        }
    return double(sum) / (m.width * m.height);
}

// How near a picture comes to the simulator's frames of one stream (luma PSNR in dB, the best
// over the stream's first minute): a frame decoded from the wrong reference is far from all.
double SimFramePsnr(const RgbPicture& p, const std::string& label, int framesPerSecond)
{
    testmedia::PatternPainter painter;
    if (p.m_Rgb.empty() || !painter.SetSize(p.m_nWidth, p.m_nHeight)) return 0;
    const size_t pixels = size_t(p.m_nWidth) * size_t(p.m_nHeight);
    double best = 0;
    for (uint32_t n = 0; n < uint32_t(60 * framesPerSecond); ++n) {
        painter.Paint(n, label, n * 1000u / uint32_t(framesPerSecond));
        double squares = 0;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* q = &p.m_Rgb[3 * i];
            const double d =
                16.0 + 0.257 * q[0] + 0.504 * q[1] + 0.098 * q[2] - painter.Planes()[i];
            squares += d * d;
        }
        const double mse = squares / double(pixels);
        best = std::max(best, mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse));
    }
    return best;
}

// The snapshot file of the path now in the session, decoded; empty when there is none.
DecodedJpeg SnapshotFile(LiveSession* s, bool bYCbCr)
{
    std::u16string path;
    if (!OnUi([&] { path = plat::TextView(s->m_szSnapshotPath); }) || path.rfind(u"\\", 0) != 0)
        return {};
    std::ifstream file(plat::HostPath(path), std::ios::binary);
    const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
    return DecodeWithLibjpeg(jpeg.data(), jpeg.size(), bYCbCr);
}

// Takes a snapshot and decodes its file to Y, Cb, Cr; the picture is empty when none was saved.
DecodedJpeg Snapshot(LiveSession* s)
{
    (void)OnUi([&] { s->m_szSnapshotPath[0] = 0; });
    plat::headless::ChooseMenuItem(IDM_LIVE_SNAPSHOT);
    std::u16string path;
    if (!WaitUntil(
            [&] {
                return OnUi([&] { path = plat::TextView(s->m_szSnapshotPath); }) && !path.empty();
            },
            5000))
        return {};
    return SnapshotFile(s, true);
}

TEST(DvrLiveView, VisitShowsSwitchesRotatesShowsStatusAndStops)
{
    LiveViewHarness h;
    sim::DvrSim dvr(Dvr());
    ASSERT_TRUE(h.PointAt(dvr.Start()));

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

// Recording state 3 lays the mark over the picture's rows: the screen shows it where the
// display image holds it (memory rows 127 to 142 of 176 x 144, the rotated mark in the
// top-right corner), scaled with the picture. The snapshot is the decoded picture: no mark.
TEST(DvrLiveView, RecordingMarkShowsOnScreenButNotInTheSnapshot)
{
    LiveViewHarness h;
    sim::DvrSim dvr(Dvr());
    ASSERT_TRUE(h.PointAt(dvr.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(5));
        ASSERT_GT(RedPixels(MarkOf(s, false, 176, 144)), 100) << "Rec.bmp loaded";
        ASSERT_GT(RedPixels(MarkOf(s, true, 144, 176)), 100) << "RecR.bmp loaded";

        // Each step: the menu item, the recording state it leads to, whether rotated.
        const struct {
            const char* why;
            plat::UINT item;
            int state;
            bool rotated;
        } steps[] = {
            {"not recording", 0, 0, false},
            {"recording", IDM_LIVE_RECORD_START, 3, false},
            {"recording, rotated", IDM_LIVE_ROTATE, 3, true},
            {"stopped, rotated", IDM_LIVE_RECORD_STOP, 0, true},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.why);
            if (step.item != 0) plat::headless::ChooseMenuItem(step.item);
            const int width = step.rotated ? 144 : 176;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    return s->m_nFrameRecordState == step.state && Picture(s).m_nWidth == width;
                },
                5000));
            ASSERT_TRUE(WaitForFrames(3));
            const MarkSeen seen = SeeMark(s, step.rotated);
            ASSERT_EQ(seen.width, width);
            EXPECT_EQ(seen.screenPictureMismatches, 0) << "the screen shows the display image";
            const Mark mark = MarkOf(s, step.rotated, seen.width, seen.height);
            // Scaled up, though the rotated picture's top rows are cut off by the view.
            EXPECT_GT(seen.screenPixels, mark.width * mark.height);
            if (step.state == 3) {
                EXPECT_EQ(seen.memoryMismatches, 0);
                EXPECT_EQ(seen.screenMismatches, 0);
            } else {
                EXPECT_GT(seen.memoryMismatches, mark.width * mark.height / 4);
                EXPECT_EQ(seen.redOnScreen, 0);
            }

            const DecodedJpeg shot = Snapshot(s);
            ASSERT_EQ(shot.width, seen.width);
            ASSERT_EQ(shot.height, seen.height);
            EXPECT_GT(SnapshotMarkDistance(shot, mark), 10.0) << "the snapshot holds no mark";
        }

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
        EXPECT_EQ(plat::headless::MessageBoxText(), u"");
    }));
}

// A painter that keeps PaintMutex only holds back the copy to the screen: every due frame is
// still decoded (each is the reference of the next, so the pictures after the wait are whole
// before the next key frame) and a snapshot is served meanwhile.
TEST(DvrLiveView, ABusyPainterHoldsBackOnlyTheShownCopy)
{
    LiveViewHarness h;
    const sim::DvrSimConfig cfg = Dvr();
    sim::DvrSim dvr(cfg);
    ASSERT_TRUE(h.PointAt(dvr.Start()));

    ASSERT_TRUE(h.Run([&] {
        ASSERT_TRUE(OpenLiveView());
        LiveSession* s = CurrentSession();
        ASSERT_TRUE(InstallFrameHook(s));
        ASSERT_TRUE(WaitForFrames(5));
        // A whole picture lies near one of the frames; one decoded from a wrong reference
        // lies below 30 dB.
        ASSERT_GT(SimFramePsnr(Picture(s), kLabels[0], cfg.m_nFramesPerSecond), 40.0);

        bool served = false;
        {
            plat::NamedMutex& paint = s->m_hPaintMutex;
            plat::MutexLock lock(paint);
            const int sent = dvr.Count(sim::DvrSimEvent::Frame);
            s->m_bSnapshotRequest = 1;
            served = WaitUntil([&] { return s->m_bSnapshotRequest == 0; }, 5000);
            // Past a key frame's successors: one in ten frames is a key frame.
            EXPECT_TRUE(
                WaitUntil([&] { return dvr.Count(sim::DvrSimEvent::Frame) >= sent + 6; }, 5000));
        }
        ASSERT_TRUE(served) << "no snapshot while the painter held the lock";
        const DecodedJpeg shot = SnapshotFile(s, false);
        ASSERT_EQ(shot.width, 176);
        EXPECT_GT(SimFramePsnr(RgbPicture{shot.width, shot.height, shot.rgb}, kLabels[0],
                               cfg.m_nFramesPerSecond),
                  35.0)
            << "the decoded picture, in a file at quality 100";

        ASSERT_TRUE(WaitForFrames(1));
        EXPECT_GT(SimFramePsnr(Picture(s), kLabels[0], cfg.m_nFramesPerSecond), 40.0)
            << "the first pictures after the wait decode from every frame before them";

        plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
        ASSERT_TRUE(WaitForMainWindow(h.MainWindow()));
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

// A view whose start gave 0 ends itself unless the worker's error (a box, then the close) is
// on its way: with no DVR road or no worker it closes at once, after a refused login it
// leaves the close to the error, which the worker has posted by then.
TEST(DvrLiveView, AViewThatDidNotStartEndsUnlessItsWorkerReported)
{
    {
        LiveSession s;
        EXPECT_TRUE(DvrViewEndsWithoutError(s)) << "no DVR road";
        s.m_pDvr.reset(new LiveDvr(s));
        EXPECT_TRUE(DvrViewEndsWithoutError(s)) << "no worker";
    }

    sim::DvrSim dvr(Dvr());
    const int port = dvr.Start();
    ASSERT_GT(port, 0);
    LiveSession s;
    (void)plat::CopyText(s.m_szHost, u"127.0.0.1");
    (void)plat::CopyText(s.m_szPort, plat::FromUtf8(std::to_string(port)));
    (void)plat::CopyText(s.m_szUser, u"admin");
    (void)plat::CopyText(s.m_szPassword, u"wrong");
    ASSERT_EQ(ConnectLive(s), LiveConnectOutcome::Dvr);
    ASSERT_FALSE(StartDvrWorker(s));
    EXPECT_FALSE(DvrViewEndsWithoutError(s)) << "the refused login's error ends the view";
    EXPECT_EQ(s.StopLiveView(), 1);
}

}  // namespace
}  // namespace orvela::test

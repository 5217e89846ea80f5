// The live picture on the screen against the road it is held to (xvid's own 24-bit
// conversion into the display image, line doubling in place, the pixel-exact stretch copy of
// the bitmap), within conversion rounding; and the snapshot against what the window shows.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/LiveWindowSink.h"
#include "app/PaintLiveView.h"
#include "core/LiveSession.h"
#include "image/JpegEncoder.h"
#include "platform/gfx/Gfx.h"
#include "platform/headless/Headless.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/ui/Ui.h"
#include "protocol/videoserver/VsReaders.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/PatternEncoder.h"
#include "video/VideoDecoder.h"

namespace orvela {
namespace {

// xvid's converter and libyuv's round differently.
constexpr int kConversionLevels = 4;

// Registers a fresh window class and opens a visible window of it, then lets the queued messages
// run so that the window has settled before a test draws on it. The caller owns the window and
// destroys it. Windows made here share their size arguments, which is what lets Compare walk two
// of them with one set of coordinates.
plat::HWND MakeWindow()
{
    // Grows with each call, so class names run "LiveScreena", "LiveScreenb" and so on. A class
    // name can be registered once only, and the tests open two windows each, so a fixed name would
    // fail at the second call.
    static int s_Classes = 0;
    const std::u16string name = u"LiveScreen" + std::u16string(1, char16_t(u'a' + s_Classes++));
    plat::WNDCLASS wc;
    wc.lpfnWndProc = [](plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
        return plat::DefWindowProc(h, m, w, l);
    };
    wc.hbrBackground = plat::GetStockObject(plat::WHITE_BRUSH);
    wc.lpszClassName = name.c_str();
    EXPECT_NE(plat::RegisterClass(wc), 0);
    const plat::HWND h = plat::CreateWindowEx(
        0, name.c_str(), u"Live", plat::WS_VISIBLE, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
        plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    (void)plat::headless::RunUntilIdle(500);
    return h;
}

// The old road, painting into its own window: the display image written by xvid's
// conversion, odd rows replaced, the bitmap stretched to the fitted rectangle.
class OldRoad {
public:
    // The headers are filled before Begin takes them. CreateDIBSection hands back m_pBits, the
    // bitmap's own pixel memory, so what Show decodes there is in the bitmap without a further
    // copy, ready for StretchBlt from m_hMemDC.
    OldRoad(plat::HWND hWnd, int width, int height)
        : m_hWnd(hWnd), m_nWidth(width), m_nHeight(height)
    {
        FillInputHeader(m_In, width, height);
        FillOutputHeader(m_Out, width, height);
        m_Decoder.Begin(m_In, m_Out);
        plat::BitmapInfo info;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        m_hBitmap = plat::CreateDIBSection(nullptr, info, &m_pBits);
        m_hMemDC = plat::CreateCompatibleDC(nullptr);
        (void)plat::SelectObject(m_hMemDC, m_hBitmap);
    }
    // The DC goes first: a bitmap cannot be deleted while it is still selected into a DC.
    ~OldRoad()
    {
        plat::DeleteDC(m_hMemDC);
        plat::DeleteObject(m_hBitmap);
    }
    void Show(const std::vector<uint8_t>& wire)
    {
        // Decoding works on a copy, because the request takes a writable pointer and the caller
        // hands the same frame to the other road as well.
        m_Input = wire;
        // Compressed frames differ in length, so the input header is brought up to date for each
        // one before it is decoded.
        m_In.biSizeImage = static_cast<uint32_t>(m_Input.size());
        DecodeRequest r{0, &m_In, m_Input.data(), &m_Out, static_cast<uint8_t*>(m_pBits), 0};
        (void)m_Decoder.Decode(r);
        // Works in place on the decoded rows, so it has to come after Decode and before the bitmap
        // is stretched to the window.
        DoubleLines(static_cast<uint8_t*>(m_pBits), m_nWidth, m_nHeight);
        plat::RECT client;
        (void)plat::GetClientRect(m_hWnd, &client);
        const FittedPicture fit = FitPicture(client, 0, m_nWidth, m_nHeight);
        const plat::HDC dc = plat::GetDC(m_hWnd);
        // The margins as the live view paints them.
        (void)plat::FillRect(dc, &client, plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME));
        (void)plat::StretchBlt(dc, fit.m_nX, fit.m_nY, fit.m_nWidth, fit.m_nHeight, m_hMemDC, 0, 0,
                               m_nWidth, m_nHeight, plat::SRCCOPY);
        plat::ReleaseDC(m_hWnd, dc);
    }

private:
    plat::HWND m_hWnd;
    int m_nWidth;
    int m_nHeight;
    FormatHeader m_In;
    FormatHeader m_Out;
    // Declared ahead of m_Decoder, which keeps its address from construction on: members are
    // destroyed in reverse order, so the workspace outlives the decoder.
    int m_Workspace = 0;
    VideoDecoder m_Decoder{&m_Workspace};
    std::vector<uint8_t> m_Input;
    void* m_pBits = nullptr;
    plat::HBITMAP m_hBitmap;
    plat::HDC m_hMemDC;
};

// The outcome of Compare. A small "most" proves nothing alone, since two blank windows agree
// perfectly; "lit" shows that there was a picture to compare.
struct Comparison {
    int most = 0;  // largest channel difference
    long lit = 0;  // pixels of the new window that are neither black nor the background
};

// Reads both windows back pixel by pixel over the client area of the first, margins included, so a
// wrongly painted margin counts as much as a wrong picture.
Comparison Compare(plat::HWND ours, plat::HWND old)
{
    Comparison c;
    const plat::HDC a = plat::GetDC(ours);
    const plat::HDC b = plat::GetDC(old);
    plat::RECT client;
    (void)plat::GetClientRect(ours, &client);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const plat::COLORREF p = plat::GetPixel(a, x, y);
            const plat::COLORREF q = plat::GetPixel(b, x, y);
            // A COLORREF holds red in its low byte, then green, then blue, hence the shifts 0, 8
            // and 16. For 0x102030 against 0x122033 the differences are 3, 0 and 2, so "most"
            // becomes at least 3; the channels are not added up.
            for (int shift = 0; shift <= 16; shift += 8)
                c.most =
                    std::max(c.most, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            c.lit += p != 0 && p != plat::RGB(255, 255, 255);
        }
    plat::ReleaseDC(ours, a);
    plat::ReleaseDC(old, b);
    return c;
}

// The session painting into a window of its own, as the live view sets it up.
struct Session {
    explicit Session(plat::HWND hWnd)
    {
        window.m_hWnd = hWnd;
        window.m_hMemDC = plat::CreateCompatibleDC(nullptr);
    }
    // The body of the destructor runs before any member is destroyed, so the sink is released
    // while the session that points to it still exists.
    ~Session() { window.Release(); }
    void Show(const std::vector<uint8_t>& wire)
    {
        std::vector<uint8_t> input = wire;
        s.ShowLiveFrame(input.data(), static_cast<uint32_t>(input.size()));
    }
    // Has to stay ahead of the session, which is built with its address and must be destroyed
    // before it.
    LiveWindowSink window;
    LiveSession s{&window};
};

// Encodes a clip of four frames and wraps each one as the given prefix and trailer ask, in stream
// order. A failed encode is reported with EXPECT, because ASSERT cannot be used in a function that
// returns a value; callers that index the result check its size themselves.
std::vector<std::vector<uint8_t>> Frames(int codedWidth, int codedHeight, bool upright,
                                         const testmedia::Wrap& wrap)
{
    testmedia::PatternEncoder::Look look;
    look.label = "CAM 1";
    look.upright = upright;
    std::vector<std::vector<uint8_t>> raw;
    EXPECT_TRUE(testmedia::EncodeClip(codedWidth, codedHeight, 4, look, raw));
    std::vector<std::vector<uint8_t>> wire;
    for (const auto& f : raw) wire.push_back(testmedia::WrapFrame(f, wrap));
    return wire;
}

TEST(LiveScreen, ScreenAfterALiveFrameIsWithinRoundingOfTheOldRoad)
{
    const plat::HWND oursWindow = MakeWindow();
    const plat::HWND oldWindow = MakeWindow();
    Session session(oursWindow);

    testmedia::Wrap masked;
    masked.prefix = testmedia::Prefix::Fifteen;
    masked.textTrailer = true;
    // The 190 in the second mask lies beyond the 176 columns of the picture, so this case covers
    // the clipping of a mask at the edge.
    masked.textMasks = {{8, 8, 40, 24}, {150, 101, 190, 143}};
    testmedia::Wrap ten;
    ten.prefix = testmedia::Prefix::Ten;
    testmedia::Wrap flipped;
    flipped.flipTrailer = true;
    flipped.flipMasks = {{20, 30, 60, 71}};
    const struct {
        const char* why;
        // The first pair sets up both roads, the second goes to the encoder. With 208 x 160 coded
        // for 176 x 144, 32 columns and 16 rows are dropped; with 160 x 128, 16 columns and 16
        // rows stay without picture data.
        int width, height;            // set up
        int codedWidth, codedHeight;  // in the stream
        bool upright;
        testmedia::Wrap wrap;
    } cases[] = {
        {"masks of a text trailer, one reaching past the picture", 176, 144, 176, 144, false,
         masked},
        {"176 x 112", 176, 112, 176, 112, false, ten},
        {"flip trailer with a mask", 176, 144, 176, 144, true, flipped},
        {"a larger coded picture is cut to its first columns and rows", 176, 144, 208, 160, false,
         ten},
        {"a smaller coded picture leaves the rest black", 176, 144, 160, 128, false, ten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // One session is set up again for each case, so this also covers changing the picture size
        // on a live session, while the old road starts anew each time.
        ASSERT_EQ(session.s.SetupLivePicture(c.width, c.height), 0);
        OldRoad old(oldWindow, c.width, c.height);
        for (const auto& wire : Frames(c.codedWidth, c.codedHeight, c.upright, c.wrap)) {
            session.Show(wire);
            old.Show(wire);
            const Comparison got = Compare(oursWindow, oldWindow);
            EXPECT_LE(got.most, kConversionLevels);
            // 17600 pixels, fewer than the 19712 of the smallest set up picture, 176 x 112, at its
            // own size.
            EXPECT_GT(got.lit, 176L * 100) << "a picture is on the screen";
        }
    }
    plat::DestroyWindow(oursWindow);
    plat::DestroyWindow(oldWindow);
}

// The live view fills the margins of the fitted picture only when something may have drawn
// over them since it last did: after anything else drew on the window, the next frame shows
// the margins as the old road paints them every frame.
TEST(LiveScreen, MarginsAreBackAfterAnythingElseDrewOnTheWindow)
{
    const plat::HWND oursWindow = MakeWindow();
    const plat::HWND oldWindow = MakeWindow();
    Session session(oursWindow);
    ASSERT_EQ(session.s.SetupLivePicture(176, 144), 0);
    OldRoad old(oldWindow, 176, 144);
    testmedia::Wrap ten;
    ten.prefix = testmedia::Prefix::Ten;
    const std::vector<std::vector<uint8_t>> frames = Frames(176, 144, false, ten);
    ASSERT_EQ(frames.size(), 4u);

    const struct {
        const char* why;
        void (*draw)(plat::HWND, Session&);
    } between[] = {
        {"nothing", [](plat::HWND, Session&) {}},
        {"a notice filled the window",
         [](plat::HWND h, Session&) {
             // Draws straight on the window's DC, without any call into the session.
             const plat::HDC dc = plat::GetDC(h);
             const plat::RECT all{0, 0, 240, 268};
             (void)plat::FillRect(dc, &all, plat::CreateSolidBrush(plat::RGB(200, 0, 0)));
             (void)plat::ReleaseDC(h, dc);
         }},
        {"the picture stretched over the whole view",
         [](plat::HWND, Session& on) {
             // The paint mutex is held while the flags change and the view is painted. Fitting is
             // switched back on before the lock ends, so the next frame is painted fitted again.
             plat::MutexLock lock(on.s.m_hPaintMutex);
             on.s.m_bFitToWindow = 0;
             on.s.m_bFrameReady = 1;
             (void)on.window.PaintLiveView(on.s);
             on.s.m_bFitToWindow = 1;
         }},
    };
    size_t next = 0;
    for (const auto& b : between) {
        SCOPED_TRACE(b.why);
        ASSERT_LT(next, frames.size());
        // Only our window is drawn over. The old road fills its whole client area with every frame
        // and needs no disturbance to prove its margins. In the first round nothing is drawn,
        // which covers the first fill on a new window.
        b.draw(oursWindow, session);
        session.Show(frames[next]);
        old.Show(frames[next]);
        ++next;
        const Comparison got = Compare(oursWindow, oldWindow);
        EXPECT_LE(got.most, kConversionLevels);
    }
    // A picture of another height: other margins, though nothing else drew.
    ASSERT_EQ(session.s.SetupLivePicture(176, 112), 0);
    // The picture is 32 rows lower than before. Rows that the 144 picture covered and the new one
    // does not must turn into margin, or they show up as a difference.
    OldRoad lower(oldWindow, 176, 112);
    const std::vector<uint8_t> frame = Frames(176, 112, false, ten).front();
    session.Show(frame);
    lower.Show(frame);
    EXPECT_LE(Compare(oursWindow, oldWindow).most, kConversionLevels) << "176 x 112 after 144";
    plat::DestroyWindow(oursWindow);
    plat::DestroyWindow(oldWindow);
}

// The display image made for a snapshot is the picture on the screen, pixel for pixel, and
// the file holds exactly that image encoded.
TEST(LiveScreen, SnapshotIsThePictureOnTheScreen)
{
    // The process id keeps test runs that go on side by side out of each other's folder; a
    // leftover of the same name is removed before use.
    const auto home =
        std::filesystem::temp_directory_path() / ("orvela-screen-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    plat::SetStorageRoot(home.string());
    const plat::HWND oursWindow = MakeWindow();
    const plat::HWND copyWindow = MakeWindow();
    {
        Session session(oursWindow);
        plat::CopyText(session.s.m_szSnapshotDir, u"snapshot");
        ASSERT_EQ(session.s.SetupLivePicture(176, 144), 0);
        testmedia::Wrap masked;
        masked.prefix = testmedia::Prefix::Fifteen;
        masked.textTrailer = true;
        masked.textMasks = {{8, 8, 40, 24}};
        const auto frames = Frames(176, 144, false, masked);
        session.Show(frames[0]);
        // The request is only a flag: the next frame shown takes the snapshot and clears it before
        // Show returns. So the snapshot belongs to frames[1], which is also the picture left on
        // the screen.
        session.s.m_bSnapshotRequest = 1;
        session.Show(frames[1]);
        ASSERT_EQ(session.s.m_bSnapshotRequest, 0);

        const DisplayImage& image = session.s.m_DisplayImage;
        ASSERT_TRUE(image.IsValid());
        ASSERT_EQ(image.m_nWidth, 176);
        ASSERT_EQ(image.m_nHeight, 144);
        // The image stretched as the old road did lands on the very pixels the window shows.
        plat::BitmapInfo info;
        info.bmiHeader.biWidth = 176;
        info.bmiHeader.biHeight = 144;
        void* bits = nullptr;
        const plat::HBITMAP bitmap = plat::CreateDIBSection(nullptr, info, &bits);
        ASSERT_TRUE(bitmap);
        // Copied in one piece, which needs the same row layout on both sides. At 24 bits a row of
        // 176 pixels takes 528 bytes, a multiple of 4, so there is no padding between rows.
        std::memcpy(bits, image.m_pBits.get(), image.Size());
        const plat::HDC mem = plat::CreateCompatibleDC(nullptr);
        // Kept so that it can be selected back, which frees the bitmap from the DC before it is
        // deleted.
        const plat::HBITMAP previous = plat::SelectObject(mem, bitmap);
        plat::RECT client;
        (void)plat::GetClientRect(copyWindow, &client);
        const FittedPicture fit = FitPicture(client, 0, 176, 144);
        const plat::HDC dc = plat::GetDC(copyWindow);
        (void)plat::FillRect(dc, &client, plat::GetSysColorBrush(plat::COLOR_WINDOWFRAME));
        ASSERT_TRUE(plat::StretchBlt(dc, fit.m_nX, fit.m_nY, fit.m_nWidth, fit.m_nHeight, mem, 0, 0,
                                     176, 144, plat::SRCCOPY));
        plat::ReleaseDC(copyWindow, dc);
        (void)plat::SelectObject(mem, previous);
        plat::DeleteDC(mem);
        plat::DeleteObject(bitmap);
        const Comparison got = Compare(oursWindow, copyWindow);
        // Zero instead of kConversionLevels: the copy starts from pixels that are already
        // converted, so there is no rounding left to allow for.
        EXPECT_EQ(got.most, 0);
        EXPECT_GT(got.lit, 176L * 100);

        // The file is the encoder's stream of that image.
        const std::string path = plat::HostPath(plat::TextView(session.s.m_szSnapshotPath));
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        // The byte comparison holds only while this setting equals the one the snapshot is encoded
        // with; a change there has to be made here too.
        JpegEncoder encoder(100);
        std::vector<uint8_t> expected(kFrameBufferSize);
        size_t length = 0;
        ASSERT_TRUE(session.s.m_DisplayImage.IsValid());
        ASSERT_TRUE(encoder.EncodeJpeg(session.s.m_DisplayImage.m_pBits.get(), expected.data(),
                                       expected.size(), 176, 144, length));
        // The buffer was made large enough for the encoder to write into; cut to the length it
        // reports, it no longer has the unused tail that would make the comparison fail.
        expected.resize(length);
        EXPECT_TRUE(saved == expected);
    }
    plat::DestroyWindow(oursWindow);
    plat::DestroyWindow(copyWindow);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace orvela

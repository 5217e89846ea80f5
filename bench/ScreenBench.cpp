// Frames to the screen against a bare xvid decode of the same frames to 24-bit BGR:
// - the live view at 176 x 144 and 176 x 112: the session's frame routine (unwrap, decode,
//   line doubling) and the window's paint into the fitted 220 x N picture;
// - playback at 176 x 144, 352 x 288, 704 x 576 and 720 x 576: the presentation's decode with
//   its row fix-ups and its paint.
// Each frame is shown by ours and decoded by the reference in turn (the order swapped every
// frame), on the headless platform, and the medians of the per-frame times are compared.
//   bench_screen --table ROUNDS               rows for bench/run.sh
//   bench_screen --calls ours|bare live|playback W H COUNT
//                                             COUNT frames of one side, for callgrind (the
//                                             functions ShowOurs and ShowBare)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/LiveWindowSink.h"
#include "bench/BenchRow.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/headless/Headless.h"
#include "platform/ui/Ui.h"
#include "playback/PlaybackPresentation.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/PatternEncoder.h"
#include "sim/media/ReferenceDecoder.h"

namespace {

using namespace orvela;

constexpr int kClipFrames = 50;

struct Clip {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> wire;  // as the server sends it: prefix 15, a masked trailer
};

Clip MakeClip(int w, int h)
{
    Clip c;
    c.width = w;
    c.height = h;
    testmedia::PatternEncoder::Look look;
    look.label = "BENCH";
    if (!testmedia::EncodeClip(w, h, kClipFrames, look, c.raw)) std::abort();
    for (const auto& f : c.raw) {
        testmedia::Wrap wrap;
        wrap.prefix = testmedia::Prefix::Fifteen;
        wrap.textTrailer = true;
        wrap.textMasks = {{8, 8, 40, 24}};
        c.wire.push_back(testmedia::WrapFrame(f, wrap));
    }
    return c;
}

plat::HWND MakeWindow()
{
    plat::WNDCLASS wc;
    wc.lpfnWndProc = [](plat::HWND h, plat::UINT m, plat::WPARAM w, plat::LPARAM l) {
        return plat::DefWindowProc(h, m, w, l);
    };
    wc.hbrBackground = plat::GetStockObject(plat::BLACK_BRUSH);
    static int s_Classes = 0;
    const std::u16string name = u"ScreenBench" + std::u16string(1, char16_t(u'a' + s_Classes++));
    wc.lpszClassName = name.c_str();
    (void)plat::RegisterClass(wc);
    const plat::HWND hWnd = plat::CreateWindowEx(
        0, name.c_str(), u"Bench", plat::WS_VISIBLE, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
        plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    (void)plat::headless::RunUntilIdle(200);
    return hWnd;
}

// Our side: one of the two roads to the screen, fed the wire frames in order.
class Screen {
public:
    virtual ~Screen() = default;
    virtual void Show(const std::vector<uint8_t>& wire) = 0;
};

class LiveScreen : public Screen {
public:
    LiveScreen(plat::HWND hWnd, int w, int h)
    {
        m_Window.m_hWnd = hWnd;
        m_Window.m_hMemDC = plat::CreateCompatibleDC(nullptr);
        (void)m_Session.SetupLivePicture(w, h);
        m_Input.reserve(1 << 20);
    }
    void Show(const std::vector<uint8_t>& wire) override
    {
        m_Input.assign(wire.begin(), wire.end());  // the receive into the frame buffer
        m_Session.ShowLiveFrame(m_Input.data(), static_cast<uint32_t>(m_Input.size()));
    }

    ~LiveScreen() override { m_Window.Release(); }

private:
    LiveWindowSink m_Window;  // the Live View window's face, on the bench's window
    LiveSession m_Session{&m_Window};
    std::vector<uint8_t> m_Input;
};

class PlaybackScreen : public Screen {
public:
    PlaybackScreen(plat::HWND hWnd, int w, int h) : m_Presentation(hWnd, &m_Workspace)
    {
        if (!m_Presentation.Open() || !m_Presentation.SetUp(w, h)) std::abort();
    }
    void Show(const std::vector<uint8_t>& wire) override
    {
        std::memcpy(m_Presentation.InputBuffer(), wire.data(), wire.size());
        (void)m_Presentation.DecodeFrame(m_Presentation.InputBuffer(),
                                         static_cast<uint32_t>(wire.size()));
        m_Presentation.Paint();
    }

private:
    int m_Workspace = 0;
    PlaybackPresentation m_Presentation;
};

// The reference: xvid alone, on a copy, into a 24-bit picture.
class Bare {
public:
    Bare(int w, int h) : m_nWidth(w), m_nHeight(h) { m_Input.reserve(1 << 20); }
    void Show(const std::vector<uint8_t>& raw)
    {
        m_Input.assign(raw.begin(), raw.end());
        (void)m_Decoder.Decode(m_Input.data(), m_Input.size(), m_nWidth, m_nHeight,
                               testmedia::ReferenceDecoder::Output::Bgr, false, m_Picture);
    }

private:
    int m_nWidth;
    int m_nHeight;
    testmedia::ReferenceDecoder m_Decoder{testmedia::ReferenceDecoder::kAdapterMinLeft};
    std::vector<uint8_t> m_Input;
    std::vector<uint8_t> m_Picture;
};

// Kept out of line so that callgrind can count each side alone.
[[gnu::noinline]] void ShowOurs(Screen& s, const std::vector<uint8_t>& wire) { s.Show(wire); }
[[gnu::noinline]] void ShowBare(Bare& b, const std::vector<uint8_t>& raw) { b.Show(raw); }

std::unique_ptr<Screen> MakeScreen(bool live, plat::HWND hWnd, int w, int h)
{
    if (live) return std::make_unique<LiveScreen>(hWnd, w, h);
    return std::make_unique<PlaybackScreen>(hWnd, w, h);
}

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Times {
    double ours = 0;  // median microseconds per frame
    double bare = 0;
};

// rounds passes over the clip, ours and the bare decode frame by frame in turn.
Times Measure(bool live, plat::HWND hWnd, const Clip& clip, int rounds)
{
    std::vector<double> ours, bare;
    for (int round = 0; round < rounds; ++round) {
        const std::unique_ptr<Screen> screen = MakeScreen(live, hWnd, clip.width, clip.height);
        Bare reference(clip.width, clip.height);
        for (size_t i = 0; i < clip.raw.size(); ++i) {
            const bool oursFirst = ((round + static_cast<int>(i)) & 1) == 0;
            for (int side = 0; side < 2; ++side) {
                const double t0 = Seconds();
                if ((side == 0) == oursFirst)
                    ShowOurs(*screen, clip.wire[i]);
                else
                    ShowBare(reference, clip.raw[i]);
                const double t = (Seconds() - t0) * 1e6;
                if (i > 0)  // the key frame with its stream headers sets up
                    ((side == 0) == oursFirst ? ours : bare).push_back(t);
            }
        }
    }
    return Times{Median(ours), Median(bare)};
}

int Table(int rounds)
{
    const plat::HWND hWnd = MakeWindow();
    struct Row {
        const char* name;
        bool live;
        bool throughput;
        int w, h;
        double target;
    };
    const Row rows[] = {
        {"screen_live_176x144", true, false, 176, 144, 0.85},
        {"screen_live_176x112", true, false, 176, 112, 0.85},
        {"screen_playback_704x576", false, false, 704, 576, 0.75},
        {"screen_playback_720x576", false, false, 720, 576, 0.75},
        {"playback_fps_176x144", false, true, 176, 144, 0.95},
        {"playback_fps_352x288", false, true, 352, 288, 0.95},
        {"playback_fps_720x576", false, true, 720, 576, 0.95},
    };
    for (const Row& r : rows) {
        const Clip clip = MakeClip(r.w, r.h);
        // Fewer passes over the large pictures: each frame takes far longer.
        const int n = std::max(1, r.w * r.h > 200000 ? rounds / 4 : rounds);
        const Times t = Measure(r.live, hWnd, clip, n);
        char what[160];
        if (r.throughput) {
            std::snprintf(what, sizeof what,
                          "playback presentation %dx%d frames/s vs bare xvid decode to BGR", r.w,
                          r.h);
            PrintBenchRow(r.name, 1e6 / t.ours, 1e6 / t.bare, ">=", r.target, "fps", what);
        } else {
            std::snprintf(what, sizeof what,
                          "%s %dx%d to the 220-wide screen picture vs bare xvid decode to BGR",
                          r.live ? "live frame" : "playback frame", r.w, r.h);
            PrintBenchRow(r.name, t.ours, t.bare, "<=", r.target, "us", what);
        }
    }
    plat::DestroyWindow(hWnd);
    return 0;
}

int Calls(bool ours, bool live, int w, int h, int count)
{
    const plat::HWND hWnd = MakeWindow();
    const Clip clip = MakeClip(w, h);
    const std::unique_ptr<Screen> screen = MakeScreen(live, hWnd, w, h);
    Bare reference(w, h);
    // The key frame first, outside the count; then count frames in order, round the clip.
    if (ours)
        screen->Show(clip.wire[0]);
    else
        reference.Show(clip.raw[0]);
    for (int k = 0; k < count; ++k) {
        const size_t i = 1 + static_cast<size_t>(k) % (clip.raw.size() - 1);
        if (ours)
            ShowOurs(*screen, clip.wire[i]);
        else
            ShowBare(reference, clip.raw[i]);
    }
    plat::DestroyWindow(hWnd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "--table";
    if (mode == "--table") return Table(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
    if (mode == "--calls" && argc == 7)
        return Calls(std::string(argv[2]) == "ours", std::string(argv[3]) == "live",
                     std::atoi(argv[4]), std::atoi(argv[5]), std::max(1, std::atoi(argv[6])));
    std::fprintf(
        stderr, "usage: bench_screen --table ROUNDS | --calls ours|bare live|playback W H COUNT\n");
    return 2;
}

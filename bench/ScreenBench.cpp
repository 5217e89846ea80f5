// Frames to the screen against the references a user would pick instead:
// - the live view at 176 x 144 and 176 x 112 (the session's frame routine: unwrap, decode,
//   line doubling, and the window's paint into the fitted 220 x N picture) against a bare xvid
//   decode to 24-bit BGR and against libavcodec's decode with swscale to the same 220 x N
//   picture (32-bit, nearest neighbour as ours);
// - playback's decode to the full-size display image at 352 x 288 and 720 x 576 (the
//   presentation's decode into the planes and its 24-bit picture, as relay and export read it)
//   against libavcodec with swscale to the same 24-bit picture;
// - playback at 176 x 144, 352 x 288, 704 x 576 and 720 x 576: the presentation's decode with
//   its row fix-ups and its paint, against a bare xvid decode.
// Every stream comes light, medium and busy where the table names it (the pattern encoder at
// other quantisers, zooming, with fresh grain). Each frame is shown by every side in turn
// (the order rotated every frame), on the headless platform, and the medians of the per-frame
// times are compared. The live and full-size picture rows run our road on both decoder backends
// (the default one for the size keeps the row's name).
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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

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
#include "video/DecoderBackend.h"

namespace {

using namespace orvela;

constexpr int kClipFrames = 50;

struct Clip {
    int width = 0;
    int height = 0;
    double kbits = 0;  // per second at 25 frames a second
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> wire;  // as the server sends it: prefix 15, a masked trailer
};

// How much the stream carries: the quantiser, a zoom in and out, fresh grain every frame.
struct Load {
    const char* name;
    int quant;
    bool zoom;
    int grain;
};
constexpr Load kLight{"light", 4, false, 0};
constexpr Load kMedium{"medium", 3, true, 0};

// Busy: about 730 kbit/s at 176 x 144, 4.4 Mbit/s at 720 x 576.
Load Busy(int w) { return {"busy", 2, true, w >= 704 ? 3 : 4}; }

Clip MakeClip(int w, int h, const Load& load = kLight)
{
    Clip c;
    c.width = w;
    c.height = h;
    testmedia::PatternEncoder encoder;
    if (!encoder.Open(w, h, 25, load.quant)) std::abort();
    testmedia::PatternEncoder::Look look;
    look.label = "BENCH";
    look.grain = load.grain;
    c.raw.assign(kClipFrames, {});
    size_t bytes = 0;
    for (int i = 0; i < kClipFrames; ++i) {
        look.clockMs = static_cast<uint32_t>(i) * 40;
        if (load.zoom) look.view.m_nZoomPercent = 100 + 4 * (i % 50 < 25 ? i % 25 : 25 - i % 25);
        if (encoder.EncodeNext(look, c.raw[static_cast<size_t>(i)]) <= 0) std::abort();
        bytes += c.raw[static_cast<size_t>(i)].size();
    }
    c.kbits = double(bytes) * 8 * 25 / kClipFrames / 1000;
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

// Playback's decode to the full-size 24-bit display image, as relay and export read it.
class PictureScreen : public Screen {
public:
    PictureScreen(plat::HWND hWnd, int w, int h) : m_Presentation(hWnd, &m_Workspace)
    {
        if (!m_Presentation.Open() || !m_Presentation.SetUp(w, h)) std::abort();
    }
    void Show(const std::vector<uint8_t>& wire) override
    {
        std::memcpy(m_Presentation.InputBuffer(), wire.data(), wire.size());
        (void)m_Presentation.DecodeFrame(m_Presentation.InputBuffer(),
                                         static_cast<uint32_t>(wire.size()));
        (void)m_Presentation.DisplayImage();
    }

private:
    int m_Workspace = 0;
    PlaybackPresentation m_Presentation;
};

// The other reference: libavcodec's MPEG-4 decoder on one thread (ours has one) and swscale
// to a picture of the given size and format, on a padded copy of the frame.
class Ffmpeg {
public:
    Ffmpeg(int w, int h, int outWidth, int outHeight, AVPixelFormat format, int bytesPerPixel)
        : m_nOutWidth(outWidth), m_nOutHeight(outHeight), m_Format(format),
          m_nStride(outWidth * bytesPerPixel),
          m_Picture(static_cast<size_t>(outWidth) * outHeight * bytesPerPixel)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
        m_pContext = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!m_pContext) std::abort();
        m_pContext->width = w;
        m_pContext->height = h;
        m_pContext->thread_count = 1;
        m_pContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
        m_pPacket = av_packet_alloc();
        m_pFrame = av_frame_alloc();
        if (avcodec_open2(m_pContext, codec, nullptr) < 0 || !m_pPacket || !m_pFrame) std::abort();
        m_Input.reserve(1 << 20);
    }
    ~Ffmpeg()
    {
        sws_freeContext(m_pScale);
        av_frame_free(&m_pFrame);
        av_packet_free(&m_pPacket);
        avcodec_free_context(&m_pContext);
    }
    Ffmpeg(const Ffmpeg&) = delete;
    Ffmpeg& operator=(const Ffmpeg&) = delete;

    void Show(const std::vector<uint8_t>& raw)
    {
        m_Input.assign(raw.begin(), raw.end());
        m_Input.resize(raw.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_pPacket->data = m_Input.data();
        m_pPacket->size = static_cast<int>(raw.size());
        if (avcodec_send_packet(m_pContext, m_pPacket) < 0) return;
        while (avcodec_receive_frame(m_pContext, m_pFrame) == 0) {
            m_pScale = sws_getCachedContext(m_pScale, m_pFrame->width, m_pFrame->height,
                                            static_cast<AVPixelFormat>(m_pFrame->format),
                                            m_nOutWidth, m_nOutHeight, m_Format, SWS_POINT,
                                            nullptr, nullptr, nullptr);
            if (!m_pScale) std::abort();
            uint8_t* out[4] = {m_Picture.data(), nullptr, nullptr, nullptr};
            int stride[4] = {m_nStride, 0, 0, 0};
            (void)sws_scale(m_pScale, m_pFrame->data, m_pFrame->linesize, 0, m_pFrame->height,
                            out, stride);
        }
    }

private:
    int m_nOutWidth, m_nOutHeight;
    AVPixelFormat m_Format;
    int m_nStride;
    std::vector<uint8_t> m_Picture;
    AVCodecContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    SwsContext* m_pScale = nullptr;
    std::vector<uint8_t> m_Input;
};

// Kept out of line so that callgrind can count each side alone.
[[gnu::noinline]] void ShowOurs(Screen& s, const std::vector<uint8_t>& wire) { s.Show(wire); }
[[gnu::noinline]] void ShowBare(Bare& b, const std::vector<uint8_t>& raw) { b.Show(raw); }

enum class Road { Live, Playback, Picture };

std::unique_ptr<Screen> MakeScreen(Road road, plat::HWND hWnd, int w, int h)
{
    if (road == Road::Live) return std::make_unique<LiveScreen>(hWnd, w, h);
    if (road == Road::Picture) return std::make_unique<PictureScreen>(hWnd, w, h);
    return std::make_unique<PlaybackScreen>(hWnd, w, h);
}

const char* BackendName(DecoderBackend b) { return b == DecoderBackend::Xvid ? "xvid" : "libavcodec"; }

// Our road on the given decoder backend: the road reads the setting as it sets up.
std::unique_ptr<Screen> MakeScreenOn(DecoderBackend backend, Road road, plat::HWND hWnd, int w, int h)
{
    const char* before = std::getenv("ORVELA_DECODER");
    const std::string kept = before ? before : "";
    setenv("ORVELA_DECODER", BackendName(backend), 1);
    std::unique_ptr<Screen> screen = MakeScreen(road, hWnd, w, h);
    if (before)
        setenv("ORVELA_DECODER", kept.c_str(), 1);
    else
        unsetenv("ORVELA_DECODER");
    return screen;
}

DecoderBackend Other(DecoderBackend b)
{
    return b == DecoderBackend::Xvid ? DecoderBackend::Libavcodec : DecoderBackend::Xvid;
}

// libavcodec and swscale to the picture the road makes: the live view's fitted 220 x N
// window picture (32-bit), or the full-size 24-bit picture.
std::unique_ptr<Ffmpeg> MakeFfmpeg(Road road, int w, int h)
{
    if (road == Road::Live) return std::make_unique<Ffmpeg>(w, h, 220, h * 220 / 176, AV_PIX_FMT_BGRA, 4);
    return std::make_unique<Ffmpeg>(w, h, w, h, AV_PIX_FMT_BGR24, 3);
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
    double ours = 0;  // median microseconds per frame, on the default decoder backend
    double bare = 0;
    double ffmpeg = 0;
    double other = 0;  // ours on the other backend
};

// rounds passes over the clip, every side frame by frame in turn, the order rotated.
Times Measure(Road road, plat::HWND hWnd, const Clip& clip, int rounds, bool withFfmpeg)
{
    std::vector<double> times[4];
    // With the ffmpeg reference, ours on the other decoder backend too.
    const int sides = withFfmpeg ? 4 : 2;
    const DecoderBackend backend = ChosenDecoderBackend(clip.width, clip.height);
    for (int round = 0; round < rounds; ++round) {
        const std::unique_ptr<Screen> screen =
            MakeScreenOn(backend, road, hWnd, clip.width, clip.height);
        const std::unique_ptr<Screen> other =
            withFfmpeg ? MakeScreenOn(Other(backend), road, hWnd, clip.width, clip.height)
                       : nullptr;
        Bare reference(clip.width, clip.height);
        const std::unique_ptr<Ffmpeg> ffmpeg =
            withFfmpeg ? MakeFfmpeg(road, clip.width, clip.height) : nullptr;
        for (size_t i = 0; i < clip.raw.size(); ++i) {
            for (int k = 0; k < sides; ++k) {
                const int side = (round + static_cast<int>(i) + k) % sides;
                const double t0 = Seconds();
                if (side == 0)
                    ShowOurs(*screen, clip.wire[i]);
                else if (side == 1)
                    ShowBare(reference, clip.raw[i]);
                else if (side == 2)
                    ffmpeg->Show(clip.raw[i]);
                else
                    other->Show(clip.wire[i]);
                const double t = (Seconds() - t0) * 1e6;
                if (i > 0)  // the key frame with its stream headers sets up
                    times[side].push_back(t);
            }
        }
    }
    return Times{Median(times[0]), Median(times[1]), Median(times[2]), Median(times[3])};
}

int Table(int rounds)
{
    const plat::HWND hWnd = MakeWindow();
    // Fewer passes over the large pictures, each frame takes far longer; never under five.
    const auto passes = [rounds](int w, int h) {
        return std::max(5, w * h > 200000 ? rounds / 4 : rounds);
    };
    char name[80], what[200];
    // The live view on every stream, against both references.
    for (const int h : {144, 112}) {
        for (const Load& load : {kLight, kMedium, Busy(176)}) {
            const Clip clip = MakeClip(176, h, load);
            const Times t = Measure(Road::Live, hWnd, clip, passes(176, h), true);
            // The light rows keep their names (and their instruction counts in bench/run.sh).
            const std::string suffix =
                std::strcmp(load.name, kLight.name) == 0 ? "" : std::string("_") + load.name;
            const DecoderBackend backend = ChosenDecoderBackend(176, h);
            for (const DecoderBackend b : {backend, Other(backend)}) {
                // The default backend's rows keep their names; the other's carry its name.
                const std::string tail =
                    suffix + (b == backend ? "" : std::string("_") + BackendName(b));
                const double ours = b == backend ? t.ours : t.other;
                std::snprintf(name, sizeof name, "screen_live_176x%d%s", h, tail.c_str());
                std::snprintf(what, sizeof what,
                              "live frame 176x%d, %s stream (%.0f kbit/s), decoder %s%s, to the "
                              "220-wide screen picture vs bare xvid decode to BGR",
                              h, load.name, clip.kbits, BackendName(b),
                              b == backend ? " (default)" : "");
                PrintBenchRow(name, ours, t.bare, "<=", 0.80, "us", what);
                std::snprintf(name, sizeof name, "ffmpeg_live_176x%d%s", h, tail.c_str());
                std::snprintf(what, sizeof what,
                              "live frame 176x%d, %s stream (%.0f kbit/s), decoder %s%s, to the "
                              "220-wide screen picture vs libavcodec + swscale to the same "
                              "picture",
                              h, load.name, clip.kbits, BackendName(b),
                              b == backend ? " (default)" : "");
                PrintBenchRow(name, ours, t.ffmpeg, "<=", 0.60, "us", what);
            }
        }
    }
    // Playback, relay and export: the full-size picture against libavcodec + swscale.
    for (const auto& [w, h] : {std::pair{352, 288}, std::pair{720, 576}}) {
        for (const Load& load : {kLight, kMedium, Busy(w)}) {
            const Clip clip = MakeClip(w, h, load);
            const Times t = Measure(Road::Picture, hWnd, clip, passes(w, h), true);
            const DecoderBackend backend = ChosenDecoderBackend(w, h);
            for (const DecoderBackend b : {backend, Other(backend)}) {
                const std::string tail = b == backend ? "" : std::string("_") + BackendName(b);
                std::snprintf(name, sizeof name, "ffmpeg_picture_%dx%d_%s%s", w, h, load.name,
                              tail.c_str());
                std::snprintf(what, sizeof what,
                              "playback decode to the %dx%d picture, %s stream (%.0f kbit/s), "
                              "decoder %s%s, vs libavcodec + swscale to the same picture",
                              w, h, load.name, clip.kbits, BackendName(b),
                              b == backend ? " (default)" : "");
                PrintBenchRow(name, b == backend ? t.ours : t.other, t.ffmpeg, "<=", 0.90, "us",
                              what);
            }
        }
    }
    // The fitted window picture of playback against a bare decode, and its frames a second.
    struct Row {
        const char* name;
        bool throughput;
        int w, h;
        double target;
    };
    const Row rows[] = {
        {"screen_playback_704x576", false, 704, 576, 0.75},
        {"screen_playback_720x576", false, 720, 576, 0.75},
        {"playback_fps_176x144", true, 176, 144, 0.95},
        {"playback_fps_352x288", true, 352, 288, 0.95},
        {"playback_fps_720x576", true, 720, 576, 0.95},
    };
    Times small, large;
    for (const Row& r : rows) {
        const Clip clip = MakeClip(r.w, r.h);
        const Times t = Measure(Road::Playback, hWnd, clip, passes(r.w, r.h), false);
        if (r.throughput && r.w == 176) small = t;
        if (r.throughput && r.w == 720) large = t;
        if (r.throughput) {
            std::snprintf(what, sizeof what,
                          "playback presentation %dx%d frames/s vs bare xvid decode to BGR", r.w,
                          r.h);
            PrintBenchRow(r.name, 1e6 / t.ours, 1e6 / t.bare, ">=", r.target, "fps", what);
        } else {
            std::snprintf(what, sizeof what,
                          "playback frame %dx%d to the 220-wide screen picture vs bare xvid "
                          "decode to BGR",
                          r.w, r.h);
            PrintBenchRow(r.name, t.ours, t.bare, "<=", r.target, "us", what);
        }
    }
    if (small.ours > 0 && small.bare > 0)
        PrintBenchRow("growth_176x144_720x576", large.ours / small.ours, large.bare / small.bare,
                      "<=", 1.0, "x",
                      "decode-to-screen cost growth 176x144 -> 720x576 (playback presentation) "
                      "vs xvid decode alone");
    plat::DestroyWindow(hWnd);
    return 0;
}

int Calls(bool ours, bool live, int w, int h, int count)
{
    const plat::HWND hWnd = MakeWindow();
    const Clip clip = MakeClip(w, h);
    const std::unique_ptr<Screen> screen = MakeScreen(live ? Road::Live : Road::Playback, hWnd, w, h);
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

// Playback of a 720 x 576 recording from the recording simulator: the worker's own CPU time
// per frame (receive, unwrap, decode, row fix-up, paint) against a bare xvid decode of the
// same frames, as frames per CPU second. The simulator codes its frames while it sends them,
// so wall time would measure it; thread CPU time measures only our side.
// Usage: bench_playback [frames, default 300]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench/BenchRow.h"
#include "platform/kernel/Clock.h"
#include "platform/ui/Ui.h"
#include "playback/PlaybackContext.h"
#include "playback/PlaybackPresentation.h"
#include "sim/media/ReferenceDecoder.h"
#include "sim/playback/PlaybackSim.h"

namespace {

using namespace orvela;

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr size_t kWorkspaceSize = 4194304;

double ThreadCpuSeconds()
{
    timespec t{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The playback window's picture work, on the worker thread, with its CPU time taken from
// the recording's set-up to its end.
class BenchSink final : public PlaybackSink {
public:
    BenchSink(plat::HWND hWnd, void* workspace) : m_Presentation(hWnd, workspace) {}
    void SetUpPicture(int width, int height) override
    {
        m_dStart = ThreadCpuSeconds();
        if (m_Presentation.NeedsSetUp(width, height))
            (void)m_Presentation.SetUp(PlaybackPresentation::SetUpWidth(width), height);
    }
    void DecodeFrame(uint8_t* frame, uint32_t length) override
    {
        (void)m_Presentation.DecodeFrame(frame, length);
    }
    void PaintPicture() override
    {
        m_Presentation.Paint();
        ++m_nFrames;
    }
    void PlayStopped() override
    {
        if (m_nFrames > 0 && !m_bDone) {
            m_dCpu = ThreadCpuSeconds() - m_dStart;
            m_bDone = true;
        }
    }
    void CameraNamesLoaded() override { m_bNames = true; }
    bool Open() { return m_Presentation.Open(); }

    PlaybackPresentation m_Presentation;
    std::atomic<bool> m_bNames{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int> m_nFrames{0};
    double m_dStart = 0;
    double m_dCpu = 0;
};

bool Wait(const std::atomic<bool>& flag, int ms)
{
    for (int i = 0; i < ms / 10 && !flag; ++i) plat::Sleep(10);
    return flag;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (frames < 10 || frames > 65535) return 1;
    sim::RpbSimConfig config;
    config.m_szPassword = "bench";
    config.m_Cameras.resize(16);
    for (int n = 0; n < 16; ++n) config.m_Cameras[size_t(n)].m_nIdentifier = 100 + uint32_t(n);
    config.m_Cameras[0].m_Days = {{20070117, {{17120000, kWidth, kHeight, frames}}}};
    sim::PlaybackSim server(config);
    const int port = server.Start();
    if (port < 0) return 1;

    plat::WNDCLASS wc;
    wc.lpfnWndProc = plat::DefWindowProc;
    wc.lpszClassName = u"PlaybackBench";
    (void)plat::RegisterClass(wc);
    const plat::HWND hWnd =
        plat::CreateWindowEx(0, u"PlaybackBench", u"", plat::WS_POPUP | plat::WS_VISIBLE, 0, 26,
                             240, 268, nullptr, nullptr, plat::HINSTANCE(), nullptr);
    std::vector<uint8_t> workspace(kWorkspaceSize);
    BenchSink sink(hWnd, workspace.data());
    if (!sink.Open()) return 1;
    PlaybackContext context(sink);
    const std::string portText = std::to_string(port);
    PlaybackSettings s;
    s.m_pHost = "127.0.0.1";
    s.m_pPort = portText.c_str();
    s.m_pUser = "admin";
    s.m_pPassword = "bench";
    if (context.Start(s) != PlaybackStart::Started || !Wait(sink.m_bNames, 20000)) return 1;
    if (context.Play(2007, 1, 17, 12, 0, 0) != PlayOutcome::Playing || !Wait(sink.m_bDone, 600000))
        return 1;
    const int played = sink.m_nFrames;
    const double ours = played / sink.m_dCpu;
    context.Teardown();

    // The same frames as the simulator codes them, decoded bare on this thread.
    const std::vector<std::vector<uint8_t>> raw = sim::RpbSimRawFrames(1, kWidth, kHeight, frames);
    if (raw.size() != size_t(frames)) return 1;
    testmedia::ReferenceDecoder bare;
    std::vector<uint8_t> picture;
    const double start = ThreadCpuSeconds();
    for (const auto& f : raw)
        (void)bare.Decode(f.data(), f.size(), kWidth, kHeight,
                          testmedia::ReferenceDecoder::Output::Bgr, true, picture);
    const double reference = double(frames) / (ThreadCpuSeconds() - start);

    std::printf("%d frames played, %.1f frames per CPU second; bare decode %.1f\n", played, ours,
                reference);
    PrintBenchRow("playback_720x576", ours, reference, ">=", 0.9, "frames/s",
                  "playback of a 720 x 576 recording (worker CPU) vs bare xvid decode");
    return 0;
}

// The desktop window in live view, the whole process: CPU in % of one core and resident
// memory while the Live View window shows a 176 x 144 stream at 10 frames a second on the SDL
// backend (run it under a display; bench/run.sh starts Xvfb). The simulator runs in a child
// process, so its encoding is not counted. Usage: bench_desktop [seconds, default 60]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/Resources.h"
#include "bench/BenchRow.h"
#include "bench/ResidentMemory.h"
#include "platform/sdl/Backend.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"

namespace {

using namespace orvela;

double CpuSeconds()
{
    rusage u{};
    // Without it every figure of the run would be wrong: stop rather than print them.
    if (getrusage(RUSAGE_SELF, &u) != 0) {
        std::perror("bench_desktop: getrusage");
        std::exit(1);
    }
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Child: the simulator at 10 frames a second until its parent closes the pipe.
[[noreturn]] void RunSimulator(int portOut, int parentGone)
{
    sim::VsSimConfig config;
    config.m_Users = {{"admin", "bench"}};
    config.m_Cameras = {{"BENCH"}};
    config.m_nCameraMask = 0x1;
    config.m_nWidth = 176;
    config.m_nHeight = 144;
    config.m_nFramesPerSecond = 10;
    config.m_Framing = sim::VsFraming::Ten;
    sim::VideoServerSim server(config);
    const int port = server.Start();
    (void)!write(portOut, &port, sizeof port);
    char c = 0;
    while (read(parentGone, &c, 1) > 0) {
    }
    server.Stop();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    // Forked before any thread of ours runs.
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        (void)close(portPipe[0]);
        (void)close(lifePipe[1]);
        RunSimulator(portPipe[1], lifePipe[0]);
    }
    (void)close(portPipe[1]);
    (void)close(lifePipe[0]);
    int port = 0;
    const bool havePort = read(portPipe[0], &port, sizeof port) == sizeof port && port > 0;
    const auto endChild = [&] {
        (void)close(lifePipe[1]);
        int status = 0;
        (void)waitpid(child, &status, 0);
    };
    if (!havePort) {
        std::fprintf(stderr, "the simulator did not start\n");
        endChild();
        return 1;
    }

    plat::BackendOptions options;
    options.kind = plat::BackendKind::Sdl;
    if (!plat::StartBackend(options)) {
        std::fprintf(stderr, "no display for the SDL window (run under Xvfb)\n");
        endChild();
        return 1;
    }
    bool ok = false;
    double cpu = 0, wall = 0;
    long resident = 0;
    int frames = 0;
    {
        test::LiveViewHarness harness;
        harness.WriteLiveSettings(port, u"admin", u"bench");
        plat::headless::SetLoopDeadline((seconds + 60) * 1000);
        (void)harness.Run(
            [&] {
                if (!test::OpenLiveView()) {
                    std::fprintf(stderr, "the live view did not open\n");
                    return;
                }
                if (!test::InstallFrameHook(test::CurrentSession())) return;
                std::this_thread::sleep_for(std::chrono::seconds(3));  // set up, first frames
                const int frames0 = test::Hook().m_nFrames.load();
                const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                cpu = CpuSeconds() - cpu0;
                wall = WallSeconds() - wall0;
                frames = test::Hook().m_nFrames.load() - frames0;
                resident = ResidentKib();
                ok = frames > 0;
                plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
                (void)test::WaitForMainWindow(harness.MainWindow());
            },
            (seconds + 60) * 1000);
    }
    plat::StopBackend();
    endChild();
    if (!ok || wall <= 0) {
        std::fprintf(stderr, "no frames shown\n");
        return 1;
    }
    std::printf("desktop window, live view: %d frames in %.1f s (%.1f a second), %.2f s CPU, "
                "%ld KiB resident\n",
                frames, wall, frames / wall, cpu, resident);
    PrintBenchLimit("desktop_cpu", 100.0 * cpu / wall, -1, "<=", 2, "% of a core",
                    "desktop window in live view at 10 frames/s under Xvfb: CPU of the whole "
                    "process");
    PrintBenchLimit("desktop_resident", double(resident) / 1024.0, -1, "<=", 40, "MiB",
                    "desktop window in live view at 10 frames/s under Xvfb: resident memory");
    return 0;
}

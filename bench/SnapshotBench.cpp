// `orvela snapshot --count 1` against the Video Server simulator on loopback: the tool's wall
// time from its start to its exit beside the moment the simulator began writing the first
// frame to it (from the same start), medians over the runs.
//   bench_snapshot PATH_TO_ORVELA [runs, default 7]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRow.h"
#include "sim/videoserver/VideoServerSim.h"

extern char** environ;

namespace {

int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t> g_FirstFrame{0};

void OnFrameSend(const uint8_t*, size_t)
{
    int64_t none = 0;
    (void)g_FirstFrame.compare_exchange_strong(none, WallNs());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_snapshot PATH_TO_ORVELA [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    sim::VsSimConfig config;
    config.m_Users = {{"admin", "bench"}};
    config.m_Cameras = {{"BENCH"}};
    config.m_nCameraMask = 0x1;
    config.m_OnFrameSend = OnFrameSend;
    sim::VideoServerSim server(config);
    const int port = server.Start();
    if (port <= 0) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("bench_snapshot." + std::to_string(getpid()));
    setenv("BENCH_SNAPSHOT_PASSWORD", "bench", 1);
    const std::string portText = std::to_string(port), outText = out.string();
    std::vector<double> wall, arrival;
    for (int i = 0; i < runs; ++i) {
        const char* args[] = {argv[1],     "snapshot", "--host",         "127.0.0.1",
                              "--port",    portText.c_str(), "--user",   "admin",
                              "--password-env", "BENCH_SNAPSHOT_PASSWORD", "--count", "1",
                              "--out",     outText.c_str(),  nullptr};
        g_FirstFrame = 0;
        const int64_t start = WallNs();
        pid_t child = 0;
        posix_spawn_file_actions_t quiet;
        (void)posix_spawn_file_actions_init(&quiet);
        (void)posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawn(&child, argv[1], &quiet, nullptr, const_cast<char**>(args), environ);
        (void)posix_spawn_file_actions_destroy(&quiet);
        if (spawned != 0) return 1;
        int status = 0;
        (void)waitpid(child, &status, 0);
        const int64_t end = WallNs();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || g_FirstFrame.load() == 0) {
            std::fprintf(stderr, "snapshot run %d failed\n", i + 1);
            server.Stop();
            return 1;
        }
        wall.push_back(double(end - start) / 1e6);
        arrival.push_back(double(g_FirstFrame.load() - start) / 1e6);
        std::printf("run %d: wall %.1f ms, first frame written at %.1f ms\n", i + 1, wall.back(),
                    arrival.back());
    }
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    PrintBenchLimit("snapshot_count_1", Median(wall), Median(arrival), "<=", 150, "ms",
                    "orvela snapshot --count 1 against the simulator on loopback: wall, beside "
                    "the first frame's arrival");
    return 0;
}

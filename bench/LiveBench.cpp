// The live road on the headless GUI against the Video Server simulator, measured per frame:
// - latency: the simulator starting to write a frame to the socket to the picture painted
//   on the window surface (median and 99th percentile);
// - the data thread's own CPU time per frame (receive, unwrap, decode, line doubling,
//   paint) against the reference: a thread that receives the same bytes from a loopback
//   connection set up as the data connection is, paced as the stream (each frame sent right
//   after the live paint of that frame, in the gap before the next one arrives, so both see
//   the same machine at the same moment), and decodes the bitstream with a bare xvid decode to
//   24-bit BGR, its CPU per frame counted as the data thread's is (the wait and wake-up, the
//   receive, the decode); the wall latency against the bare decode's wall time;
// - heap allocations on the data thread per frame.
// Usage: bench_live [frames per block, default 100] [blocks, default 4] [per-frame CSV]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/LiveWindowSink.h"
#include "app/Resources.h"
#include "bench/BenchRow.h"
#include "bench/ResidentMemory.h"
#include "bench/LiveBenchAllocations.h"
#include "core/LiveSession.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/sdl/Backend.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/ReferenceDecoder.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"

namespace {

using namespace orvela;

constexpr int kMaxFrames = 4096;
constexpr int kWarmUpPaints = 25;
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr size_t kStreamHeader = 36;
constexpr size_t kPrefix = 5;      // 10 11 12 13 x
constexpr size_t kSum = 4;         // trailing checksum word
constexpr size_t kScrambled = 16;  // bytes after the prefix, scrambled in frames above 24 bytes
constexpr size_t kScrambleAbove = 24;

int64_t WallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ThreadCpuNs()
{
    timespec t{};
    (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Pictures the simulator sent, in order: when the write began, and the bare bitstream.
struct SentFrames {
    std::array<int64_t, kMaxFrames> m_Written{};
    std::array<size_t, kMaxFrames> m_Size{};  // as written, stream header included
    std::vector<std::vector<uint8_t>> m_Raw = std::vector<std::vector<uint8_t>>(kMaxFrames);
    std::atomic<int> m_nCount{0};
};
SentFrames g_Sent;

// Simulator thread. Undoes the server's framing (prefix, scramble, sum) for the reference.
void OnFrameSend(const uint8_t* frame, size_t size)
{
    const int64_t written = WallNs();
    if (size < kStreamHeader + kPrefix + kSum + 1 || frame[34] >= 2)
        return;  // video lost or a filler frame: nothing is painted
    const int i = g_Sent.m_nCount.load(std::memory_order_relaxed);
    if (i >= kMaxFrames) return;
    const uint8_t* payload = frame + kStreamHeader;
    const size_t length = size - kStreamHeader;
    std::vector<uint8_t>& raw = g_Sent.m_Raw[size_t(i)];
    raw.assign(payload + kPrefix, payload + length - kSum);
    if (length - kSum > kScrambleAbove)
        for (size_t k = 0; k < kScrambled && k < raw.size(); ++k)
            raw[k] ^= testmedia::kScrambleByte;
    g_Sent.m_Written[size_t(i)] = written;
    g_Sent.m_Size[size_t(i)] = size;
    g_Sent.m_nCount.store(i + 1, std::memory_order_release);
}

// What the data thread recorded after each paint.
struct Paints {
    std::array<int64_t, kMaxFrames> m_Done{};
    std::array<int64_t, kMaxFrames> m_Cpu{};
    std::array<long, kMaxFrames> m_Allocations{};
    std::atomic<int> m_nCount{0};
};
Paints g_Paints;

// Data thread, PaintMutex held. Records into fixed arrays so it allocates nothing itself.
int TimedPaint(LiveSession& s)
{
    const int r = g_LiveWindow.PaintLiveView(s);
    const int64_t done = WallNs();
    const int64_t cpu = ThreadCpuNs();
    const long allocations = CountedAllocations();
    CountAllocationsOnThisThread();
    const int i = g_Paints.m_nCount.load(std::memory_order_relaxed);
    if (i < kMaxFrames) {
        g_Paints.m_Done[size_t(i)] = done;
        g_Paints.m_Cpu[size_t(i)] = cpu;
        g_Paints.m_Allocations[size_t(i)] = allocations;
        g_Paints.m_nCount.store(i + 1, std::memory_order_release);
    }
    return r;
}

// One xvid decoder over the whole stream, decoding as the adapter would: on a copy, into a
// 24-bit picture, until a picture came out.
class BareDecoder {
public:
    BareDecoder() { m_Input.reserve(1 << 20); }

    // True when a picture came out.
    bool Decode(const uint8_t* raw, size_t size)
    {
        m_Input.assign(raw, raw + size);
        return m_Decoder.Decode(m_Input.data(), m_Input.size(), kWidth, kHeight,
                                testmedia::ReferenceDecoder::Output::Bgr, false, m_Picture);
    }

private:
    testmedia::ReferenceDecoder m_Decoder{testmedia::ReferenceDecoder::kAdapterMinLeft};
    std::vector<uint8_t> m_Input;
    std::vector<uint8_t> m_Picture = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3);
};

struct BareTimes {
    std::array<int64_t, kMaxFrames> m_Wall{};
    std::array<int64_t, kMaxFrames> m_Cpu{};
    std::array<int64_t, kMaxFrames> m_Cycle{};  // its thread's CPU since the frame before
    std::array<bool, kMaxFrames> m_bPicture{};
};
BareTimes g_Bare;

// The reference's connection: a loopback connection set up as the data connection is (no
// Nagle, a 4096-byte receive buffer), its receiving thread asleep in the receive between frames
// and decoding each frame's bitstream from the bytes it received.
class ReferenceReceiver {
public:
    ~ReferenceReceiver()
    {
        Close();
        for (const int fd : {m_nSend, m_nReceive, m_nListen})
            if (fd >= 0) (void)close(fd);
    }

    // After the last Send: the receiving thread takes what is left, sees the end and is
    // joined, so its times can be read.
    void Close()
    {
        if (m_nSend >= 0) (void)shutdown(m_nSend, SHUT_WR);
        m_Thread.Join();
    }

    bool Open()
    {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        m_nReceive = socket(AF_INET, SOCK_STREAM, 0);
        if (m_nListen < 0 || m_nReceive < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        const int one = 1, buffer = 4096;
        if (bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
            listen(m_nListen, 1) != 0 ||
            setsockopt(m_nReceive, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
            setsockopt(m_nReceive, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer) != 0 ||
            connect(m_nReceive, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        m_nSend = accept(m_nListen, nullptr, nullptr);
        if (m_nSend < 0 || setsockopt(m_nSend, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
            return false;
        return m_Thread.Start([this] {
            Receive();
            return 0u;
        });
    }

    // Pacing thread: frame n goes out, as many bytes as the simulator wrote, the bitstream
    // first (the rest stands for the framing the reference has no use for).
    void Send(int n)
    {
        const std::vector<uint8_t>& raw = g_Sent.m_Raw[size_t(n)];
        m_Bytes.assign(std::max(g_Sent.m_Size[size_t(n)], raw.size()), 0);
        std::copy(raw.begin(), raw.end(), m_Bytes.begin());
        size_t at = 0;
        while (at < m_Bytes.size()) {
            const ssize_t r = send(m_nSend, m_Bytes.data() + at, m_Bytes.size() - at, MSG_NOSIGNAL);
            if (r <= 0) return;
            at += size_t(r);
        }
    }

private:
    // Ends on the connection's end or a failure; either way it shuts its side, so a send that
    // would wait for it fails instead.
    void Receive()
    {
        ReceiveFrames();
        (void)shutdown(m_nReceive, SHUT_RDWR);
    }

    void ReceiveFrames()
    {
        BareDecoder decoder;
        int64_t cycle = ThreadCpuNs();
        size_t have = 0;  // received, the first bytes belonging to frame n
        for (int n = 0; n < kMaxFrames; ++n) {
            // A frame's size is known once its first bytes are here (it was noted before the
            // frame was sent); frames sent back to back may come in one receive.
            size_t size = 0;
            while (have == 0 || have < (size = std::max(g_Sent.m_Size[size_t(n)],
                                                        g_Sent.m_Raw[size_t(n)].size()))) {
                if (have == m_Buffer.size()) return;
                const ssize_t r = recv(m_nReceive, m_Buffer.data() + have, m_Buffer.size() - have, 0);
                if (r <= 0) return;
                have += size_t(r);
            }
            const int64_t wall = WallNs();
            const int64_t cpu = ThreadCpuNs();
            g_Bare.m_bPicture[size_t(n)] =
                decoder.Decode(m_Buffer.data(), g_Sent.m_Raw[size_t(n)].size());
            const int64_t end = ThreadCpuNs();
            g_Bare.m_Wall[size_t(n)] = WallNs() - wall;
            g_Bare.m_Cpu[size_t(n)] = end - cpu;
            std::memmove(m_Buffer.data(), m_Buffer.data() + size, have - size);
            have -= size;
            g_Bare.m_Cycle[size_t(n)] = ThreadCpuNs() - cycle;
            cycle = ThreadCpuNs();
            m_nDecoded.store(n + 1, std::memory_order_relaxed);
        }
    }

public:
    std::atomic<int> m_nDecoded{0};  // frames the reference decoded

private:
    int m_nListen = -1, m_nReceive = -1, m_nSend = -1;
    std::vector<uint8_t> m_Bytes;
    std::vector<uint8_t> m_Buffer = std::vector<uint8_t>(1 << 21);
    plat::Thread m_Thread;
};
ReferenceReceiver g_Reference;

// The last frame whose write had begun by `t`, or -1.
int SentBy(int64_t t)
{
    const int n = g_Sent.m_nCount.load(std::memory_order_acquire);
    const auto end = g_Sent.m_Written.begin() + n;
    return int(std::upper_bound(g_Sent.m_Written.begin(), end, t) - g_Sent.m_Written.begin()) - 1;
}

// The pacing thread, asleep between frames, woken once a frame by the script thread after the
// live paint of that frame: it sends the frame to the reference.
class Pacer {
public:
    // Script thread: every sent frame up to `last` is to be decoded.
    void DecodeUpTo(int last)
    {
        {
            std::lock_guard lock(m_Lock);
            if (last <= m_nWanted) return;
            m_nWanted = last;
        }
        m_Wake.notify_one();
    }
    void Quit()
    {
        {
            std::lock_guard lock(m_Lock);
            m_bQuit = true;
        }
        m_Wake.notify_one();
    }
    // Pacing thread.
    void Run()
    {
        int next = 0;
        for (;;) {
            int last = 0;
            {
                std::unique_lock lock(m_Lock);
                m_Wake.wait(lock, [&] { return m_bQuit || m_nWanted >= next; });
                if (m_nWanted < next) return;  // asked to quit, every frame asked for done
                last = m_nWanted;
            }
            for (; next <= last; ++next) g_Reference.Send(next);
        }
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    int m_nWanted = -1;
    bool m_bQuit = false;
};
Pacer g_Pacer;

double Ms(int64_t ns) { return double(ns) / 1e6; }

// Nearest-rank percentile of a copy.
int64_t Percentile(std::vector<int64_t> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t rank = size_t(p / 100.0 * double(v.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, v.size());
    return v[rank - 1];
}

int64_t Median(const std::vector<int64_t>& v) { return Percentile(v, 50); }

struct Block {
    std::vector<int64_t> latency, liveCpu, bareCpu, bareCycle, bareWall, cpuAdded, wallAdded,
        floorCpu;
};

int Report(int perBlock, int blocks, const char* csvPath)
{
    std::FILE* csv = csvPath ? std::fopen(csvPath, "w") : nullptr;
    if (csv)
        std::fprintf(
            csv, "paint,frame,bytes,latency_us,live_cpu_us,bare_cpu_us,bare_wall_us,allocations\n");
    const int paints = g_Paints.m_nCount.load();
    const int first = kWarmUpPaints;
    const int last = std::min(paints, first + perBlock * blocks);  // exclusive

    // Each paint belongs to the frame sent last before it; the offset between paint and frame
    // numbers stays the same on a stream without gaps, so take the most common one.
    std::map<int, int> offsets;
    for (int k = first; k < last; ++k) ++offsets[SentBy(g_Paints.m_Done[size_t(k)]) - k];
    int offset = 0, seen = 0;
    for (const auto& [d, count] : offsets)
        if (count > seen) {
            offset = d;
            seen = count;
        }

    std::vector<Block> parts(static_cast<size_t>(blocks));
    Block all;
    long allocations = 0, maxAllocations = 0;
    int mismatched = 0, negative = 0, noPicture = 0;
    for (int k = first; k < last; ++k) {
        const int n = k + offset;
        if (n < 0 || n >= g_Sent.m_nCount.load()) {
            ++mismatched;
            continue;
        }
        mismatched += SentBy(g_Paints.m_Done[size_t(k)]) != n;
        noPicture += !g_Bare.m_bPicture[size_t(n)];
        const int64_t latency = g_Paints.m_Done[size_t(k)] - g_Sent.m_Written[size_t(n)];
        negative += latency < 0;
        const int64_t liveCpu = g_Paints.m_Cpu[size_t(k)] - g_Paints.m_Cpu[size_t(k - 1)];
        const long allocs =
            g_Paints.m_Allocations[size_t(k)] - g_Paints.m_Allocations[size_t(k - 1)];
        allocations += allocs;
        maxAllocations = std::max(maxAllocations, allocs);
        if (csv)
            std::fprintf(csv, "%d,%d,%zu,%.1f,%.1f,%.1f,%.1f,%ld\n", k, n,
                         g_Sent.m_Raw[size_t(n)].size(), double(latency) / 1e3,
                         double(liveCpu) / 1e3, double(g_Bare.m_Cpu[size_t(n)]) / 1e3,
                         double(g_Bare.m_Wall[size_t(n)]) / 1e3, allocs);
        for (Block* b : {&parts[size_t((k - first) / perBlock)], &all}) {
            b->latency.push_back(latency);
            b->liveCpu.push_back(liveCpu);
            b->bareCpu.push_back(g_Bare.m_Cpu[size_t(n)]);
            b->bareCycle.push_back(g_Bare.m_Cycle[size_t(n)]);
            b->floorCpu.push_back(g_Bare.m_Cycle[size_t(n)] - g_Bare.m_Cpu[size_t(n)]);
            b->bareWall.push_back(g_Bare.m_Wall[size_t(n)]);
            b->cpuAdded.push_back(liveCpu - g_Bare.m_Cpu[size_t(n)]);
            b->wallAdded.push_back(latency - g_Bare.m_Wall[size_t(n)]);
        }
    }

    if (csv) std::fclose(csv);
    std::printf("live view 176 x 144, %d frames measured in %d blocks (after %d warm-up)\n",
                last - first, blocks, first);
    std::printf("%-6s %9s %9s | %9s %9s %9s | %9s %9s   (ms; medians, p99 where named)\n", "block",
                "lat med", "lat p99", "live cpu", "bare cpu", "cpu +", "bare wall", "wall +");
    auto row = [](const char* name, const Block& b) {
        std::printf("%-6s %9.3f %9.3f | %9.3f %9.3f %9.3f | %9.3f %9.3f\n", name,
                    Ms(Median(b.latency)), Ms(Percentile(b.latency, 99)), Ms(Median(b.liveCpu)),
                    Ms(Median(b.bareCpu)), Ms(Median(b.cpuAdded)), Ms(Median(b.bareWall)),
                    Ms(Median(b.wallAdded)));
    };
    std::vector<int64_t> blockCpuAdded, blockWallAdded;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].latency.empty()) continue;
        row(std::to_string(i + 1).c_str(), parts[i]);
        blockCpuAdded.push_back(Median(parts[i].cpuAdded));
        blockWallAdded.push_back(Median(parts[i].wallAdded));
    }
    row("all", all);
    std::printf("latency: median %.3f ms, p99 %.3f ms, max %.3f ms\n", Ms(Median(all.latency)),
                Ms(Percentile(all.latency, 99)), Ms(Percentile(all.latency, 100)));
    std::printf(
        "data thread over bare decode (median of block medians): cpu %+.3f ms, "
        "wall %+.3f ms (target <= 1 ms)\n",
        Ms(Median(blockCpuAdded)), Ms(Median(blockWallAdded)));
    std::printf("data thread heap allocations: %ld over %zu frames (at most %ld in one frame)\n",
                allocations, all.latency.size(), maxAllocations);
    std::printf(
        "resident memory of the whole process (live view, simulator, recorded frames): %ld KiB\n",
        ResidentKib());
    const double liveUs = double(Median(all.liveCpu)) / 1e3;
    std::printf(
        "reference thread CPU per frame (wait, wake-up, receive and decode): %.1f us, of which "
        "the decode call %.1f us and the rest %.1f us (medians)\n",
        double(Median(all.bareCycle)) / 1e3, double(Median(all.bareCpu)) / 1e3,
        double(Median(all.floorCpu)) / 1e3);
    PrintBenchRow("live_thread_176x144", liveUs, double(Median(all.bareCycle)) / 1e3, "<=", 0.90,
                  "us",
                  "live data thread CPU per frame, socket to screen, 176x144 vs a thread "
                  "receiving the same bytes from loopback TCP, paced as the stream, decoding "
                  "with xvid to BGR");
    // Checks of the pairing and of the bare decode; all three should be 0.
    std::printf(
        "checks: %d frames paired otherwise by time, %d painted before their write, "
        "%d bare decodes without a picture (paint offset %d)\n",
        mismatched, negative, noPicture, offset);
    return all.latency.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int perBlock = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const int wanted = kWarmUpPaints + perBlock * blocks;
    if (wanted >= kMaxFrames - 64) {
        std::fprintf(stderr, "at most %d frames\n", kMaxFrames - 64 - kWarmUpPaints);
        return 2;
    }

    test::LiveViewHarness harness;
    sim::VsSimConfig config;
    config.m_Users = {{"admin", "bench"}};
    config.m_Cameras = {{"BENCH"}};
    config.m_nCameraMask = 0x1;
    config.m_nWidth = kWidth;
    config.m_nHeight = kHeight;
    config.m_Framing = sim::VsFraming::Ten;
    config.m_OnFrameSend = OnFrameSend;
    if (!g_Reference.Open()) {
        std::fprintf(stderr, "no loopback connection for the reference\n");
        return 1;
    }
    sim::VideoServerSim server(config);
    const int port = server.Start();
    if (port <= 0) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    // Started once nothing can return before Quit, which its wait needs.
    plat::Thread pacerThread;
    if (!pacerThread.Start([] {
            g_Pacer.Run();
            return 0u;
        })) {
        std::fprintf(stderr, "no thread for the pacing\n");
        return 1;
    }
    harness.WriteLiveSettings(port, u"admin", u"bench");

    bool ok = false;
    const int timeoutMs = 60000 + wanted * 100;
    // The harness ends a window's loop after two minutes, which a long run outlasts.
    plat::headless::SetLoopDeadline(timeoutMs);
    const bool ended = harness.Run(
        [&] {
            if (!test::OpenLiveView()) {
                std::fprintf(stderr, "the live view did not open\n");
                return;
            }
            LiveSession* s = test::CurrentSession();
            if (!test::InstallPaintHook(s, TimedPaint)) {
                std::fprintf(stderr, "no session to measure\n");
                return;
            }
            int handled = 0;
            const uint32_t start = plat::GetTickCount();
            while (handled < wanted + 1) {
                if (plat::GetTickCount() - start > uint32_t(timeoutMs - 20000)) {
                    std::fprintf(stderr, "only %d frames painted in time\n", handled);
                    break;
                }
                const int painted = g_Paints.m_nCount.load(std::memory_order_acquire);
                if (painted == handled) {
                    plat::Sleep(1);
                    continue;
                }
                handled = painted;
                g_Pacer.DecodeUpTo(SentBy(g_Paints.m_Done[size_t(painted - 1)]));
            }
            ok = handled >= wanted + 1;
            plat::headless::ChooseMenuItem(IDM_LIVE_STOP);
            (void)test::WaitForMainWindow(harness.MainWindow());
        },
        timeoutMs);
    server.Stop();
    g_Pacer.Quit();
    pacerThread.Join();
    g_Reference.Close();
    if (!ended || !ok) return 1;
    // How many frames each side handled in the whole run, for instruction counts per frame
    // (callgrind collecting the data thread's DataProc or the bare decoder's calls).
    std::printf("calls|live_thread_176x144|%d|%d\n", g_Paints.m_nCount.load(),
                g_Reference.m_nDecoded.load());
    return Report(perBlock, blocks, argc > 3 ? argv[3] : nullptr);
}

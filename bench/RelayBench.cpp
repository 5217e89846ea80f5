// The relay's fan-out: CPU of the whole relay (hub, encoder, HTTP front) per picture with 1,
// 10 and 50 MJPEG clients of one camera, against the same with 1 client, at 176 x 144 and
// 720 x 576. The clients are curl processes, so their own CPU is not counted. Then the time
// from a frame's arrival (the Video Server simulator about to write it to the relay's live
// session) to the last byte of its part read by a loopback client, at 176 x 144. A plain
// program: `bench_relay FRAMES` prints one row per size and count and the latency's median
// (bench/BenchRow.h). `bench_relay --m4v FILE COUNT` writes the MPEG-4 stream the simulator
// sends for its first camera, for bench/run.sh to give ffmpeg the same frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRow.h"
#include "bridge/CameraHub.h"
#include "bridge/HttpFront.h"
#include "bridge/LiveCameraSource.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "sim/media/PatternEncoder.h"
#include "sim/videoserver/VideoServerSim.h"

namespace {

using namespace orvela::bridge;
using Clock = std::chrono::steady_clock;

// Bars with a moving block, 25 pictures a second once told to go.
class PacedSource final : public CameraSource {
public:
    PacedSource(int width, int height, std::atomic<int>& go, std::atomic<int>& sent)
        : m_nWidth(width), m_nHeight(height), m_Go(go), m_Sent(sent)
    {
    }
    ~PacedSource() override { Stop(); }
    SourceOutcome Start(PictureTarget& target) override
    {
        SourceOutcome out;
        out.m_CameraNames = {"Bench"};
        m_bRun = 1;
        if (!m_Thread.Start([this, &target] {
                const size_t stride = (size_t(m_nWidth) * 3 + 3) / 4 * 4;
                std::vector<uint8_t> bits(stride * size_t(m_nHeight));
                auto next = Clock::now();
                for (int n = 0; m_bRun; ++n) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::milliseconds(40);
                    if (!m_Go) continue;
                    for (int y = 0; y < m_nHeight; ++y)
                        for (int x = 0; x < m_nWidth; ++x) {
                            uint8_t* p = &bits[size_t(y) * stride + size_t(x) * 3];
                            const bool block = ((x + n * 2) / 16) % 8 == 0 && y / 16 % 2 == 0;
                            p[0] = uint8_t(block ? 128 : (x * 8 / m_nWidth) * 32);
                            p[1] = uint8_t(block ? 128 : 255 - (x * 8 / m_nWidth) * 32);
                            p[2] = uint8_t(y * 255 / m_nHeight);
                        }
                    target.OnPicture(bits.data(), stride, m_nWidth, m_nHeight);
                    ++m_Sent;
                }
                return 0u;
            }))
            return out;
        out.m_Kind = SourceOutcome::Kind::Streaming;
        return out;
    }
    bool Running(std::string&) override { return true; }
    void Stop() override
    {
        m_bRun = 0;
        m_Thread.Join();
    }

private:
    int m_nWidth;
    int m_nHeight;
    std::atomic<int>& m_Go;
    std::atomic<int>& m_Sent;
    std::atomic<int> m_bRun{0};
    plat::Thread m_Thread;
};

double ProcessCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// CPU milliseconds per picture with `clients` readers; negative when the run failed.
double CpuPerFrame(int width, int height, int clients, int frames)
{
    std::atomic<int> go{0};
    std::atomic<int> sent{0};
    HubLimits limits;
    limits.m_nMaxClientsPerCamera = 64;
    limits.m_nMaxClients = 64;
    CameraHub hub({"bench"},
                  [&](int, int) { return std::make_unique<PacedSource>(width, height, go, sent); },
                  limits);
    HttpFront front(hub, FrontOptions{});
    std::string error;
    if (!front.Start(error) || !hub.Start()) return -1;
    const std::string url =
        "http://127.0.0.1:" + std::to_string(front.Port()) + "/bench/1/mjpeg";
    std::vector<FILE*> readers;
    for (int i = 0; i < clients; ++i)
        readers.push_back(popen(("curl -s -o /dev/null --max-time 120 " + url).c_str(), "r"));
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (hub.TotalClients() < clients && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double perFrame = -1;
    if (hub.TotalClients() == clients) {
        const double start = ProcessCpuMs();
        go = 1;
        while (sent < frames) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        perFrame = (ProcessCpuMs() - start) / double(sent.load());
    }
    front.Stop();  // ends the streams, so the readers end
    hub.Stop();
    for (FILE* r : readers) (void)pclose(r);
    return perFrame;
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Milliseconds from a frame's arrival to its part's last byte at the client, the median of
// `frames` parts; negative when the run failed. A part is set against the newest frame sent
// before it ends: at 25 frames a second and a few milliseconds' delay, its own.
double LatencyMedianMs(int frames)
{
    std::atomic<int64_t> sentNs{0};
    sim::VsSimConfig cfg = sim::VsDemoConfig("bench-Pw-1");
    cfg.m_OnFrameSend = [&sentNs](const uint8_t*, size_t) { sentNs = NowNs(); };
    sim::VideoServerSim device(cfg);
    const int simPort = device.Start(0);
    if (simPort <= 0) return -1;
    LiveDeviceAddress address;
    address.m_szHost = "127.0.0.1";
    address.m_nPort = simPort;
    address.m_szUser = "admin";
    address.m_Password = plat::FromUtf8("bench-Pw-1");
    CameraHub hub({"bench"},
                  [&](int, int camera) { return std::make_unique<LiveCameraSource>(address, camera); },
                  HubLimits{});
    HttpFront front(hub, FrontOptions{});
    std::string error;
    if (!front.Start(error) || !hub.Start()) return -1;

    std::vector<double> delays;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(front.Port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // HTTP/1.0: the stream comes without chunks, as it is written.
    const std::string request = "GET /bench/1/mjpeg HTTP/1.0\r\n\r\n";
    if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        send(client, request.data(), request.size(), 0) == ssize_t(request.size())) {
        std::string buffer;
        size_t partEnd = 0;  // where the current part's picture ends; 0: looking for a header
        const auto until = Clock::now() + std::chrono::seconds(30 + frames / 10);
        // The first parts wait for the session to start: they are not counted.
        int skip = 5;
        while (int(delays.size()) < frames && Clock::now() < until) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char chunk[65536];
            const ssize_t n = recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, size_t(n));
            for (;;) {
                if (partEnd == 0) {
                    const size_t length = buffer.find("Content-Length: ");
                    const size_t body = buffer.find("\r\n\r\n", length);
                    if (length == std::string::npos || body == std::string::npos) break;
                    partEnd = body + 4 + size_t(std::atol(buffer.c_str() + length + 16));
                }
                if (buffer.size() < partEnd) break;
                if (skip > 0) --skip;
                else delays.push_back(double(NowNs() - sentNs.load()) / 1e6);
                buffer.erase(0, partEnd);
                partEnd = 0;
            }
        }
    }
    if (client >= 0) close(client);
    front.Stop();
    hub.Stop();
    device.Stop();
    if (int(delays.size()) < frames) return -1;
    std::sort(delays.begin(), delays.end());
    return delays[delays.size() / 2];
}

// The first camera's frames as the simulator codes them (its label, a clock 40 ms a frame,
// a key frame a second), as one MPEG-4 elementary stream.
bool WriteStream(const char* path, int count)
{
    testmedia::PatternEncoder encoder;
    if (!encoder.Open(176, 144, 25)) return false;
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    std::vector<uint8_t> frame;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        testmedia::PatternEncoder::Look look;
        look.label = "Entrance";
        look.clockMs = uint32_t(i) * 40;
        ok = encoder.EncodeNext(look, frame) > 0 &&
             std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
    }
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--m4v") return WriteStream(argv[2], std::atoi(argv[3])) ? 0 : 1;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 250;
    for (const auto& [w, h] : {std::pair{176, 144}, std::pair{720, 576}}) {
        const double one = CpuPerFrame(w, h, 1, frames);
        for (int clients : {10, 50}) {
            const double many = CpuPerFrame(w, h, clients, frames);
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const std::string name = "relay_fanout_" + std::to_string(clients) + "_" + size;
            const std::string what = "relay CPU per picture, " + std::to_string(clients) +
                                     " MJPEG clients against 1, " + size;
            if (one <= 0 || many <= 0) {
                std::fprintf(stderr, "bench_relay: the run with %d clients failed\n", clients);
                return 1;
            }
            PrintBenchRow(name.c_str(), many * 1000, one * 1000, "<=", 1.15, "us", what.c_str());
        }
    }
    const double latency = LatencyMedianMs(frames);
    if (latency < 0) {
        std::fprintf(stderr, "bench_relay: the latency run failed\n");
        return 1;
    }
    PrintBenchLimit("relay_latency_176x144", latency, -1, "<=", 5, "ms",
                    "relay, frame arrival to its part's last byte at a loopback client, median, "
                    "176x144");
    return 0;
}

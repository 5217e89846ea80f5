// Eight live sessions at once in one process, Video Servers and DVRs mixed, each against a
// simulator of its own and driven headless through the command-line face, for a stretch of
// real time: cameras switched, painted pictures tapped and snapshots saved, every picture
// checked to show its own server's selected camera. Under the thread sanitizer it shows that
// nothing of one session is shared with another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/CliSupport.h"
#include "cli/DvrTool.h"
#include "cli/LiveQueue.h"
#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveMessages.h"
#include "core/LiveSession.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "protocol/dvr/DvrWire.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {
namespace {

constexpr int kSessions = 8;
constexpr int kCameras = 3;
constexpr int kDvrChannelsUsed[kCameras] = {0, 2, 5};
// How long one camera stays selected, and the bound for a switch to show on the pictures.
constexpr uint32_t kHoldMs = 1200;
constexpr uint32_t kSettleBoundMs = 10000;
constexpr uint32_t kSnapshotBoundMs = 10000;

// ORVELA_MANY_SESSIONS_SECONDS shortens the run on a developer's machine (1 to 20 seconds);
// CI runs the whole 20.
int RunSeconds()
{
    const char* text = std::getenv("ORVELA_MANY_SESSIONS_SECONDS");
    const int v = text ? std::atoi(text) : 0;
    return v >= 1 && v <= 20 ? v : 20;
}

bool IsDvr(int server) { return server % 2 == 1; }

std::string CameraName(int server, int camera)
{
    // Words, not numbers: after the line doubling some digits look alike.
    static constexpr const char* kServers[kSessions] = {"NORTH", "SOUTH", "EAST", "WEST",
                                                        "HILL",  "LAKE",  "PARK", "DOCK"};
    static constexpr const char* kCameraWords[kCameras] = {"GATE", "YARD", "ROOF"};
    std::string name = kServers[server];
    name += ' ';
    name += kCameraWords[camera];
    return name;
}

// What the simulator paints on a camera's pictures.
std::string Label(int server, int camera)
{
    if (!IsDvr(server)) return CameraName(server, camera);
    std::string label = "CH";
    label += std::to_string(kDvrChannelsUsed[camera]);
    label += ' ';
    label += CameraName(server, camera);
    label += " Q75";
    return label;
}

// Every label of every server: a picture must be nearest to its own server's camera.
std::vector<std::string> AllLabels()
{
    std::vector<std::string> labels;
    for (int server = 0; server < kSessions; ++server)
        for (int camera = 0; camera < kCameras; ++camera) labels.push_back(Label(server, camera));
    return labels;
}

int LabelIndex(int server, int camera) { return server * kCameras + camera; }

// The painted picture, copied by the painting thread (PaintMutex held) when the test asks.
struct PictureTap {
    std::atomic<int> m_bWanted{0};
    std::atomic<int> m_bTaken{0};
    RgbPicture m_Picture;  // written before m_bTaken is set, read after it is seen

    void Take(LiveSession& s)
    {
        if (!m_bWanted) return;
        s.UpdateDisplayImage(false);
        const DisplayImage& image = s.m_DisplayImage;
        if (!image.IsValid()) return;
        m_Picture = FromBottomUpBgr(image.m_pBits.get(), image.m_nWidth, image.m_nHeight,
                                    static_cast<int>(image.m_nStride));
        m_bWanted = 0;
        m_bTaken = 1;
    }
};

// One session and its server, run by a thread of its own as a tool's main thread would.
class SessionRun {
public:
    SessionRun(int server, const std::vector<std::string>& labels)
        : m_nServer(server), m_bDvr(IsDvr(server)), m_Labels(labels)
    {
    }

    // Starts the simulator; false when it could not listen.
    bool StartServer()
    {
        int port = -1;
        if (m_bDvr) {
            sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
            cfg.m_nFramesPerSecond = 20;
            cfg.m_Cameras.clear();
            for (int c = 0; c < kCameras; ++c)
                cfg.m_Cameras.push_back({kDvrChannelsUsed[c], CameraName(m_nServer, c)});
            m_pDvrSim = std::make_unique<sim::DvrSim>(cfg);
            port = m_pDvrSim->Start();
        } else {
            sim::VsSimConfig cfg;
            cfg.m_Users = {{"admin", "secret"}};
            cfg.m_Cameras.clear();
            for (int c = 0; c < kCameras; ++c) cfg.m_Cameras.emplace_back(CameraName(m_nServer, c));
            cfg.m_nCameraMask = 0x7;
            m_pVsSim = std::make_unique<sim::VideoServerSim>(cfg);
            port = m_pVsSim->Start();
        }
        m_nPort = port;
        return port > 0;
    }

    // The thread's work: connect, then switch cameras and check pictures until `seconds` of
    // real time have passed. Any failure is noted in m_Failures.
    void Run(int seconds)
    {
        m_Queue.OnPicture([this](LiveSession& live) {
            m_Tap.Take(live);
            if (m_Tap.m_bTaken) m_Queue.Notify();
        });
        m_pSession = std::make_unique<LiveSession>(&m_Queue);
        LiveSession& s = *m_pSession;
        plat::CopyText(s.m_szSnapshotDir,
                       plat::FromUtf8("manysessions" + std::to_string(m_nServer + 1)));
        cli::LiveToolOptions o;
        o.m_szHost = "127.0.0.1";
        o.m_szPort = std::to_string(m_nPort);
        o.m_szUser = "admin";
        bool dvr = false;
        if (cli::ConnectLiveTool(s, o, u"secret", &dvr) != cli::kExitOk)
            return Fail("the connect failed");
        if (dvr != m_bDvr) return Fail("the server's kind was taken for the other");
        if (m_bDvr && cli::StartDvrTool(s, m_Queue, 1) != cli::kExitOk)
            return Fail("the DVR's login or camera choice failed");

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (int round = 0; std::chrono::steady_clock::now() < end && m_Failures.empty();
             ++round) {
            const int camera = round % kCameras;
            if (round > 0 && !Switch(camera)) return Fail("the camera switch failed");
            if (!Settle(camera)) return;
            if (!Snapshot(camera)) return;
            // The camera held for a while, its pictures checked as they come.
            const auto hold = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldMs);
            while (std::chrono::steady_clock::now() < hold && m_Failures.empty()) {
                RgbPicture picture;
                if (!TapPicture(picture, kSettleBoundMs)) return Fail("no picture came");
                const int nearest = NearestLabel(picture, m_Labels, !m_bDvr);
                if (nearest != LabelIndex(m_nServer, camera))
                    return Fail("a picture showed label " + LabelText(nearest) + " for camera " +
                                std::to_string(camera + 1));
                ++m_nPictures;
            }
            ++m_nSwitches;
        }
        if (m_nDisconnects) Fail("the session was disconnected");
        if (m_Queue.DvrError()) Fail("the DVR worker ended with error " +
                                     std::to_string(m_Queue.DvrError()));
    }

    // Stops the session, then the server (the test's thread, after the run's thread ended).
    void Stop()
    {
        if (m_pSession) (void)m_pSession->StopLiveView();
        m_pSession.reset();
        m_pVsSim.reset();
        m_pDvrSim.reset();
    }

    const int m_nServer;
    const bool m_bDvr;
    std::vector<std::string> m_Failures;
    int m_nPictures = 0;
    int m_nSnapshots = 0;
    int m_nSwitches = 0;

private:
    void Fail(const std::string& what)
    {
        m_Failures.push_back("session " + std::to_string(m_nServer + 1) +
                             (m_bDvr ? " (DVR): " : " (Video Server): ") + what);
    }

    std::string LabelText(int index) const
    {
        if (index < 0) return "none clearly";
        std::string text = m_Labels[size_t(index)];
        text.insert(text.begin(), '[');
        text.push_back(']');
        return text;
    }

    bool Switch(int camera)
    {
        LiveSession& s = *m_pSession;
        if (!m_bDvr) return SwitchToCameraEntry(s, camera);
        const int channel = DvrChannelOfEntry(s.m_DvrCameraList.data(), camera);
        if (channel != kDvrChannelsUsed[camera]) return false;
        s.m_nSelCamera = camera;
        PostDvrCommand(s, kDvrSelectCamera, {channel});
        return s.m_bDvrRunning != 0;
    }

    // Waits until `done`, at most ms of real time, ticking a DVR's display timer as a window
    // would and counting the worker messages; false when the time ran out or the session ended.
    bool Until(const std::function<bool()>& done, uint32_t ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            uint32_t message = 0;
            while (m_Queue.Take(message)) m_nDisconnects += message == WM_LIVE_DISCONNECT;
            if (done()) return true;
            if (m_nDisconnects || m_Queue.DvrError() ||
                std::chrono::steady_clock::now() >= until)
                return false;
            if (m_bDvr && m_Queue.DvrTimerRunning()) DvrTimerProc(*m_pSession);
            (void)m_Queue.Wait(done, kDvrTimerMs);
        }
    }

    bool TapPicture(RgbPicture& picture, uint32_t ms)
    {
        m_Tap.m_bTaken = 0;
        m_Tap.m_bWanted = 1;
        const bool taken = Until([this] { return m_Tap.m_bTaken != 0; }, ms);
        m_Tap.m_bWanted = 0;
        if (taken) picture = m_Tap.m_Picture;
        return taken;
    }

    // After a switch the pictures on their way still show the camera before; each picture
    // meanwhile must show one of this server's cameras.
    bool Settle(int camera)
    {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleBoundMs);
        while (std::chrono::steady_clock::now() < until) {
            RgbPicture picture;
            if (!TapPicture(picture, kSettleBoundMs)) break;
            const int nearest = NearestLabel(picture, m_Labels, !m_bDvr);
            if (nearest == LabelIndex(m_nServer, camera)) return true;
            if (nearest >= 0 && nearest / kCameras != m_nServer) {
                Fail("a picture showed another server's camera, " + LabelText(nearest));
                return false;
            }
        }
        Fail("camera " + std::to_string(camera + 1) + " did not come within the bound");
        return false;
    }

    // A snapshot through the session, its file decoded and checked.
    bool Snapshot(int camera)
    {
        LiveSession& s = *m_pSession;
        s.m_szSnapshotPath[0] = 0;
        s.m_bSnapshotRequest = 1;
        if (!Until([&s] { return s.m_bSnapshotRequest == 0; }, kSnapshotBoundMs)) {
            Fail("no snapshot was saved");
            return false;
        }
        const std::u16string path(plat::TextView(s.m_szSnapshotPath));
        if (path.rfind(u"\\", 0) != 0) {
            Fail("the snapshot failed: " + plat::ToUtf8(path));
            return false;
        }
        std::ifstream file(plat::HostPath(path), std::ios::binary);
        const std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(file)), {});
        const DecodedJpeg decoded = DecodeWithLibjpeg(jpeg.data(), jpeg.size());
        const int nearest =
            NearestLabel(RgbPicture{decoded.width, decoded.height, decoded.rgb}, m_Labels, !m_bDvr);
        if (nearest != LabelIndex(m_nServer, camera)) {
            Fail("the snapshot showed label " + LabelText(nearest) + " for camera " +
                 std::to_string(camera + 1));
            return false;
        }
        ++m_nSnapshots;
        return true;
    }

    const std::vector<std::string>& m_Labels;
    int m_nPort = -1;
    std::unique_ptr<sim::VideoServerSim> m_pVsSim;
    std::unique_ptr<sim::DvrSim> m_pDvrSim;
    PictureTap m_Tap;
    int m_nDisconnects = 0;
    // Before the session, which paints and posts into it until it is gone.
    cli::LiveQueue m_Queue;
    std::unique_ptr<LiveSession> m_pSession;
};

TEST(ManySessions, EightAtOnceEachShowsItsOwnServersCameras)
{
    // The snapshots go under a storage root of the test's own.
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) /
        ("orvela-many-sessions-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    plat::SetStorageRoot(root.string());
    ASSERT_TRUE(plat::EnsureStorageRoot());

    const std::vector<std::string> labels = AllLabels();
    std::vector<std::unique_ptr<SessionRun>> runs;
    for (int i = 0; i < kSessions; ++i) {
        runs.push_back(std::make_unique<SessionRun>(i, labels));
        ASSERT_TRUE(runs.back()->StartServer()) << "simulator " << i + 1;
    }
    const int seconds = RunSeconds();
    std::vector<plat::Thread> threads(kSessions);
    for (int i = 0; i < kSessions; ++i) {
        SessionRun* run = runs[size_t(i)].get();
        ASSERT_TRUE(threads[size_t(i)].Start([run, seconds] {
            run->Run(seconds);
            return 0u;
        }));
    }
    for (plat::Thread& t : threads) t.Join();
    for (auto& run : runs) run->Stop();

    for (const auto& run : runs) {
        for (const std::string& failure : run->m_Failures) ADD_FAILURE() << failure;
        // Every camera was shown at least once, each with a snapshot.
        EXPECT_GE(run->m_nSwitches, seconds >= 5 ? kCameras : 1) << "session " << run->m_nServer + 1;
        EXPECT_GE(run->m_nSnapshots, run->m_nSwitches) << "session " << run->m_nServer + 1;
        EXPECT_GT(run->m_nPictures, 0) << "session " << run->m_nServer + 1;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvela::test

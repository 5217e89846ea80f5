// `orvela relay` as users run it, against the bundled Video Server and DVR simulators on loopback,
// read by ffmpeg and curl.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/dvr/DvrDisplay.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/bridge/FakeSource.h"
#include "tests/bridge/HttpClient.h"
#include "tests/bridge/RelayProcess.h"
#include "tests/cli/CliRun.h"
#include "tests/support/JpegCheck.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TimeScale.h"

namespace orvela::bridge {
namespace {

using namespace std::chrono_literals;
using test::Curl;
using test::RelayProcess;
using test::WaitUntil;

constexpr const char* kSimPassword = "sim-Pw-4417";
constexpr const char* kRelayPassword = "relay-Pw-9023";

// Logins that open a session (not the status and video connections bound to one).
int SessionLogins(const sim::VideoServerSim& s)
{
    int n = 0;
    for (const sim::VsLoginRecord& r : s.Logins())
        if (r.m_nTicketIssued != 0) ++n;
    return n;
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        (void)pclose(pipe);
    }
    return out;
}

class RelayRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.Path().empty());
        m_nSimPort = m_Sim.Start(0);
        ASSERT_GT(m_nSimPort, 0);
        setenv("RELAY_TEST_SIM_PW", kSimPassword, 1);
    }

    // A configuration with the device DEV on the simulator (and `alsoNamed`, the same device
    // under another name, when given).
    std::string WriteConfig(const std::string& extra, int perCamera = 16, int idle = 10,
                            const std::string& alsoNamed = "")
    {
        const std::string path = m_Dir.Path() + "/relay.toml";
        std::ofstream file(path);
        file << "listen = \"127.0.0.1:0\"\nidle_seconds = " << idle
             << "\nmax_clients_per_camera = " << perCamera << "\n"
             << extra;
        for (const std::string& name : {std::string("DEV"), alsoNamed})
            if (!name.empty())
                file << "[[device]]\nname = \"" << name << "\"\nhost = \"127.0.0.1\"\nport = "
                     << m_nSimPort << "\nuser = \"admin\"\npassword_env = \"RELAY_TEST_SIM_PW\"\n";
        return path;
    }
    // Starts the relay and takes the port of its first line; false with the reason shown.
    bool Listening(RelayProcess& relay, const std::vector<std::string>& args)
    {
        if (!relay.Start(args)) return false;
        m_nPort = relay.WaitListening();
        if (m_nPort <= 0) ADD_FAILURE() << test::ReadAll(relay.Err());
        return m_nPort > 0;
    }
    // A simulator of the test's own in place of the fixture's.
    bool OwnSim(const sim::VsSimConfig& cfg)
    {
        m_pOwnSim = std::make_unique<sim::VideoServerSim>(cfg);
        m_nSimPort = m_pOwnSim->Start(0);
        return m_nSimPort > 0;
    }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + path;
    }
    nlohmann::json Status(const std::string& curlArgs = "")
    {
        return nlohmann::json::parse(Curl(curlArgs + " " + Url("/status")).m_szBody, nullptr, false);
    }
    // ffmpeg's frame checksums of `frames` frames of a stream, within 10 s.
    std::string FfmpegFrames(const std::string& path, int frames) const
    {
        return Shell("timeout 10 ffmpeg -v error -f mpjpeg -i " + Url(path) + " -frames:v " +
                     std::to_string(frames) + " -f framecrc - 2>&1");
    }
    // Every frame ffmpeg decodes gives one line of its frame checksums.
    static int DecodedFrames(const std::string& frames)
    {
        int decoded = 0;
        for (const std::string& line : orvela::test::Lines(frames))
            if (!line.empty() && line[0] != '#') ++decoded;
        return decoded;
    }
    // A stream client kept while the device stops and starts again on the same port.
    void SurvivesRestart(const std::function<void()>& stop, const std::function<int()>& start);
    std::string CameraState(int camera = 1)
    {
        nlohmann::json s = Status();  // not const: a missing entry reads as null
        if (s.is_discarded()) return "";
        const nlohmann::json& state = s["devices"][0]["cameras"][camera - 1]["state"];
        return state.is_string() ? state.get<std::string>() : "";
    }

    orvela::test::TempDir m_Dir;
    sim::VideoServerSim m_Sim{sim::VsDemoConfig(kSimPassword)};
    std::unique_ptr<sim::VideoServerSim> m_pOwnSim;
    int m_nSimPort = 0;
    int m_nPort = 0;
};

TEST_F(RelayRun, FfmpegReadsFiftyFramesOfTheStream)
{
    // Two devices, whose sessions connect at the same time at start.
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("", 16, 10, "OTHER")}));
    ASSERT_TRUE(WaitUntil([&] {
        nlohmann::json s = Status();  // not const: a missing entry reads as null
        return !s.is_discarded() && s["devices"][0]["cameras_known"] == true &&
               s["devices"][1]["cameras_known"] == true;
    }, 20s));
    const std::string frames = FfmpegFrames("/DEV/1/mjpeg", 50);
    EXPECT_EQ(DecodedFrames(frames), 50) << frames;
    // The picture is the camera's: 176 x 144.
    EXPECT_NE(frames.find("176x144"), std::string::npos) << frames;
    EXPECT_EQ(relay.Stop(), 0);
    EXPECT_NE(test::ReadAll(relay.Out()).find("Stopped."), std::string::npos);
}

TEST_F(RelayRun, PicturesAreTheShownOnesWithThePrivacyMaskBlack)
{
    sim::VsSimConfig cfg = sim::VsDemoConfig(kSimPassword);
    cfg.m_Framing = sim::VsFraming::Masked;
    ASSERT_TRUE(OwnSim(cfg));
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    const auto snapshot = Curl(Url("/DEV/1/snapshot.jpg"));
    ASSERT_EQ(snapshot.m_nStatus, 200);
    const DecodedJpeg picture = DecodeWithLibjpeg(
        reinterpret_cast<const uint8_t*>(snapshot.m_szBody.data()), snapshot.m_szBody.size());
    ASSERT_EQ(picture.width, 176);
    ASSERT_EQ(picture.height, 144);
    const auto at = [&](int x, int y, int c) {
        return int(picture.rgb[(size_t(y) * 176 + size_t(x)) * 3 + size_t(c)]);
    };
    // Inside the mask (away from its edges, where the encoder's blocks blur): black.
    int brightest = 0;
    for (int y = sim::kVsSimMask.m_nTop + 8; y < sim::kVsSimMask.m_nBottom - 8; ++y)
        for (int x = sim::kVsSimMask.m_nLeft + 8; x < sim::kVsSimMask.m_nRight - 8; ++x)
            for (int c = 0; c < 3; ++c) brightest = std::max(brightest, at(x, y, c));
    EXPECT_LT(brightest, 24);
    // Beside it, the picture: the bars at the right are far from black.
    int right = 0;
    for (int y = 50; y < 90; ++y) right = std::max(right, at(120, y, 0) + at(120, y, 1) + at(120, y, 2));
    EXPECT_GT(right, 150);
    EXPECT_EQ(relay.Stop(), 0);
}

// Mean absolute difference per sample of two decoded pictures of one size.
double MeanDifference(const DecodedJpeg& a, const DecodedJpeg& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return a.rgb.empty() ? 255 : sum / double(a.rgb.size());
}

TEST_F(RelayRun, PicturesMatchWhatTheViewerSaves)
{
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    for (int camera : {1, 2}) {
        const auto relayed = Curl(Url("/DEV/" + std::to_string(camera) + "/snapshot.jpg"));
        ASSERT_EQ(relayed.m_nStatus, 200) << camera;
        // The viewer's own snapshot of the same camera, a moment apart: the pattern moves a
        // little between the two, the rest (orientation, colours, geometry) is the same.
        const std::string out = m_Dir.Path() + "/viewer" + std::to_string(camera);
        std::string command = "'";
        command += std::getenv("ORVELA_PROGRAM_DIR");
        command += "/orvela' snapshot --host 127.0.0.1 --user admin";
        command += " --password-env RELAY_TEST_SIM_PW --port " + std::to_string(m_nSimPort);
        command += " --camera " + std::to_string(camera) + " --out '" + out + "' 2>&1";
        const std::string saved = Shell(command);
        const std::vector<std::string> lines = orvela::test::Lines(saved);
        ASSERT_EQ(lines.size(), 1u) << saved;
        const std::string viewerJpeg = test::ReadAll(lines[0]);
        const DecodedJpeg a = DecodeWithLibjpeg(
            reinterpret_cast<const uint8_t*>(relayed.m_szBody.data()), relayed.m_szBody.size());
        const DecodedJpeg b = DecodeWithLibjpeg(
            reinterpret_cast<const uint8_t*>(viewerJpeg.data()), viewerJpeg.size());
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        const double difference = MeanDifference(a, b);
        EXPECT_LT(difference, 8.0) << "camera " << camera;
        // The pattern's bars are vertical, so a picture upside down differs little: it must
        // still match clearly worse than the one the relay sent.
        DecodedJpeg flipped = a;
        const size_t row = size_t(a.width) * 3;
        for (size_t y = 0; y < size_t(a.height); ++y)
            std::copy_n(a.rgb.begin() + std::ptrdiff_t((size_t(a.height) - 1 - y) * row), row,
                        flipped.rgb.begin() + std::ptrdiff_t(y * row));
        EXPECT_LT(difference + 2.0, MeanDifference(flipped, b)) << "camera " << camera;
    }
    EXPECT_EQ(relay.Stop(), 0);
}

TEST_F(RelayRun, ClientsShareOneLoginAndTheSessionEndsWhenIdle)
{
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("", 5, 1)}));
    // The relay looks at the device once at start; that session ends after the idle time.
    ASSERT_TRUE(WaitUntil([&] { return Status()["devices"][0]["cameras_known"] == true; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "idle"; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return m_Sim.Count(sim::VsEvent::Disconnect) ==
                                       m_Sim.Count(sim::VsEvent::Connection); }, 10s));
    const int loginsBefore = SessionLogins(m_Sim);
    const int threadsBefore = relay.Threads();
    const int fdsBefore = relay.Descriptors();

    // Stream clients that stay until they are stopped, however long the rest takes.
    std::vector<std::unique_ptr<test::ChildProcess>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(
            std::make_unique<test::ChildProcess>(m_Dir.Path(), "client" + std::to_string(i)));
        ASSERT_TRUE(clients.back()->Spawn(
            {"/bin/sh", "-c", "exec curl -s --max-time 60 -o /dev/null " + Url("/DEV/1/mjpeg")}));
    }
    ASSERT_TRUE(WaitUntil([&] { return Status()["clients"] == 5; }, 10s));
    const auto sixth = Curl(Url("/DEV/1/mjpeg"), 3);
    EXPECT_EQ(sixth.m_nStatus, 503);
    for (int i = 0; i < 10; ++i) {
        const auto snapshot = Curl(Url("/DEV/1/snapshot.jpg"));
        EXPECT_EQ(snapshot.m_nStatus, 200) << i;
        EXPECT_EQ(snapshot.m_szBody.substr(0, 2), "\xFF\xD8") << i;
    }
    EXPECT_EQ(SessionLogins(m_Sim) - loginsBefore, 1);
    for (const auto& c : clients) (void)c->Stop();

    // All gone: logged out once the idle time (1 s) and the last snapshot's wait (2 s) are
    // over, the relay back to where it was.
    ASSERT_TRUE(WaitUntil([&] { return m_Sim.Count(sim::VsEvent::Disconnect) ==
                                       m_Sim.Count(sim::VsEvent::Connection); }, 5s));
    EXPECT_EQ(CameraState(), "idle");
    EXPECT_TRUE(WaitUntil([&] { return relay.Threads() == threadsBefore; }, 5s))
        << relay.Threads() << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(WaitUntil([&] { return relay.Descriptors() == fdsBefore; }, 5s))
        << relay.Descriptors() << " descriptors, " << fdsBefore << " before";
    EXPECT_EQ(SessionLogins(m_Sim) - loginsBefore, 1);
    EXPECT_EQ(relay.Stop(), 0);
}

// Pixels of red where the window puts the recording mark: the simulator's label is there,
// white on black.
int RedPixelsOfTheMark(const DecodedJpeg& picture)
{
    DvrMarkPlace at;
    if (!DvrRecordMarkPlace(picture.width, picture.height, false, at)) return -1;
    int red = 0;
    for (int y = at.nTop; y < at.nTop + at.nHeight; ++y)
        for (int x = at.nLeft; x < at.nLeft + at.nWidth; ++x) {
            const uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            red += p[0] > 128 && p[1] < 96 && p[2] < 96;
        }
    return red;
}

TEST_F(RelayRun, RelaysADvrCameraWithoutTheRecordingMarkOverOneLogin)
{
    sim::DvrSimConfig cfg = sim::DvrDemoConfig(kSimPassword);
    cfg.m_Cameras = {{0, "LOBBY"}, {2, "GATE"}, {5, "YARD"}};
    cfg.m_Status[2] = 3;  // the second camera records from the start: the window marks it
    const std::vector<std::string> labels = {"CH0 LOBBY Q75", "CH2 GATE Q75", "CH5 YARD Q75"};
    sim::DvrSim dvr(cfg);
    m_nSimPort = dvr.Start();
    ASSERT_GT(m_nSimPort, 0);
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("", 16, 2)}));
    // The look at the device at start, and its end after the idle time.
    ASSERT_TRUE(WaitUntil([&] { return Status()["devices"][0]["cameras_known"] == true; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "idle"; }, 20s));
    EXPECT_EQ(Status()["devices"][0]["cameras"].size(), 3u) << Status().dump();
    const int loginsBefore = dvr.Count(sim::DvrSimEvent::Login);

    std::vector<FILE*> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(popen(("curl -s --max-time 8 -o /dev/null " + Url("/DEV/2/mjpeg")).c_str(), "r"));
    ASSERT_TRUE(WaitUntil([&] { return Status()["clients"] == 3; }, 10s));
    const std::string frames = FfmpegFrames("/DEV/2/mjpeg", 20);
    EXPECT_EQ(DecodedFrames(frames), 20) << frames;
    EXPECT_NE(frames.find("176x144"), std::string::npos) << frames;
    for (int i = 0; i < 5; ++i) {
        const auto snapshot = Curl(Url("/DEV/2/snapshot.jpg"));
        ASSERT_EQ(snapshot.m_nStatus, 200) << i << ": " << snapshot.m_szBody;
        const auto* bytes = reinterpret_cast<const uint8_t*>(snapshot.m_szBody.data());
        const DecodedJpeg picture = DecodeWithLibjpeg(bytes, snapshot.m_szBody.size());
        EXPECT_EQ(orvela::test::NearestLabel(orvela::test::RgbPicture{picture.width, picture.height, picture.rgb},
                                     labels, false),
                  1)
            << i;
        EXPECT_EQ(RedPixelsOfTheMark(picture), 0) << i;
    }
    EXPECT_EQ(dvr.Count(sim::DvrSimEvent::Login) - loginsBefore, 1);
    for (FILE* c : clients) (void)pclose(c);
    EXPECT_EQ(relay.Stop(), 0);
    EXPECT_EQ(dvr.Count(sim::DvrSimEvent::Login) - loginsBefore, 1);
}

TEST_F(RelayRun, BasicAuthAndNoPasswordInAnyOutput)
{
    const std::string pwFile = m_Dir.Path() + "/relay.pw";
    std::ofstream(pwFile) << kRelayPassword << "\n";
    ASSERT_EQ(chmod(pwFile.c_str(), 0600), 0);
    const std::string config =
        WriteConfig("[auth]\nuser = \"viewer\"\npassword_file = \"relay.pw\"\n");
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", config}));

    std::string served;
    const auto none = Curl(Url("/DEV/1/snapshot.jpg"));
    const auto wrong = Curl("-u viewer:nope " + Url("/DEV/1/snapshot.jpg"));
    const auto right = Curl(std::string("-u viewer:") + kRelayPassword + " " + Url("/DEV/1/snapshot.jpg"));
    EXPECT_EQ(none.m_nStatus, 401);
    EXPECT_NE(none.m_szHead.find("WWW-Authenticate: Basic"), std::string::npos);
    EXPECT_EQ(wrong.m_nStatus, 401);
    EXPECT_EQ(right.m_nStatus, 200);
    const std::string auth = std::string("-u viewer:") + kRelayPassword;
    const nlohmann::json status = Status(auth);
    EXPECT_EQ(status["auth_failures"], 2);
    for (const char* page : {"/", "/status", "/metrics", "/DEV/1/mjpeg"})
        served += Curl(auth + " " + Url(page), 1).m_szHead + Curl(auth + " " + Url(page), 1).m_szBody;
    served += none.m_szHead + none.m_szBody + wrong.m_szHead + wrong.m_szBody + right.m_szHead;
    EXPECT_EQ(relay.Stop(), 0);

    const std::string printed = test::ReadAll(relay.Out()) + test::ReadAll(relay.Err());
    for (const std::string& secret : {std::string(kRelayPassword), std::string(kSimPassword)}) {
        EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
        EXPECT_EQ(served.find(secret), std::string::npos) << secret;
    }
}

TEST_F(RelayRun, RefusalsAtStart)
{
    struct Case {
        std::vector<std::string> args;
        const char* message;
        const char* why;
    } cases[] = {
        {{"--host", "127.0.0.1", "--port", std::to_string(m_nSimPort), "--listen", "0.0.0.0:0"},
         "refusing to listen on 0.0.0.0 without [auth]", "open to the network without a login"},
        {{"--config", m_Dir.Path() + "/missing.toml"}, "cannot read the configuration file",
         "no file"},
        {{"--host", "127.0.0.1", "--port", "5", "--password-env", "RELAY_TEST_UNSET_VARIABLE"},
         "the environment variable RELAY_TEST_UNSET_VARIABLE is not set", "no password"},
        {{"--host", "127.0.0.1", "--port", "5", "--name", "a/b"}, "device name 'a/b' must be",
         "a name that is no URL segment"},
        {{}, "give --config FILE, or --host and --port", "nothing to relay"},
    };
    for (const Case& c : cases) {
        RelayProcess relay(m_Dir.Path());
        ASSERT_TRUE(relay.Start(c.args));
        int code = -1;
        ASSERT_TRUE(relay.Exited(code, 10s)) << c.why;
        EXPECT_EQ(code, 1) << c.why;
        EXPECT_NE(test::ReadAll(relay.Err()).find(c.message), std::string::npos)
            << c.why << ": " << test::ReadAll(relay.Err());
    }

    // A password file others may read is refused without showing what it holds.
    const std::string pwFile = m_Dir.Path() + "/open.pw";
    std::ofstream(pwFile) << kRelayPassword << "\n";
    ASSERT_EQ(chmod(pwFile.c_str(), 0644), 0);
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(relay.Start({"--config",
                             WriteConfig("[auth]\nuser = \"v\"\npassword_file = \"open.pw\"\n")}));
    int code = -1;
    ASSERT_TRUE(relay.Exited(code, 10s));
    EXPECT_EQ(code, 1);
    const std::string err = test::ReadAll(relay.Err());
    EXPECT_NE(err.find("can be read by other users"), std::string::npos) << err;
    EXPECT_EQ(err.find(kRelayPassword), std::string::npos);

    // Allowed on purpose: it listens, and a signal stops it.
    RelayProcess open(m_Dir.Path());
    ASSERT_TRUE(open.Start({"--host", "127.0.0.1", "--port", std::to_string(m_nSimPort),
                            "--listen", "0.0.0.0:0", "--allow-unauthenticated"}));
    EXPECT_GT(open.WaitListening(), 0) << test::ReadAll(open.Err());
    EXPECT_EQ(open.Stop(), 0);
}

TEST_F(RelayRun, StreamSurvivesTheDeviceGoingAwayAndComingBack)
{
    SurvivesRestart([this] { m_Sim.Stop(); }, [this] { return m_Sim.Start(uint16_t(m_nSimPort)); });
}

TEST_F(RelayRun, StreamSurvivesTheDvrGoingAwayAndComingBack)
{
    sim::DvrSim dvr(sim::DvrDemoConfig(kSimPassword));
    m_nSimPort = dvr.Start();
    ASSERT_GT(m_nSimPort, 0);
    SurvivesRestart([&dvr] { dvr.Stop(); }, [this, &dvr] { return dvr.Start(uint16_t(m_nSimPort)); });
}

void RelayRun::SurvivesRestart(const std::function<void()>& stop, const std::function<int()>& start)
{
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    const std::string body = m_Dir.Path() + "/stream.bin";
    FILE* client = popen(("curl -s --max-time 60 -o " + body + " " + Url("/DEV/1/mjpeg")).c_str(), "r");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "streaming" && Status()["clients"] == 1; }, 20s));

    stop();
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "reconnecting"; }, 20s));
    EXPECT_EQ(Status()["clients"], 1);  // the client stays connected
    ASSERT_GT(start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "streaming"; }, 35s));
    // Frames reach the same client again.
    const auto framesOut = [&] {
        return Status()["devices"][0]["cameras"][0]["frames_out"].get<int>();
    };
    const int before = framesOut();
    EXPECT_TRUE(WaitUntil([&] { return framesOut() > before + 10; }, 10s));
    EXPECT_EQ(Status()["clients"], 1);
    EXPECT_EQ(relay.Stop(), 0);
    (void)pclose(client);
}

TEST_F(RelayRun, ARefusedLoginIsShownAndNotRetriedSoon)
{
    setenv("RELAY_TEST_SIM_PW", "not-the-password", 1);
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "refused"; }, 20s));
    const nlohmann::json camera = Status()["devices"][0]["cameras"][0];
    EXPECT_EQ(camera["message"], "Name Or Password Error, Re-Connect Again");
    // A snapshot is refused with the reason, and no login is tried for it.
    const int attempts = int(m_Sim.Logins().size());
    const auto asked = std::chrono::steady_clock::now();
    const auto snapshot = Curl(Url("/DEV/1/snapshot.jpg"));
    // Said at once: a snapshot that waits for a picture waits 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1900ms);
    EXPECT_EQ(snapshot.m_nStatus, 503);
    EXPECT_NE(snapshot.m_szBody.find("refused: Name Or Password Error"), std::string::npos)
        << snapshot.m_szBody;
    orvela::test::Pause(3000);
    EXPECT_EQ(int(m_Sim.Logins().size()), attempts);
    EXPECT_EQ(relay.Stop(), 0);
    EXPECT_EQ(test::ReadAll(relay.Err()).find("not-the-password"), std::string::npos);
}

TEST_F(RelayRun, ACameraWithoutVideoSaysSo)
{
    sim::VsSimConfig cfg = sim::VsDemoConfig(kSimPassword);
    cfg.m_Cameras[1].m_bHasVideo = false;  // entry 2, "Car Park"
    ASSERT_TRUE(OwnSim(cfg));
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    FILE* client = popen(("curl -s --max-time 5 -o /dev/null " + Url("/DEV/2/mjpeg")).c_str(), "r");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        nlohmann::json s = Status();  // not const: a missing entry reads as null
        return !s.is_discarded() && s["devices"][0]["cameras"][1]["message"] == "Video Lost";
    }, 20s));
    EXPECT_EQ(CameraState(2), "streaming");
    EXPECT_EQ(Curl(Url("/DEV/2/snapshot.jpg")).m_nStatus, 503);
    EXPECT_NE(test::ReadAll(relay.Err()).find("DEV/2: streaming: Video Lost"), std::string::npos)
        << test::ReadAll(relay.Err());
    EXPECT_EQ(relay.Stop(), 0);
    (void)pclose(client);
}

TEST_F(RelayRun, ServesHttpsWithTheCertificateGiven)
{
    const std::string dir = m_Dir.Path();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout '" + dir +
                           "/relay.key' -out '" + dir + "/relay.crt' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(chmod((dir + "/relay.key").c_str(), 0600), 0);
    const std::string config =
        WriteConfig("[tls]\ncert_file = \"relay.crt\"\nkey_file = \"relay.key\"\n");
    RelayProcess relay(dir);
    ASSERT_TRUE(Listening(relay, {"--config", config}));
    EXPECT_EQ(test::ReadAll(relay.Out()).rfind("Relay on https://127.0.0.1:", 0), 0u);
    const std::string https = "https://127.0.0.1:" + std::to_string(m_nPort);
    const auto snapshot = Curl("--cacert '" + dir + "/relay.crt' " + https + "/DEV/1/snapshot.jpg");
    EXPECT_EQ(snapshot.m_nStatus, 200);
    EXPECT_EQ(snapshot.m_szBody.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Curl(Url("/DEV/1/snapshot.jpg"), 3).m_nStatus, 0);  // plain HTTP gets no reply
    const std::string frames = Shell("timeout 10 ffmpeg -v error -f mpjpeg -i " + https +
                                     "/DEV/1/mjpeg -frames:v 20 -f framecrc - 2>&1");
    int decoded = 0;
    for (const std::string& line : orvela::test::Lines(frames))
        if (line[0] != '#') ++decoded;
    EXPECT_EQ(decoded, 20) << frames;
    EXPECT_EQ(relay.Stop(), 0);

    // A key others may read is refused.
    ASSERT_EQ(chmod((dir + "/relay.key").c_str(), 0640), 0);
    RelayProcess refused(dir);
    ASSERT_TRUE(refused.Start({"--config", config}));
    int code = -1;
    ASSERT_TRUE(refused.Exited(code, 10s));
    EXPECT_EQ(code, 1);
    EXPECT_NE(test::ReadAll(refused.Err()).find("relay.key can be read by other users"),
              std::string::npos);
}

// What the relay's resident memory may grow by while a client stalls. The address sanitizer
// keeps freed blocks in quarantine (a quarter GiB), so there every request's freed memory stays
// resident for a while.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryGrowthKiB = 32 * 1024;
#else
constexpr long kMemoryGrowthKiB = 4 * 1024;
#endif

// The relay's resident memory in KiB.
long ResidentKiB(int pid)
{
    const std::string status = test::ReadAll("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

TEST_F(RelayRun, AReaderThatStopsReadingIsDroppedAndOthersReadOn)
{
    RelayProcess relay(m_Dir.Path());
    ASSERT_TRUE(Listening(relay, {"--config", WriteConfig("")}));
    FILE* reader = popen(("curl -s --max-time 60 -o /dev/null " + Url("/DEV/1/mjpeg")).c_str(), "r");
    ASSERT_TRUE(WaitUntil([&] { return Status()["clients"] == 1; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return CameraState() == "streaming"; }, 20s));
    orvela::test::Pause(1000);
    const long memoryBefore = ResidentKiB(relay.Pid());

    // A client that asks for the stream and then reads nothing more. Its small receive
    // buffer and segment size keep the relay's send buffer small too (the kernel sizes it from
    // the segment size), so the buffers are full at once and the relay's time-out runs from the
    // start of the stall rather than after megabytes of pictures.
    const int stalled = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stalled, 0);
    const int small = 4096;
    const int segment = 536;
    ASSERT_EQ(setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(setsockopt(stalled, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(m_nPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /DEV/1/mjpeg HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(stalled, request.data(), request.size(), 0), ssize_t(request.size()));
    ASSERT_TRUE(WaitUntil([&] { return Status()["clients"] == 2; }, 10s));

    const auto framesOut = [&] {
        return Status()["devices"][0]["cameras"][0]["frames_out"].get<int>();
    };
    // For the 30 s of the stall the other reader's pictures keep coming; the stalled one is
    // held while the relay's time-out (15 s) runs and dropped when it has passed.
    int droppedAt = -1;
    for (int second = 0; second < 30; ++second) {
        const int before = framesOut();
        orvela::test::Pause(1000);
        EXPECT_GT(framesOut(), before + 5) << second;
        if (droppedAt < 0 && Status()["clients"] == 1) droppedAt = second + 1;
    }
    EXPECT_EQ(Status()["clients"], 1) << "the stalled client was not dropped";
    if (droppedAt > 0) {
        EXPECT_GE(droppedAt, 10) << "dropped before its time-out";
    }
    const long memoryAfter = ResidentKiB(relay.Pid());
    EXPECT_LT(memoryAfter - memoryBefore, kMemoryGrowthKiB) << memoryBefore << " KiB before";
    close(stalled);
    EXPECT_EQ(relay.Stop(), 0);
    (void)pclose(reader);
}

}  // namespace
}  // namespace orvela::bridge

// orvela recordings and orvela export against a recording server that misbehaves at each step
// of the exchange: every case ends within a bound with its message and exit code, never with
// an empty list or a file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/playback/PlaybackSim.h"
#include "tests/cli/CliRun.h"
#include "tests/support/SideBySide.h"

namespace orvela::test {
namespace {

using sim::RpbSimMisbehave;
using sim::RpbSimStep;

// The tools' --timeout in these runs, and how long any case may take: the bound, the
// process's start and end, and room for a loaded machine.
constexpr int kTimeoutS = 1;
constexpr auto kCaseBound = std::chrono::seconds(12);

struct FaultCase {
    const char* name;
    RpbSimStep step;
    int occurrence;
    RpbSimMisbehave kind;
    int exitCode;
    const char* message;  // the worker's text
    const char* cause;    // what stderr says besides it
};

// Hello, login and the first sixteen camera queries are the handshake ("Login Failed"); the
// 17th camera query is the start-up thread's choice of camera 1, after the login.
const FaultCase kFaultCases[] = {
    {"HelloSilence", RpbSimStep::Hello, 1, RpbSimMisbehave::Silence, 6, "Login Failed",
     "no answer from 127.0.0.1 port PORT to the hello within 1 s"},
    {"HelloTrickle", RpbSimStep::Hello, 1, RpbSimMisbehave::Trickle, 6, "Login Failed",
     "to the hello within 1 s"},
    {"HelloLyingSize", RpbSimStep::Hello, 1, RpbSimMisbehave::LyingSize, 6, "Login Failed",
     "to the hello within 1 s"},
    {"HelloWrongReply", RpbSimStep::Hello, 1, RpbSimMisbehave::WrongReply, 4, "Login Failed",
     "answered another request than the hello"},
    {"HelloClose", RpbSimStep::Hello, 1, RpbSimMisbehave::Close, 6, "Login Failed",
     "closed the connection at the hello"},
    {"LoginSilence", RpbSimStep::Login, 1, RpbSimMisbehave::Silence, 6, "Login Failed",
     "to the login within 1 s"},
    {"LoginTrickle", RpbSimStep::Login, 1, RpbSimMisbehave::Trickle, 6, "Login Failed",
     "to the login within 1 s"},
    {"LoginLyingSize", RpbSimStep::Login, 1, RpbSimMisbehave::LyingSize, 6, "Login Failed",
     "to the login within 1 s"},
    {"LoginWrongReply", RpbSimStep::Login, 1, RpbSimMisbehave::WrongReply, 4, "Login Failed",
     "answered another request than the login"},
    {"LoginClose", RpbSimStep::Login, 1, RpbSimMisbehave::Close, 6, "Login Failed",
     "closed the connection at the login"},
    {"CameraSilence", RpbSimStep::CameraInfo, 1, RpbSimMisbehave::Silence, 6, "Login Failed",
     "to the camera information within 1 s"},
    {"CameraTrickle", RpbSimStep::CameraInfo, 1, RpbSimMisbehave::Trickle, 6, "Login Failed",
     "to the camera information within 1 s"},
    {"CameraLyingSize", RpbSimStep::CameraInfo, 1, RpbSimMisbehave::LyingSize, 6,
     "Login Failed", "to the camera information within 1 s"},
    {"CameraWrongReply", RpbSimStep::CameraInfo, 1, RpbSimMisbehave::WrongReply, 4,
     "Login Failed", "answered another request than the camera information"},
    {"CameraClose", RpbSimStep::CameraInfo, 1, RpbSimMisbehave::Close, 6, "Login Failed",
     "closed the connection at the camera information"},
    {"CameraChoiceSilence", RpbSimStep::CameraInfo, 17, RpbSimMisbehave::Silence, 6,
     "Disconnect", "to the camera information within 1 s"},
    {"CameraChoiceTrickle", RpbSimStep::CameraInfo, 17, RpbSimMisbehave::Trickle, 6,
     "Disconnect", "to the camera information within 1 s"},
    {"CameraChoiceLyingSize", RpbSimStep::CameraInfo, 17, RpbSimMisbehave::LyingSize, 6,
     "Disconnect", "to the camera information within 1 s"},
    {"CameraChoiceWrongReply", RpbSimStep::CameraInfo, 17, RpbSimMisbehave::WrongReply, 6,
     "Disconnect", "answered another request than the camera information"},
    {"CameraChoiceClose", RpbSimStep::CameraInfo, 17, RpbSimMisbehave::Close, 6, "Disconnect",
     "closed the connection at the camera information"},
    {"DaySilence", RpbSimStep::DayListing, 1, RpbSimMisbehave::Silence, 6, "Disconnect",
     "to the day listing within 1 s"},
    {"DayTrickle", RpbSimStep::DayListing, 1, RpbSimMisbehave::Trickle, 6, "Disconnect",
     "to the day listing within 1 s"},
    {"DayLyingSize", RpbSimStep::DayListing, 1, RpbSimMisbehave::LyingSize, 6, "Disconnect",
     "to the day listing within 1 s"},
    {"DayWrongReply", RpbSimStep::DayListing, 1, RpbSimMisbehave::WrongReply, 6, "Disconnect",
     "answered another request than the day listing"},
    {"DayClose", RpbSimStep::DayListing, 1, RpbSimMisbehave::Close, 6, "Disconnect",
     "closed the connection at the day listing"},
    // A later day: the newest page is in, the next one fails.
    {"LaterDaySilence", RpbSimStep::DayListing, 3, RpbSimMisbehave::Silence, 6, "Disconnect",
     "to the day listing within 1 s"},
    {"FileNameSilence", RpbSimStep::FileName, 1, RpbSimMisbehave::Silence, 6, "Disconnect",
     "to the file name within 1 s"},
    {"FileNameTrickle", RpbSimStep::FileName, 1, RpbSimMisbehave::Trickle, 6, "Disconnect",
     "to the file name within 1 s"},
    {"FileNameLyingSize", RpbSimStep::FileName, 1, RpbSimMisbehave::LyingSize, 6, "Disconnect",
     "to the file name within 1 s"},
    {"FileNameWrongReply", RpbSimStep::FileName, 1, RpbSimMisbehave::WrongReply, 6,
     "Disconnect", "answered another request than the file name"},
    {"FileNameClose", RpbSimStep::FileName, 1, RpbSimMisbehave::Close, 6, "Disconnect",
     "closed the connection at the file name"},
    {"OpenSilence", RpbSimStep::OpenFile, 1, RpbSimMisbehave::Silence, 6, "Disconnect",
     "to the open file within 1 s"},
    {"OpenTrickle", RpbSimStep::OpenFile, 1, RpbSimMisbehave::Trickle, 6, "Disconnect",
     "to the open file within 1 s"},
    {"OpenLyingSize", RpbSimStep::OpenFile, 1, RpbSimMisbehave::LyingSize, 6, "Disconnect",
     "to the open file within 1 s"},
    {"OpenWrongReply", RpbSimStep::OpenFile, 1, RpbSimMisbehave::WrongReply, 6, "Disconnect",
     "answered another request than the open file"},
    {"OpenClose", RpbSimStep::OpenFile, 1, RpbSimMisbehave::Close, 6, "Disconnect",
     "closed the connection at the open file"},
    // The 13th frame: in the second batch.
    {"FrameSilence", RpbSimStep::Frames, 13, RpbSimMisbehave::Silence, 6, "Disconnect",
     "to the frames within 1 s"},
    {"FrameTrickle", RpbSimStep::Frames, 13, RpbSimMisbehave::Trickle, 6, "Disconnect",
     "to the frames within 1 s"},
    {"FrameLyingSize", RpbSimStep::Frames, 13, RpbSimMisbehave::LyingSize, 6, "Disconnect",
     "to the frames within 1 s"},
    // In place of a frame: it is skipped, and the batch then waits for a frame that is missing.
    {"FrameWrongReply", RpbSimStep::Frames, 13, RpbSimMisbehave::WrongReply, 6, "Disconnect",
     "to the frames within 1 s"},
    {"FrameClose", RpbSimStep::Frames, 13, RpbSimMisbehave::Close, 6, "Disconnect",
     "closed the connection at the frames"},
};

// The steps up to the listing are run with `recordings`, the later ones with `export`.
bool ByExport(RpbSimStep step)
{
    return step == RpbSimStep::FileName || step == RpbSimStep::OpenFile ||
           step == RpbSimStep::Frames;
}

std::string Replace(std::string text, const std::string& what, const std::string& with)
{
    if (const size_t at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// One case's server, folder and run of the tool.
struct FaultRun {
    explicit FaultRun(const FaultCase& c) : server(Config(c)) {}
    static sim::RpbSimConfig Config(const FaultCase& c)
    {
        sim::RpbSimConfig config = sim::RpbDemoConfig("pb-secret");
        config.m_nServerType = 0;
        config.m_Faults.m_Step = c.step;
        config.m_Faults.m_nOccurrence = c.occurrence;
        config.m_Faults.m_Misbehave = c.kind;
        return config;
    }
    sim::PlaybackSim server;
    int port = 0;
    TempDir dir;
    Result result;
    std::chrono::steady_clock::duration took{};
};

void RunCase(const FaultCase& c, FaultRun& run)
{
    const std::string connect = "--host 127.0.0.1 --port " + std::to_string(run.port) +
                                " --user admin --password-env PBPW --timeout " +
                                std::to_string(kTimeoutS) + " ";
    const std::string out = run.dir.Path() + "/rec.m4v";
    const std::string args =
        ByExport(c.step)
            ? "export " + connect + "--recording \"2007-01-17 12:30:15\" --out '" + out + "'"
            : "recordings " + connect;
    const auto start = std::chrono::steady_clock::now();
    run.result = RunOrvela(run.dir, "PBPW=pb-secret", args);
    run.took = std::chrono::steady_clock::now() - start;
}

// The cases run side by side, each against its own server: each waits out its own bound.
TEST(PlaybackFaults, EveryStepEndsInTimeWithItsMessageAndCode)
{
    std::vector<std::unique_ptr<FaultRun>> runs;
    for (const FaultCase& c : kFaultCases) {
        runs.push_back(std::make_unique<FaultRun>(c));
        runs.back()->port = runs.back()->server.Start();
        ASSERT_GT(runs.back()->port, 0) << c.name;
    }
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < runs.size(); ++i)
            threads.emplace_back([&, i] { RunCase(kFaultCases[i], *runs[i]); });
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const FaultCase& c = kFaultCases[i];
        FaultRun& run = *runs[i];
        const Result& r = run.result;
        const int port = run.port;
        SCOPED_TRACE(c.name);
        EXPECT_LT(run.took, kCaseBound);
        EXPECT_EQ(run.server.Events().m_nMisbehaved, 1) << "the fault was met once";
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find("orvela: " + std::string(c.message) + ": 127.0.0.1 port " +
                             std::to_string(port) + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(Replace(c.cause, "PORT", std::to_string(port))), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << "no list and no summary for a failure";
        EXPECT_TRUE(run.server.Events().m_ProtocolErrors.empty());
        // Nothing is left in the folder: no file, no temporary one.
        size_t left = 0;
        for (const auto& e : std::filesystem::directory_iterator(run.dir.Path()))
            left += e.path().filename() != "stdout" && e.path().filename() != "stderr" &&
                    e.path().filename() != "home";
        EXPECT_EQ(left, 0u);
    }
}

// The same server without faults, and a slow but steady one whose recording takes longer than
// one bound: each answer has its own, so both succeed.
TEST(PlaybackFaultsReference, WithoutFaultsAndSlowButSteadyTheToolsSucceed)
{
    // Side by side, each with its own server and folder.
    const int gaps[] = {0, 40};
    SideBySide(gaps, [](const int gapMs) {
        SCOPED_TRACE(gapMs);
        sim::RpbSimConfig config = sim::RpbDemoConfig("pb-secret");
        config.m_nServerType = 0;
        config.m_Faults.m_nFrameGapMs = gapMs;
        sim::PlaybackSim server(config);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        TempDir dir;
        const std::string connect = "--host 127.0.0.1 --port " + std::to_string(port) +
                                    " --user admin --password-env PBPW --timeout " +
                                    std::to_string(kTimeoutS) + " ";
        Result r = RunOrvela(dir, "PBPW=pb-secret", "recordings " + connect);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Lines(r.out).size(), 15u);
        // 50 frames: two seconds at the slow pace, twice the bound.
        r = RunOrvela(dir, "PBPW=pb-secret",
                      "export " + connect + "--recording \"2007-01-17 12:30:15\" --out '" +
                          dir.Path() + "/rec.m4v'");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/rec.m4v"));
        EXPECT_TRUE(server.Events().m_ProtocolErrors.empty());
    });
}

// --timeout and --camera at the ends of their ranges and just past them.
TEST(PlaybackFaultsReference, OptionLimitsAtTheirExactValues)
{
    sim::PlaybackSim server(sim::RpbDemoConfig("pb-secret"));
    const int port = server.Start();
    ASSERT_GT(port, 0);
    TempDir dir;
    const std::string connect =
        "recordings --host 127.0.0.1 --port " + std::to_string(port) + " --user admin --password-env PBPW ";
    struct Case {
        const char* options;
        int exitCode;
    } const cases[] = {
        {"--timeout 1", 0},    {"--timeout 3600", 0}, {"--timeout 0", 1},
        {"--timeout 3601", 1}, {"--camera 1", 0},     {"--camera 16", 0},
        {"--camera 0", 1},     {"--camera 17", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Result r = RunOrvela(dir, "PBPW=pb-secret", connect + c.options);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    }
}

}  // namespace
}  // namespace orvela::test

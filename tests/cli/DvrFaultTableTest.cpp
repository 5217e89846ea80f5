// The DVR road against a server that misbehaves at each step of the exchange, on the main
// connection and on the side channel: every fault ends `orvela snapshot` and `orvela ptz` with
// its message and exit code within a bound, and none reports success for what did not happen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliSupport.h"
#include "platform/kernel/Socket.h"
#include "protocol/videoserver/VsWire.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/cli/CliRun.h"

namespace orvela::test {
namespace {

using sim::DvrSimFault;
using sim::DvrSimSideStep;

// The tools' reply bound in these runs, and the connect bound; a case must end well within
// the sum of the bounds it may meet, with room for a loaded machine.
constexpr int kTimeoutSeconds = 1;
constexpr int kConnectMs = 1500;
constexpr auto kCaseBound = std::chrono::seconds(12);

enum class Tool { Snapshot, Ptz };

struct FaultCase {
    const char* name;
    Tool tool;
    // Main connection: the command whose reply is faulty (-1: none), or the stream's fault.
    int atCommand;
    DvrSimFault replyFault;
    int streamAfterFrames;
    DvrSimFault streamFault;
    // Side channel.
    DvrSimSideStep sideStep;
    DvrSimFault sideFault;
    int trickleMs;
    int exitCode;
    const char* message;  // in stderr; "" for none
    const char* absent;   // must not be in stderr; "" for none
};

struct Outcome {
    Result result;
    std::chrono::milliseconds took{0};
    int ptzCodes = 0;  // PTZ requests other than the permission polls
};

Outcome RunCase(const FaultCase& c, int timeoutSeconds = kTimeoutSeconds)
{
    sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
    cfg.m_Faults.m_nFaultAtCommand = c.atCommand;
    cfg.m_Faults.m_ReplyFault = c.replyFault;
    cfg.m_Faults.m_nStreamFaultAfterFrames = c.streamAfterFrames;
    cfg.m_Faults.m_StreamFault = c.streamFault;
    cfg.m_Faults.m_nTrickleMs = c.trickleMs;
    cfg.m_Side.m_FaultStep = c.sideStep;
    cfg.m_Side.m_Fault = c.sideFault;
    cfg.m_Side.m_nTrickleMs = c.trickleMs;
    sim::DvrSim dvr(cfg);
    Outcome o;
    const int port = dvr.Start();
    if (port <= 0) return o;
    TempDir dir;
    std::string args = std::string(c.tool == Tool::Snapshot ? "snapshot" : "ptz") +
                       " --host 127.0.0.1 --port " + std::to_string(port) +
                       " --user admin --password-env LIVE_PW --timeout " +
                       std::to_string(timeoutSeconds);
    args += c.tool == Tool::Snapshot ? " --out '" + dir.Path() + "/shots'" : " --action left";
    const auto start = std::chrono::steady_clock::now();
    o.result = RunOrvela(dir, "LIVE_PW=secret ORVELA_CONNECT_TIMEOUT_MS=" + std::to_string(kConnectMs),
                         args);
    o.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    for (const sim::DvrSimPtzRecord& r : dvr.PtzRequests())
        if (r.m_nCode != 0) ++o.ptzCodes;
    return o;
}

constexpr int kNone = -1;
constexpr DvrSimFault kOk = DvrSimFault::None;
constexpr DvrSimSideStep kNoStep = DvrSimSideStep::None;

TEST(DvrFaultTable, EveryFaultEndsInBoundedTimeWithItsMessage)
{
    const char* kDisconnect = "Disconnect";
    const char* kNoPicture = "No picture arrived";
    const FaultCase cases[] = {
        // The login, under the connect bound.
        {"key silent", Tool::Snapshot, 13, DvrSimFault::Silence, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitConnect, "Get Key Error", "Send Key Error"},
        {"password reply cut", Tool::Snapshot, 6, DvrSimFault::Close, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitLogin, "Name Or Password Error", ""},
        {"I/O count lying size", Tool::Snapshot, 15, DvrSimFault::LyingSize, kNone, kOk, kNoStep,
         kOk, 200, cli::kExitConnect, kDisconnect, ""},
        {"ready closed", Tool::Snapshot, 37, DvrSimFault::Close, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitLogin, "Name Or Password Error", ""},
        // The commands after the login, each under the tools' reply bound.
        {"size silent", Tool::Snapshot, 26, DvrSimFault::Silence, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitLostConnection, kDisconnect, ""},
        {"closed right after the ready reply", Tool::Snapshot, 26, DvrSimFault::Close, kNone, kOk,
         kNoStep, kOk, 200, cli::kExitLostConnection, kDisconnect, "is not available"},
        {"list closed right after the login", Tool::Snapshot, 5, DvrSimFault::Close, kNone, kOk,
         kNoStep, kOk, 200, cli::kExitLostConnection, kDisconnect, "is not available"},
        {"list silent", Tool::Snapshot, 5, DvrSimFault::Silence, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitLostConnection, kDisconnect, ""},
        {"list trickled", Tool::Snapshot, 5, DvrSimFault::Trickle, kNone, kOk, kNoStep, kOk, 300,
         cli::kExitLostConnection, kDisconnect, ""},
        {"list lying size", Tool::Snapshot, 5, DvrSimFault::LyingSize, kNone, kOk, kNoStep, kOk,
         200, cli::kExitLostConnection, kDisconnect, ""},
        {"list endless stream", Tool::Snapshot, 5, DvrSimFault::EndlessStream, kNone, kOk, kNoStep,
         kOk, 200, cli::kExitLostConnection, kDisconnect, ""},
        // An empty success for the list: nothing tells it from a DVR without cameras.
        {"list answered for another request", Tool::Snapshot, 5, DvrSimFault::OtherReply, kNone,
         kOk, kNoStep, kOk, 200, cli::kExitUsage, "the server lists 0", ""},
        {"select trickled", Tool::Ptz, 14, DvrSimFault::Trickle, kNone, kOk, kNoStep, kOk, 300,
         cli::kExitLostConnection, kDisconnect, ""},
        {"select closed", Tool::Ptz, 14, DvrSimFault::Close, kNone, kOk, kNoStep, kOk, 200,
         cli::kExitLostConnection, kDisconnect, ""},
        // An empty select reply chooses no channel, so no stream starts.
        {"select answered for another request", Tool::Snapshot, 14, DvrSimFault::OtherReply, kNone,
         kOk, kNoStep, kOk, 200, cli::kExitLostConnection, kNoPicture, ""},
        // The stream, its gap under the tools' bound.
        {"stream silent", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::Silence, kNoStep, kOk, 200,
         cli::kExitLostConnection, kDisconnect, ""},
        {"stream silent after frames", Tool::Snapshot, kNone, kOk, 12, DvrSimFault::Silence,
         kNoStep, kOk, 200, cli::kExitOk, "", ""},
        {"stream closed", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::Close, kNoStep, kOk, 200,
         cli::kExitLostConnection, kDisconnect, ""},
        {"stream trickled", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::Trickle, kNoStep, kOk, 300,
         cli::kExitLostConnection, kDisconnect, ""},
        {"frame lying size", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::LyingSize, kNoStep, kOk,
         200, cli::kExitLostConnection, kDisconnect, ""},
        {"stream of other packets", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::EndlessStream,
         kNoStep, kOk, 200, cli::kExitLostConnection, kNoPicture, ""},
        {"stream with another reply", Tool::Snapshot, kNone, kOk, 0, DvrSimFault::OtherReply,
         kNoStep, kOk, 200, cli::kExitOk, "", ""},
        // The side channel's handshake: no PTZ, but the picture still comes and the worker's
        // login is not charged for the time the side channel took.
        {"side version silent", Tool::Snapshot, kNone, kOk, kNone, kOk, DvrSimSideStep::Version,
         DvrSimFault::Silence, 200, cli::kExitOk, "", "Error"},
        {"side token trickled", Tool::Snapshot, kNone, kOk, kNone, kOk, DvrSimSideStep::Token,
         DvrSimFault::Trickle, 700, cli::kExitOk, "", "Error"},
        {"side ready silent", Tool::Snapshot, kNone, kOk, kNone, kOk, DvrSimSideStep::Ready,
         DvrSimFault::Silence, 200, cli::kExitOk, "", "Error"},
        {"side login silent", Tool::Snapshot, kNone, kOk, kNone, kOk, DvrSimSideStep::Login,
         DvrSimFault::Silence, 200, cli::kExitOk, "", "Error"},
        {"side version silent, ptz", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Version,
         DvrSimFault::Silence, 200, cli::kExitLostConnection, kDisconnect, ""},
        // The side channel's requests, under the tools' reply bound.
        {"poll silent", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Poll,
         DvrSimFault::Silence, 200, cli::kExitLostConnection, kDisconnect, ""},
        {"poll trickled past the bound", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Poll,
         DvrSimFault::Trickle, 600, cli::kExitLostConnection, kDisconnect, ""},
        {"poll answered for another request", Tool::Ptz, kNone, kOk, kNone, kOk,
         DvrSimSideStep::Poll, DvrSimFault::OtherReply, 200, cli::kExitLostConnection, kDisconnect, ""},
        {"action silent", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Ptz,
         DvrSimFault::Silence, 200, cli::kExitLostConnection, kDisconnect, ""},
        {"action closed", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Ptz,
         DvrSimFault::Close, 200, cli::kExitLostConnection, kDisconnect, ""},
        {"action trickled past the bound", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Ptz,
         DvrSimFault::Trickle, 600, cli::kExitLostConnection, kDisconnect, ""},
        {"action cut short", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Ptz,
         DvrSimFault::LyingSize, 200, cli::kExitLostConnection, kDisconnect, ""},
        {"action answered for another request", Tool::Ptz, kNone, kOk, kNone, kOk,
         DvrSimSideStep::Ptz, DvrSimFault::OtherReply, 200, cli::kExitLostConnection, kDisconnect, ""},
    };
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.emplace_back([&, i] { outcomes[i] = RunCase(cases[i]); });
    for (std::thread& t : runs) t.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const FaultCase& c = cases[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.result.exitCode, c.exitCode) << o.result.err;
        if (*c.message) {
            EXPECT_NE(o.result.err.find(c.message), std::string::npos) << o.result.err;
        }
        if (*c.absent) {
            EXPECT_EQ(o.result.err.find(c.absent), std::string::npos) << o.result.err;
        }
        EXPECT_LT(o.took, kCaseBound);
        if (c.tool == Tool::Snapshot) {
            EXPECT_EQ(Lines(o.result.out).size(), c.exitCode == cli::kExitOk ? 1u : 0u)
                << o.result.out;
        }
    }
}

// A reply trickled within the bound is waited for: the tool says done only once the whole
// reply can have come (its four bytes three pauses apart), and the code went once.
TEST(DvrFaultTable, ActionTrickledWithinTheBoundIsDoneAfterItsReply)
{
    constexpr int kTrickleMs = 400;
    const FaultCase c{"action trickled", Tool::Ptz, kNone, kOk, kNone, kOk, DvrSimSideStep::Ptz,
                      DvrSimFault::Trickle, kTrickleMs, cli::kExitOk, "", ""};
    const Outcome o = RunCase(c, 10);
    EXPECT_EQ(o.result.exitCode, cli::kExitOk) << o.result.err;
    EXPECT_GE(o.took, std::chrono::milliseconds(3 * kTrickleMs));
    EXPECT_EQ(o.ptzCodes, 1);
}

// `orvela ptz` on a Video Server that stops answering after the connect ends within its
// --timeout too (each CMD exchange after the connect has that bound), and says it failed.
TEST(DvrFaultTable, VideoServerPtzEndsWhenTheServerGoesSilent)
{
    sim::VsSimConfig cfg;
    cfg.m_Cameras = {{"Dome"}};
    cfg.m_Cameras[0].m_Dome = {1, 3, 1, "PELCO-D"};
    // The connect reads the dome record once; the action's own refresh is the second.
    cfg.m_Faults.m_ReplyFaults = {{CMD_GET_DOME_INFO, -1, 2, sim::VsReplyFault::Withheld}};
    sim::VideoServerSim server(cfg);
    const int port = server.Start();
    ASSERT_GT(port, 0);
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const Result r = RunOrvela(dir, "", "ptz --host 127.0.0.1 --port " + std::to_string(port) +
                                            " --action up --timeout 1");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, cli::kExitLostConnection) << r.err;
    EXPECT_NE(r.err.find("Disconnect"), std::string::npos) << r.err;
    // Three exchanges of a second each (refresh, start, stop) and the stop-time wait at most.
    EXPECT_LT(took, std::chrono::seconds(8)) << r.err;
}

// --timeout takes 1 to 3600 seconds on both tools: the ends go on to the connect (refused
// here), one past them is a usage error before anything is tried.
TEST(DvrFaultTable, TimeoutOptionAtItsLimits)
{
    plat::ListenSocket closed;
    ASSERT_TRUE(closed.Listen(0));
    const std::string port = std::to_string(closed.Port());
    closed.Close();
    TempDir dir;
    const std::string shots = "snapshot --out '" + dir.Path() + "/s'";
    for (const std::string& tool : {shots, std::string("ptz --action up")}) {
        for (const char* value : {"0", "1", "3600", "3601", "-1", "x"}) {
            const std::string v = value;
            const bool valid = v == "1" || v == "3600";
            const Result r =
                RunOrvela(dir, "", tool + " --host 127.0.0.1 --port " + port + " --timeout " + v);
            SCOPED_TRACE(tool + " --timeout " + v);
            EXPECT_EQ(r.exitCode, valid ? cli::kExitConnect : cli::kExitUsage) << r.err;
        }
    }
}

}  // namespace
}  // namespace orvela::test

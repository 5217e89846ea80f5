// Closing the desktop window while a view is open ends the program cleanly. The program runs
// in a child process (this binary again, through its real entry and message loop), so an exit
// code can be read and a hang or crash is seen from outside.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/LiveViewWindow.h"
#include "app/ProgramEntry.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "core/LiveSession.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/sdl/Backend.h"
#include "protocol/dvr/DvrWire.h"
#include "ptz/PtzDispatch.h"
#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/VideoServerSim.h"
#include "sim/videoserver/VsSimWire.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/PtzProgramFolder.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

extern char** environ;

namespace orvela::test {
namespace {

constexpr const char* kModeVariable = "ORVELA_TEST_CLOSE_MODE";
constexpr const char* kHomeVariable = "ORVELA_TEST_CLOSE_HOME";
constexpr int kPromptMs = 5000;
constexpr int kStopPromptMs = 1000;

// Runs the child test below with this mode and home; its exit status, or -1 when it had to be
// killed after the deadline.
int RunProgramChild(const std::string& mode, const std::string& home, int deadlineMs)
{
    std::string filter = "--gtest_filter=DesktopClose.ProgramChild";
    std::string exe = "/proc/self/exe";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<std::string> extra = {std::string(kModeVariable) + "=" + mode,
                                      std::string(kHomeVariable) + "=" + home};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : extra) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -2;
    const std::uint32_t start = plat::GetTickCount();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (plat::GetTickCount() - start > static_cast<std::uint32_t>(deadlineMs)) {
            kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
            return -1;
        }
        Pause(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ThreadNames()
{
    std::string names;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + " ";
    }
    return names;
}

// A wait the close ends inside a live view: the server the child runs, how the user gets the
// view there, and the server's note that the wait has begun.
struct StopWait {
    const char* mode;
    void (*set)(sim::DvrSimConfig&);
    void (*reach)();  // after the view shows pictures; none: the connect itself
    sim::DvrSimEvent held;
    bool videoServer = false;    // the slow dome of a Video Server instead of a DVR
    bool withholdRs485 = false;  // the Video Server never answers an RS-485 request
};

void Choose(plat::UINT id) { plat::headless::ChooseMenuItem(id); }

const StopWait kStopWaits[] = {
    // The window thread waits in the mailbox for a command the DVR never answers.
    {"dvr-mailbox", [](sim::DvrSimConfig& c) { c.m_Faults.m_nHoldAtCommand = kDvrQuality; },
     [] { Choose(IDM_LIVE_HIGH_QUALITY); }, sim::DvrSimEvent::Held},
    // The worker waits for the reply to its status repeat; the window is free.
    {"dvr-status",
     [](sim::DvrSimConfig& c) {
         c.m_Faults.m_nHoldAtCommand = kDvrCameraStatus;
         c.m_Faults.m_nHoldOccurrence = 2;
     },
     [] { Choose(IDM_LIVE_SERVER_INFO); }, sim::DvrSimEvent::Held},
    // The window thread waits in the side channel's connect for the server's first word.
    {"dvr-side-connect", [](sim::DvrSimConfig& c) { c.m_Side.m_bSilent = true; }, nullptr,
     sim::DvrSimEvent::SideHeld},
    // ... and for "RDY".
    {"dvr-side-ready", [](sim::DvrSimConfig& c) { c.m_Side.m_bHoldReady = true; }, nullptr,
     sim::DvrSimEvent::SideHeld},
    // The window thread waits for the reply to a PTZ code from the menu.
    {"dvr-ptz-menu", [](sim::DvrSimConfig& c) { c.m_Side.m_nHoldPtzCode = 1; },
     [] { Choose(IDM_PTZ_LEFT); }, sim::DvrSimEvent::SideHeld},
    // The PTZ thread waits out a stop time of ten seconds for a held key...
    {"vs-stop-time-key", nullptr, [] { plat::headless::KeyDown(plat::VK_LEFT); },
     sim::DvrSimEvent::Count_, true},
    // ... and the window thread for the menu's "Left".
    {"vs-stop-time-menu", nullptr, [] { Choose(IDM_PTZ_LEFT); }, sim::DvrSimEvent::Count_, true},
    // The window thread waits for the reply to the menu's "Left" that never comes.
    {"vs-rs485-withheld", nullptr, [] { Choose(IDM_PTZ_LEFT); }, sim::DvrSimEvent::Count_, true,
     true},
};

const StopWait* StopWaitOf(const std::string& mode)
{
    for (const StopWait& w : kStopWaits)
        if (mode == w.mode) return &w;
    return nullptr;
}

// The servers of a stop-wait mode, in the child.
struct ChildServers {
    std::unique_ptr<PtzProgramFolder> folder;
    std::unique_ptr<sim::DvrSim> dvr;
    std::unique_ptr<sim::VideoServerSim> vs;

    bool Start(const StopWait& w)
    {
        int port = 0;
        if (w.videoServer) {
            folder = std::make_unique<PtzProgramFolder>(
                std::map<std::string, std::string>{{"SLOW", kSlowDomeDefinition}});
            sim::VsSimConfig cfg;
            cfg.m_Users = {{"admin", "secret"}};
            cfg.m_Cameras = {{"NORTH"}};
            cfg.m_Cameras[0].m_Dome = {1, 0, 1, "SLOW"};
            cfg.m_nCameraMask = 0x1;
            if (w.withholdRs485)
                cfg.m_Faults.m_ReplyFaults = {
                    {uint32_t(sim::kVsCmdSendRs485), -1, 0, sim::VsReplyFault::Withheld}};
            vs = std::make_unique<sim::VideoServerSim>(cfg);
            port = vs->Start();
        } else {
            sim::DvrSimConfig cfg = sim::DvrDemoConfig("secret");
            cfg.m_nFramesPerSecond = 20;
            w.set(cfg);
            dvr = std::make_unique<sim::DvrSim>(cfg);
            port = dvr->Start();
        }
        return port > 0 && WriteSettingsFile(0, u"127.0.0.1", plat::FromUtf8(std::to_string(port)),
                                             u"admin", u"secret", u"snapshot");
    }

    // Brings the view into the wait; false when it did not get there.
    bool Reach(const StopWait& w)
    {
        if (!w.reach) {
            plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
            plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
            return dvr->WaitFor(w.held, 1, 10000);
        }
        if (!OpenLiveView()) return false;
        LiveSession* s = CurrentSession();
        // Movements go out once the menu offers them (and, on a DVR, a poll granted them).
        if (!s || !WaitUntil([] { return MenuItemEnabled(IDM_PTZ_LEFT); }, 10000)) return false;
        if (vs) {
            w.reach();
            if (!vs->WaitFor(sim::VsEvent::Rs485, 1, 10000)) return false;
            Pause(300);
            return vs->Count(sim::VsEvent::Rs485) == 1;  // in the stop-time wait
        }
        if (!dvr->WaitFor(sim::DvrSimEvent::Frame, 1, 10000) ||
            !WaitUntil([s] { return s->m_bAllowPTZ.load() == 1; }, 10000))
            return false;
        w.reach();
        return dvr->WaitFor(w.held, 1, 10000);
    }
};

// The user's side, on a driver thread of the child: brings the program to `mode`, then closes
// the desktop window; always closes it, so a failed step cannot leave the program running.
void DriveThenClose(const std::string& mode, plat::ListenSocket& silent, plat::Socket& accepted,
                    ChildServers& servers, std::uint32_t& closedAt)
{
    (void)WaitUntil([] { return plat::headless::TopWindow() != nullptr; }, 10000);
    const plat::HWND main = plat::headless::TopWindow();
    if (const StopWait* w = StopWaitOf(mode)) {
        EXPECT_TRUE(servers.Reach(*w));
        Pause(50);  // well inside the wait
    } else if (mode == "connecting") {
        // The server takes the connection and says nothing: the window thread waits in its
        // initialisation, well inside the connect bound.
        plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
        plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
        EXPECT_TRUE(silent.Accept(accepted, 10000));
        Pause(200);
    } else if (mode == "live") {
        EXPECT_TRUE(OpenLiveView());
        EXPECT_TRUE(InstallFrameHook(CurrentSession()));
        EXPECT_TRUE(WaitForFrames(3));
    } else {
        plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
        EXPECT_TRUE(WaitUntil([&] { return plat::headless::TopWindow() != main; }, 10000));
        EXPECT_TRUE(plat::IsWindow(plat::headless::TopWindow()));
    }
    closedAt = plat::GetTickCount();
    plat::headless::CloseDesktopWindow();
}

// The program itself; only runs when started by the tests below.
TEST(DesktopClose, ProgramChild)
{
    const char* mode = std::getenv(kModeVariable);
    const char* home = std::getenv(kHomeVariable);
    if (!mode || !home) GTEST_SKIP() << "started by the other DesktopClose tests";
    plat::SetStorageRoot(home);
    // Held open until the program has ended, so only the close can end the connect.
    plat::ListenSocket silent;
    plat::Socket accepted;
    if (std::string(mode) == "connecting") {
        ASSERT_TRUE(silent.Listen());
        ASSERT_TRUE(WriteSettingsFile(0, u"127.0.0.1",
                                      plat::FromUtf8(std::to_string(silent.Port())), u"admin",
                                      u"secret", u"snapshot"));
    }
    const StopWait* stopWait = StopWaitOf(mode);
    ChildServers servers;
    if (stopWait) {
        ASSERT_TRUE(servers.Start(*stopWait));
    }
    // A stop inside a wait is timed against the program's waits at their real lengths.
    std::optional<RealTime> realTime;
    if (stopWait) realTime.emplace();
    {
        // A sanitizer starts a thread of its own with the first thread: have it counted.
        plat::Thread first;
        ASSERT_TRUE(first.Start([] { return 0u; }));
        first.Join();
    }
    const int threadsBefore = SettledThreadCount();

    std::uint32_t closedAt = 0;
    plat::Thread driver;
    ASSERT_TRUE(driver.Start([&] {
        DriveThenClose(mode, silent, accepted, servers, closedAt);
        return 0u;
    }));
    const int rc = WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
    const std::uint32_t endedAt = plat::GetTickCount();
    driver.Join();
    EXPECT_EQ(rc, 0);
    ASSERT_NE(closedAt, 0u);
    EXPECT_LT(endedAt - closedAt, static_cast<std::uint32_t>(stopWait ? kStopPromptMs : kPromptMs))
        << "the program ended late";
    EXPECT_EQ(g_pLiveSession, nullptr);
    EXPECT_EQ(DecoderWorkspace, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threadsBefore; }, 2000)) << ThreadNames();
}

struct Case {
    const char* mode;
    int connections;  // the server sees the program connect this often
};

TEST(DesktopClose, WhileAViewIsOpenTheProgramEndsCleanly)
{
    for (const Case c : {Case{"live", 3}, Case{"connect", 0}}) {
        SCOPED_TRACE(c.mode);
        LiveViewHarness h;
        sim::VsSimConfig cfg;
        cfg.m_Users = {{"admin", "secret"}};
        sim::VideoServerSim server(cfg);
        const orvela::test::SequenceCheck sequenceCheck(server);
        const int port = server.Start();
        ASSERT_GT(port, 0);
        h.WriteLiveSettings(port, u"admin", u"secret");

        EXPECT_EQ(RunProgramChild(c.mode, h.Home(), 60000), 0);
        EXPECT_EQ(server.Count(sim::VsEvent::Connection), c.connections);
        EXPECT_TRUE(server.WaitFor(sim::VsEvent::Disconnect, c.connections, 5000));

        tConnectSettings kept;
        ASSERT_GT(ReadSettingsFile(0, kept), 0);
        EXPECT_EQ(std::u16string(kept.szHost), u"127.0.0.1");
        EXPECT_EQ(std::u16string(kept.szPort), plat::FromUtf8(std::to_string(port)));
        EXPECT_EQ(std::u16string(kept.szUser), u"admin");
    }
}

// Closing while the connect waits on a silent server ends the program at once, not when the
// connect bound runs out.
TEST(DesktopClose, WhileConnectingTheProgramEndsAtOnce)
{
    LiveViewHarness h;
    unsetenv("ORVELA_CONNECT_TIMEOUT_MS");
    EXPECT_EQ(RunProgramChild("connecting", h.Home(), 60000), 0);
}

// Closing while a thread of the view waits on a server that stopped answering, or out a stop
// time, ends the program within a second and leaves no thread.
// The waits run side by side, each program in its own child with its own servers and home.
TEST(DesktopClose, InsideEveryWaitOfTheViewTheProgramEndsAtOnce)
{
    LiveViewHarness h;
    constexpr size_t kWaits = std::size(kStopWaits);
    int results[kWaits] = {};
    {
        std::vector<std::jthread> children;
        for (size_t i = 0; i < kWaits; ++i) {
            const std::string home = h.Home() + "/" + kStopWaits[i].mode;
            ASSERT_TRUE(std::filesystem::create_directory(home));
            children.emplace_back(
                [&results, i, home] { results[i] = RunProgramChild(kStopWaits[i].mode, home, 60000); });
        }
    }
    for (size_t i = 0; i < kWaits; ++i) EXPECT_EQ(results[i], 0) << kStopWaits[i].mode;
}

}  // namespace
}  // namespace orvela::test

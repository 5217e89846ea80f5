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
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/LiveViewWindow.h"
#include "app/ProgramEntry.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Socket.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/sdl/Backend.h"
#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/LiveViewHarness.h"
#include "tests/support/SequenceCheck.h"
#include "tests/support/TimeScale.h"

extern char** environ;

namespace orvela::test {
namespace {

constexpr const char* kModeVariable = "ORVELA_TEST_CLOSE_MODE";
constexpr const char* kHomeVariable = "ORVELA_TEST_CLOSE_HOME";
constexpr int kPromptMs = 5000;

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

// The user's side, on a driver thread of the child: brings the program to `mode`, then closes
// the desktop window; always closes it, so a failed step cannot leave the program running.
void DriveThenClose(const std::string& mode, plat::ListenSocket& silent, plat::Socket& accepted,
                    std::uint32_t& closedAt)
{
    (void)WaitUntil([] { return plat::headless::TopWindow() != nullptr; }, 10000);
    const plat::HWND main = plat::headless::TopWindow();
    if (mode == "connecting") {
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
        DriveThenClose(mode, silent, accepted, closedAt);
        return 0u;
    }));
    const int rc = WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
    const std::uint32_t endedAt = plat::GetTickCount();
    driver.Join();
    EXPECT_EQ(rc, 0);
    ASSERT_NE(closedAt, 0u);
    EXPECT_LT(endedAt - closedAt, static_cast<std::uint32_t>(kPromptMs))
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

}  // namespace
}  // namespace orvela::test

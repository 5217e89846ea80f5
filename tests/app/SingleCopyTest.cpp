/*
 * Checks that a second start of the program on the same storage root gives way to the first. One
 * test runs the built program twice as child processes and follows them through their trace files,
 * which it polls for known lines. The other takes the single-instance lock inside the test
 * process, without any window, and calls the start-up check directly to see it give up. Both
 * measure time, since how long the later start takes is part of what is promised.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/ProgramEntry.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/SingleInstance.h"
#include "tests/support/TimeScale.h"

extern char** environ;

namespace orvela {
namespace {

using Clock = std::chrono::steady_clock;

// A file that does not exist yet reads as empty text, so polling a trace may begin before the
// program has created it.
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The condition is tested before the clock, so it gets at least one look even with a time of 0.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program as built, started headless on the given storage root.
class Program {
public:
    Program(const std::string& home, const std::string& trace)
    {
        const std::string path = plat::ProgramDir() + "/orvela";
        std::vector<std::string> env = {"ORVELA_TRACE=" + trace, "ORVELA_CREDENTIALS=file"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Trace and home settings inherited from the test's own environment are dropped;
            // otherwise they would stand beside the values given here.
            if (entry.rfind("ORVELA_TRACE=", 0) != 0 && entry.rfind("ORVELA_HOME=", 0) != 0) {
                env.push_back(entry);
            }
        }
        std::vector<std::string> args = {path, "--headless", "--home", home};
        // These arrays point into the strings of args and env, so both vectors must stay unchanged
        // until the spawn has returned.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns an error number and does not promise a usable pid on failure, so the
        // pid is set back to the value Started treats as not running.
        if (posix_spawn(&m_nPid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            m_nPid = -1;
        }
    }
    ~Program()
    {
        // Once WaitExit has collected the process its pid may belong to another one, so it must
        // not be signalled again.
        if (m_nPid > 0 && !m_bExited) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    [[nodiscard]] bool Started() const { return m_nPid > 0; }
    // Exit status once it has ended within the time, -1 otherwise.
    int WaitExit(int ms)
    {
        int status = 0;
        const bool ended = WaitFor([&] { return waitpid(m_nPid, &status, WNOHANG) == m_nPid; }, ms);
        if (!ended) return -1;
        m_bExited = true;
        // An end by signal is told as a shell would: SIGKILL, 9, gives 137, which cannot be taken
        // for the expected 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_nPid = -1;
    bool m_bExited = false;
};

TEST(SingleCopyTest, SecondStartEndsAtOnceAndBringsTheFirstWindowToTheFront)
{
    // Declared before both programs, so it is destroyed after them: they are killed and collected
    // before their storage goes.
    test::TempHome home;
    const std::string firstTrace = home.Path() + "/first.trace";
    const std::string secondTrace = home.Path() + "/second.trace";

    Program first(home.Path(), firstTrace);
    ASSERT_TRUE(first.Started());
    const auto traced = [](const std::string& path, const char* line) {
        return FileText(path).find(line) != std::string::npos;
    };
    // The second start has to wait for this line, or it could find the lock held but no window to
    // bring forward.
    ASSERT_TRUE(WaitFor([&] { return traced(firstTrace, "Main window shown"); }, 20000));

    const auto start = Clock::now();
    Program second(home.Path(), secondTrace);
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitExit(10000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(traced(secondTrace, "Main window shown"));

    EXPECT_TRUE(WaitFor([&] { return traced(firstTrace, "Brought to front"); }, 5000));
    // With a time of 0 this is only a quick look, and -1 means still running.
    EXPECT_EQ(first.WaitExit(0), -1) << "the first copy must keep running";
}

// The first copy holds the lock but does not answer yet (it is still making its window):
// a later start gives up after its five tries.
TEST(SingleCopyTest, FirstCopyThatNeverAnswersEndsTheLaterStartWithoutAWindow)
{
    test::TempHome home;
    plat::SingleInstance holder;
    ASSERT_TRUE(holder.Create(u"HelloApp"));
    ASSERT_FALSE(holder.AlreadyExists());

    // Any value but 0, so that the check below shows the call has written to it.
    int foundOther = 7;
    const auto start = Clock::now();
    EXPECT_EQ(EnsureSingleInstance(u"HelloApp", u"Welcome Orvela", &foundOther), 0);
    EXPECT_EQ(foundOther, 0);
    // Five tries, each with its 500 ms second look.
    EXPECT_GE(Clock::now() - start, test::ScaledLength(2500));
}

}  // namespace
}  // namespace orvela

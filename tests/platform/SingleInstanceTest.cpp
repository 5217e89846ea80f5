/*
 * Checks that one running copy of a program is detected by the next and can be asked to come to
 * the front. The fixture points the storage root at a temporary directory, so the lock is tried
 * away from other data. One test uses a real child process, the other several objects within one
 * process. A copy must call Create before AlreadyExists means anything, and Listen before it can
 * answer a request.
 */
#include "platform/kernel/SingleInstance.h"

#include <gtest/gtest.h>

#include <atomic>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"
#include "tests/support/TimeScale.h"

namespace {

constexpr std::u16string_view kName = u"HelloApp";

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Dir.Path().empty());
        plat::SetStorageRoot(m_Dir.Path());
    }
    void TearDown() override { plat::SetStorageRoot(""); }

    TempDir m_Dir;
};

// Runs a second copy as a child process; returns its exit code (-1 when it had to be killed).
int RunSecondCopy()
{
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers
    // inherited from the test runner. Each failed step has its own exit code.
    const pid_t pid = fork();
    if (pid == 0) {
        plat::SingleInstance second;
        if (!second.Create(kName)) _exit(2);
        if (!second.AlreadyExists()) _exit(3);
        _exit(second.RequestFront(5000) ? 0 : 4);
    }
    if (pid < 0) return -1;
    int status = 0;
    const uint32_t start = plat::GetTickCount();
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // The 10 seconds exceed the child's own 5 second wait, so an unanswered request shows up
        // as exit code 4 rather than as a kill.
        if (plat::GetTickCount() - start > 10'000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        orvela::test::Pause(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SingleInstanceTest, SecondProcessFindsTheFirstAndItsFrontRequestArrives)
{
    plat::SingleInstance first;
    ASSERT_TRUE(first.Create(kName));
    ASSERT_FALSE(first.AlreadyExists());
    std::atomic<int> fronts{0};
    ASSERT_TRUE(first.Listen([&] { ++fronts; }));

    EXPECT_EQ(RunSecondCopy(), 0);
    EXPECT_EQ(fronts.load(), 1);
}

TEST_F(SingleInstanceTest, NotListeningYetThenLockFreedAfterClose)
{
    plat::SingleInstance first;
    ASSERT_TRUE(first.Create(kName));

    // The first copy holds the lock but has no window yet: nobody answers.
    plat::SingleInstance second;
    ASSERT_TRUE(second.Create(kName));
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.RequestFront(100));

    // Once the first copy ends, the next one becomes first.
    first.Close();
    // The same object asks again, since its earlier answer dates from when the first copy held the
    // lock.
    ASSERT_TRUE(second.Create(kName));
    EXPECT_FALSE(second.AlreadyExists());
    std::atomic<int> fronts{0};
    ASSERT_TRUE(second.Listen([&] { ++fronts; }));

    plat::SingleInstance third;
    ASSERT_TRUE(third.Create(kName));
    EXPECT_TRUE(third.AlreadyExists());
    EXPECT_TRUE(third.RequestFront(2000));
    EXPECT_EQ(fronts.load(), 1);
}

}  // namespace

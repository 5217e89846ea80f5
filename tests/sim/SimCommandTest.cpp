#include "RawVsClient.h"

#include "sim/SimCommand.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs on a free port, answers a client, and ends cleanly on SIGTERM.
TEST(SimCommand, ServesUntilTerminated)
{
    ASSERT_EQ(setenv("ORVELA_SIM_PASSWORD", "from-env", 1), 0);
    char tmpl[] = "/tmp/orvela-simcmd-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);

    auto run = std::async(std::launch::async, [] {
        sim::SimRunOptions o;
        o.m_nVsPort = 0;
        o.m_nPlaybackPort = 0;
        return sim::RunSimulators(o, "from-env", true);
    });
    int nPort = 0;
    int nPlaybackPort = 0;
    std::string out;
    for (int i = 0; i < 100 && (nPort == 0 || nPlaybackPort == 0); ++i) {
        usleep(20000);
        char buf[2048] = {};
        const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        out.assign(buf, n > 0 ? size_t(n) : 0);
        const size_t at = out.find("127.0.0.1:");
        if (at != std::string::npos) nPort = std::atoi(out.c_str() + at + 10);
        const size_t pb = out.find("Recording server simulator listening on 127.0.0.1:");
        if (pb != std::string::npos) nPlaybackPort = std::atoi(out.c_str() + pb + 50);
    }
    ASSERT_GT(nPort, 0) << out;
    ASSERT_GT(nPlaybackPort, 0) << out;
    ASSERT_NE(nPlaybackPort, nPort);
    {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(nPlaybackPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0)
            << "recording server listens";
        close(s);
    }

    simtest::RawVsClient c;
    EXPECT_EQ(c.LoginCmd(nPort, "admin", "from-env"), 0xF0000000u);
    EXPECT_EQ(out.find("from-env"), std::string::npos)
        << "a password from the environment is not shown";

    kill(getpid(), SIGTERM);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(run.get());
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    unlink(tmpl);
    unsetenv("ORVELA_SIM_PASSWORD");
}

// A password the viewer would send in other bytes than the environment holds is refused
// (the command line's test runs it) before any simulator starts, rather than failing every
// login later.
TEST(SimCommand, PasswordOutsidePrintableAsciiIsRefused)
{
    struct Case {
        const char* password;
        bool usable;
    };
    const Case cases[] = {
        {"plain-Pass_123 ~", true},
        {"p\xc3\xa4sswort", false},
        {"tab\there", false},
        {"del\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::SimPasswordUsable(c.password), c.usable) << c.password;
}

}  // namespace

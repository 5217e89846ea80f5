// `orvela demo --relay`: the relay runs beside the simulators, serves their pictures while the
// demo runs, and ends with it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>

#include "tests/cli/CliRun.h"

namespace orvela {
namespace {

using test::TempDir;

// `curl` of a URL: the HTTP status and the first bytes of the body; 0 when nothing answered.
int Fetch(const std::string& url, std::string& body)
{
    body.clear();
    FILE* pipe = popen(("curl -s --max-time 5 -o - -w '\\n%{http_code}' " + url + " 2>/dev/null").c_str(), "r");
    if (!pipe) return 0;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) body.append(buffer, n);
    (void)pclose(pipe);
    const size_t end = body.rfind('\n');
    if (end == std::string::npos) return 0;
    const int status = std::atoi(body.c_str() + end + 1);
    body.resize(end);
    return status;
}

// `orvela demo --relay` without a display, its output read as it comes; the shell's first
// line is the demo's process id.
FILE* StartDemo(const TempDir& dir)
{
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ORVELA_HOME='" + dir.Path() +
                                "/home' '" + std::string(bin ? bin : ".") +
                                "/orvela' demo --relay --out '" + dir.Path() +
                                "/shots' 2>&1 & echo \"pid $!\"; wait $!";
    return popen(command.c_str(), "r");
}

// Reads the demo's lines up to its relay's; the relay's address (http://127.0.0.1:PORT/) or
// empty, and the demo's process id.
std::string RelayUrl(FILE* demo, std::string& out, int& pid)
{
    char line[1024];
    while (std::fgets(line, sizeof line, demo)) {
        out += line;
        const std::string text = line;
        if (text.rfind("pid ", 0) == 0) pid = std::atoi(line + 4);
        if (text.rfind("Relay on http://127.0.0.1:", 0) == 0)
            return text.substr(9, text.find('/', 26) + 1 - 9);
    }
    return "";
}

TEST(DemoCommand, WithRelayItPrintsTheRelaysAddressAndServesTheSimulator)
{
    TempDir dir;
    FILE* demo = StartDemo(dir);
    ASSERT_NE(demo, nullptr);
    std::string out;
    int pid = 0;
    const std::string url = RelayUrl(demo, out, pid);
    ASSERT_FALSE(url.empty()) << out;
    char line[1024];
    // While the visit runs: the simulator's first camera, through the relay.
    std::string body;
    EXPECT_EQ(Fetch(url + "demo/1/snapshot.jpg", body), 200) << body;
    EXPECT_EQ(body.substr(0, 2), "\xFF\xD8");
    while (std::fgets(line, sizeof line, demo)) out += line;
    EXPECT_EQ(pclose(demo), 0) << out;
    // The relay ended with the demo.
    EXPECT_EQ(Fetch(url, body), 0);
}

TEST(DemoCommand, ItsRelayEndsWhenTheDemoIsKilled)
{
    TempDir dir;
    FILE* demo = StartDemo(dir);
    ASSERT_NE(demo, nullptr);
    std::string out, body;
    int pid = 0;
    const std::string url = RelayUrl(demo, out, pid);
    ASSERT_FALSE(url.empty()) << out;
    ASSERT_GT(pid, 0) << out;
    EXPECT_EQ(Fetch(url + "status", body), 200);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    (void)pclose(demo);
    // No demo left to stop it: the relay is told by the system and logs out on its own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Fetch(url, body) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Fetch(url, body), 0);
}

}  // namespace
}  // namespace orvela

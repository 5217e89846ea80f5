// The relay's index page in headless Chromium, driven over WebDriver by chromedriver: what a
// user sees who opens the relay in a browser. Both come from the system (PATH); without them
// the test fails, as the set-up installs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/videoserver/VideoServerSim.h"
#include "tests/bridge/FakeSource.h"
#include "tests/bridge/HttpClient.h"
#include "tests/bridge/RelayProcess.h"
#include "tests/cli/CliRun.h"

namespace orvela::bridge {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::Curl;
using test::RelayProcess;

constexpr const char* kSimPassword = "sim-Pw-5120";

// The program `name` as found on PATH; empty when it is not there.
std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// One browser session at a chromedriver; every call a bounded curl request.
class WebDriver {
public:
    WebDriver(std::string dir, int port) : m_szDir(std::move(dir)), m_nPort(port) {}

    // The reply's "value"; `m_szLastError` says why when the call failed, else is empty.
    nlohmann::json Call(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nullptr, int seconds = 30)
    {
        m_szLastError.clear();
        std::string args = "-X " + method + " ";
        if (!body.is_null()) {
            const std::string file = m_szDir + "/webdriver.json";
            std::ofstream(file) << body.dump();
            args += "-H 'Content-Type: application/json' --data-binary @'" + file + "' ";
        }
        const auto reply = Curl(args + "http://127.0.0.1:" + std::to_string(m_nPort) + path, seconds);
        nlohmann::json j = nlohmann::json::parse(reply.m_szBody, nullptr, false);
        if (reply.m_nStatus != 200 || j.is_discarded() || !j.contains("value")) {
            m_szLastError = std::to_string(reply.m_nStatus) + " " + reply.m_szBody;
            return nullptr;
        }
        return j["value"];
    }
    std::string m_szLastError;

private:
    std::string m_szDir;
    int m_nPort;
};

// The port chromedriver reports ("... started successfully on port N."); -1 when it did not.
int DriverPort(ChildProcess& driver)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = test::ReadAll(driver.Out());
        const std::string said = "on port ";
        const size_t at = out.find("started successfully " + said);
        if (at != std::string::npos) return std::atoi(out.c_str() + out.find(said, at) + said.size());
        int code = 0;
        if (driver.Exited(code, 20ms)) return -1;
    }
    return -1;
}

// In the page: waits (bounded) until every picture has its size, reads each one's pixels twice
// a second apart and gives per picture its source, natural size and both pixel hashes.
constexpr const char* kReadPictures = R"js(
return (async () => {
  const pictures = Array.from(document.images);
  const until = Date.now() + 15000;
  while (Date.now() < until && !pictures.every(p => p.naturalWidth > 0))
    await new Promise(r => setTimeout(r, 50));
  const hashes = () => pictures.map(p => {
    if (!p.naturalWidth) return 0;
    const canvas = document.createElement('canvas');
    canvas.width = p.naturalWidth;
    canvas.height = p.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(p, 0, 0);
    const d = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; ++i) h = Math.imul(h ^ d[i], 16777619) >>> 0;
    return h;
  });
  const first = hashes();
  await new Promise(r => setTimeout(r, 1000));
  const second = hashes();
  return pictures.map((p, i) => ({src: p.getAttribute('src'), alt: p.alt, width: p.naturalWidth,
                                  height: p.naturalHeight, first: first[i], second: second[i]}));
})();
)js";

TEST(BrowserPage, EveryCameraShowsAtItsSizeAndMoves)
{
    const std::string chromium = FindOnPath("chromium");
    const std::string chromedriver = FindOnPath("chromedriver");
    ASSERT_FALSE(chromium.empty()) << "no chromium on PATH (scripts/setup.sh installs it)";
    ASSERT_FALSE(chromedriver.empty()) << "no chromedriver on PATH (scripts/setup.sh installs it)";

    orvela::test::TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // Not the default size, so a page that assumes one cannot pass.
    sim::VsSimConfig cfg = sim::VsDemoConfig(kSimPassword);
    cfg.m_nHeight = 112;
    sim::VideoServerSim device(cfg);
    const int simPort = device.Start(0);
    ASSERT_GT(simPort, 0);
    setenv("BROWSER_TEST_SIM_PW", kSimPassword, 1);
    RelayProcess relay(dir.Path());
    ASSERT_TRUE(relay.Start({"--host", "127.0.0.1", "--port", std::to_string(simPort), "--user",
                             "admin", "--password-env", "BROWSER_TEST_SIM_PW", "--name", "gate",
                             "--listen", "127.0.0.1:0"}));
    const int relayPort = relay.WaitListening();
    ASSERT_GT(relayPort, 0) << test::ReadAll(relay.Err());
    const std::string index = "http://127.0.0.1:" + std::to_string(relayPort) + "/";
    // The page lists the cameras once the relay has seen the device.
    ASSERT_TRUE(test::WaitUntil([&] {
        nlohmann::json s = nlohmann::json::parse(Curl(index + "status").m_szBody, nullptr, false);
        return !s.is_discarded() && s["devices"][0]["cameras_known"] == true;
    }, 20s));

    ChildProcess driver(dir.Path(), "chromedriver");
    ASSERT_TRUE(driver.Spawn({chromedriver, "--port=0"}));
    const int driverPort = DriverPort(driver);
    ASSERT_GT(driverPort, 0) << test::ReadAll(driver.Err());
    WebDriver web(dir.Path(), driverPort);

    std::vector<std::string> flags = {"--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + dir.Path() + "/profile"};
    // Its sandbox cannot start as root.
    if (geteuid() == 0) flags.push_back("--no-sandbox");
    const nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "chrome"},
            // The streams never finish loading: the page is ready once its document is.
            {"pageLoadStrategy", "eager"},
            {"timeouts", {{"script", 25000}, {"pageLoad", 20000}}},
            {"goog:chromeOptions", {{"binary", chromium}, {"args", flags}}}}}}}};
    const nlohmann::json session = web.Call("POST", "/session", capabilities, 60);
    ASSERT_TRUE(session.is_object() && session["sessionId"].is_string()) << web.m_szLastError;
    const std::string at = "/session/" + session["sessionId"].get<std::string>();

    (void)web.Call("POST", at + "/url", {{"url", index}});
    EXPECT_EQ(web.m_szLastError, "");
    nlohmann::json pictures =
        web.Call("POST", at + "/execute/sync",
                 {{"script", kReadPictures}, {"args", nlohmann::json::array()}}, 40);
    (void)web.Call("DELETE", at);
    ASSERT_TRUE(pictures.is_array()) << web.m_szLastError;

    // Every permitted camera of the device, in entry order, each at the device's size and
    // each a moving picture.
    std::vector<std::string> expected;
    for (size_t i = 0; i < cfg.m_Cameras.size(); ++i)
        if (cfg.m_nCameraMask & (1u << i)) expected.push_back(cfg.m_Cameras[i].m_szName);
    ASSERT_EQ(pictures.size(), expected.size()) << pictures.dump();
    for (size_t i = 0; i < pictures.size(); ++i) {
        nlohmann::json& p = pictures[i];
        const std::string what = p.dump();
        EXPECT_EQ(p["src"], "/gate/" + std::to_string(i + 1) + "/mjpeg") << what;
        EXPECT_EQ(p["alt"], expected[i]) << what;
        EXPECT_EQ(p["width"], cfg.m_nWidth) << what;
        EXPECT_EQ(p["height"], cfg.m_nHeight) << what;
        EXPECT_NE(p["first"], p["second"]) << what;
    }
    (void)driver.Stop();
    EXPECT_EQ(relay.Stop(), 0);
}

}  // namespace
}  // namespace orvela::bridge

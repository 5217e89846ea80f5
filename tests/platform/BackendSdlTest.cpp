// The SDL2 backend on a virtual display: the test runs itself again under xvfb-run, and that
// run opens the window, paints and reads the shown screen back as a PNG.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "UiTestSupport.h"

namespace {

using namespace plat;

constexpr const char* kChildEnv = "ORVELA_SDL_SHOT";

bool HaveXvfbRun()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/xvfb-run").c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

TEST(BackendSdl, ShowsTheScreenUnderXvfbAndTakesAScreenshot)
{
    if (const char* shot = std::getenv(kChildEnv)) {
        // The run under the virtual display.
        ASSERT_TRUE(StartBackend(BackendOptions{BackendKind::Sdl, 2}));
        const HWND h = uitest::MakeWindow(nullptr, u"Welcome Orvela");
        const HDC dc = GetDC(h);
        const RECT r{0, 0, 240, 268};
        FillRect(dc, &r, CreateSolidBrush(RGB(200, 40, 40)));
        RECT text = r;
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, u"Orvela V2", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ReleaseDC(h, dc);
        EXPECT_TRUE(SaveBackendScreenshot(shot, 5000));
        DestroyWindow(h);
        StopBackend();
        return;
    }
    if (!HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed; the SDL2 backend is not tried";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string shot = (std::filesystem::current_path() / "sdl-smoke.png").string();
    std::filesystem::remove(shot);
    // X libraries keep allocations for the life of the process; only the child skips the leak
    // report for them.
    const std::string command =
        "timeout 60 xvfb-run -a env " + std::string(kChildEnv) + "='" + shot +
        "' ASAN_OPTIONS=detect_leaks=0 '" + self +
        "' --gtest_filter=BackendSdl.ShowsTheScreenUnderXvfbAndTakesAScreenshot";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << command;
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 500u);
    std::printf("screenshot: %s\n", shot.c_str());
}

// Without a desktop SDL still starts, on a driver that draws nowhere; the backend must refuse
// it so that the program runs headless rather than behind an invisible window.
TEST(BackendSdl, DriversThatDrawNowhereAreNoDisplay)
{
    const char* before = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = before ? before : "";
    for (const char* driver : {"offscreen", "dummy"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_VIDEODRIVER", driver, 1);
        EXPECT_FALSE(StartBackend(BackendOptions{BackendKind::Sdl, 1}));
        StopBackend();
    }
    if (before) {
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    EXPECT_TRUE(StartBackend(BackendOptions{BackendKind::Headless, 1}));
}

}  // namespace

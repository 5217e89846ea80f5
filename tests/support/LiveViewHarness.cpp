/*
 * Runs GUI tests over three kinds of thread. The test's own thread builds the shared main window
 * and pumps the GUI in Run, a driver thread runs the script, and the session's data thread calls
 * the paint hook. Scripts reach GUI state by queueing a function with OnUi and then polling with
 * WaitUntil, so they make progress only while the GUI loop runs. The paint hook records its
 * findings in g_Hook, which outlives each test and is reset by the harness constructor, so a
 * harness must exist before a hook is installed.
 */
#include "tests/support/LiveViewHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "app/LiveViewWindow.h"
#include "app/LiveWindowSink.h"
#include "app/MainWindow.h"
#include "app/Resources.h"
#include "app/SettingsFile.h"
#include "core/LiveSession.h"
#include "platform/gfx/Gfx.h"
#include "platform/kernel/ConnectionManager.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Thread.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "tests/support/TimeScale.h"

namespace orvela::test {

namespace {

// The main window lives for the whole test binary: destroying it would end the GUI loop.
plat::HWND SharedMainWindow()
{
    // The static initialiser runs once, on the first harness, and later harnesses get the same
    // handle. The window class has to be registered before CreateWindowEx names it.
    static plat::HWND s_hMain = [] {
        g_hInstance = plat::HINSTANCE(1);
        (void)LoadString(g_hInstance, IDS_TITLE, g_szTitle, static_cast<int>(kTitleRoom));
        RegisterMenuBars();
        plat::WNDCLASS wc;
        wc.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
        wc.lpfnWndProc = MainWndProc;
        wc.hInstance = g_hInstance;
        wc.hbrBackground = plat::GetStockObject(plat::WHITE_BRUSH);
        wc.lpszClassName = kMainWindowClass;
        (void)plat::RegisterClass(wc);
        const plat::HWND h =
            plat::CreateWindowEx(0, kMainWindowClass, g_szTitle, plat::WS_CLIPCHILDREN,
                                 plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                                 plat::CW_USEDEFAULT, nullptr, nullptr, g_hInstance, nullptr);
        plat::ShowWindow(h, plat::SW_SHOW);
        return h;
    }();
    return s_hMain;
}

// Widens byte by byte without decoding, so it suits ASCII text such as port digits.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

FrameHook g_Hook;
std::mutex g_HookLock;     // m_SnapshotPicture
RgbPicture g_LastPicture;  // the data thread's previous frame

// Counts the pixels that are not black in the 34 screen rows from kClientTop, that is y 26 to 59.
// A black margin gives 0, and a fully lit one 34 x 240 = 8160.
int LitTopMargin()
{
    std::vector<std::uint32_t> screen;
    plat::ComposeScreen(screen);
    int lit = 0;
    for (int y = kClientTop; y < kClientTop + 34; ++y)
        for (int x = 0; x < plat::kScreenWidth; ++x)
            lit +=
                screen[static_cast<size_t>(y) * plat::kScreenWidth + static_cast<size_t>(x)] != 0;
    return lit;
}

// Runs on the data thread with PaintMutex held, around the window's own painter.
// The window's face with a hook in front of its painter.
class HookedFace final : public LiveSink {
public:
    void PostLive(std::uint32_t message) override { g_LiveWindow.PostLive(message); }
    void ClearCameras() override { g_LiveWindow.ClearCameras(); }
    void AddCamera(const char16_t* name) override { g_LiveWindow.AddCamera(name); }
    void SelectCameraEntry(int index) override { g_LiveWindow.SelectCameraEntry(index); }
    int PaintLiveView(LiveSession& s) override
    {
        // Loaded once, so the test and the call see the same pointer. With no painter set, the
        // window's own one runs.
        const PaintHook paint = m_pPaint.load();
        return paint ? paint(s) : g_LiveWindow.PaintLiveView(s);
    }
    std::atomic<PaintHook> m_pPaint{nullptr};
};
// Static, so the sink pointer handed to a session stays valid after the installing call returns.
HookedFace g_HookedFace;

int HookedPaint(LiveSession& s)
{
    // Both flags are read before the paint, so the bookkeeping below judges the frame as it came
    // in, whatever the painter does to them. A paint without a new frame is passed through and not
    // counted.
    const bool frame = s.m_bFrameReady != 0;
    const bool path = s.m_bShowSnapshotPath != 0;
    const int r = g_LiveWindow.PaintLiveView(s);
    if (!frame) return r;
    std::lock_guard<std::mutex> guard(g_HookLock);
    if (path) {
        // The snapshot was encoded from the previous frame's picture, just after its paint.
        if (!g_Hook.m_bHaveSnapshotPicture) {
            // g_LastPicture still holds the previous frame here, as it is replaced further down.
            // Only the first path paint copies it, because by the second one it would already be a
            // later frame than the snapshot's.
            g_Hook.m_SnapshotPicture = g_LastPicture;
            g_Hook.m_bHaveSnapshotPicture = 1;
        }
        ++g_Hook.m_nPathPaints;
        g_Hook.m_nTopMarginLitAfterPath = LitTopMargin();
    } else if (g_Hook.m_nTopMarginLitAfterPath >= 0 && g_Hook.m_nTopMarginLitNextFrame < 0) {
        // Measured once, on the first frame without the path after one with it. For paints path,
        // path, plain, plain, the second path paint overwrites the first margin count, the third
        // paint sets this one and the fourth leaves it alone.
        g_Hook.m_nTopMarginLitNextFrame = LitTopMargin();
    }
    s.UpdateDisplayImage();
    const DisplayImage& image = s.m_DisplayImage;
    if (image.IsValid())
        g_LastPicture = FromBottomUpBgr(image.m_pBits.get(), image.m_nWidth, image.m_nHeight,
                                        static_cast<int>(image.m_nStride));
    // Counted last, so a script woken by WaitForFrames finds this frame's other results already
    // stored.
    ++g_Hook.m_nFrames;
    return r;
}

}  // namespace

LiveViewHarness::LiveViewHarness()
{
    setenv("ORVELA_CREDENTIALS", "file", 1);
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the result is
    // the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvela-live-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_szHome = pattern;
    plat::SetStorageRoot(m_szHome);
    // These globals are shared by all tests in the binary, so each harness starts from defaults
    // rather than from what the last test left.
    ConnectSettings = tConnectSettings{};
    g_bPlaybackMode = 0;
    g_bConnectCancelled = 0;
    plat::headless::ClearInput();
    // Longer than Run's default of 90000, so by default a script times out before the loop
    // deadline ends its modal loops.
    plat::headless::SetLoopDeadline(120000);
    m_hMain = SharedMainWindow();
    {
        std::lock_guard<std::mutex> guard(g_HookLock);
        g_Hook.m_nFrames = 0;
        g_Hook.m_nPathPaints = 0;
        // -1 means not measured yet. HookedPaint tests for it, since 0 is a valid count for a dark
        // margin.
        g_Hook.m_nTopMarginLitAfterPath = -1;
        g_Hook.m_nTopMarginLitNextFrame = -1;
        g_Hook.m_bHaveSnapshotPicture = 0;
        g_Hook.m_SnapshotPicture = RgbPicture{};
    }
}

LiveViewHarness::~LiveViewHarness()
{
    plat::headless::SetLoopDeadline(0);
    plat::ClearConnectionTestMode();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_szHome, ec);
}

void LiveViewHarness::WriteLiveSettings(int port, const std::u16string& user,
                                        const std::u16string& password,
                                        const std::u16string& snapshotDir,
                                        const std::u16string& host)
{
    // A failed ASSERT_TRUE marks the test as failed and returns from this function only, so the
    // caller carries on.
    ASSERT_TRUE(
        WriteSettingsFile(0, host, Wide(std::to_string(port)), user, password, snapshotDir));
}

bool LiveViewHarness::PointAt(int port)
{
    return port > 0 && WriteSettingsFile(0, u"127.0.0.1", Wide(std::to_string(port)), u"admin",
                                         u"secret", u"snapshot");
}

bool LiveViewHarness::Run(const std::function<void()>& script, int timeoutMs)
{
    std::atomic<int> done{0};
    plat::Thread driver;
    // The lambda captures script and done by reference, so Run must not return before the driver
    // has ended, even after a time-out.
    if (!driver.Start([&] {
            script();
            done = 1;
            return 0u;
        }))
        return false;
    // The result is fixed here: a script that finishes later, during the extra pumping below,
    // still makes Run return false.
    const bool ended = plat::headless::RunUntil([&] { return done != 0; }, timeoutMs);
    // A script that gave up may still be waiting; the loop deadline ends any modal loop left.
    while (!done) (void)plat::headless::RunUntilIdle(50);
    driver.Join();
    return ended;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32. The condition is tested before the clock, so it is tried at least once even with a
    // timeout of 0.
    const uint32_t start = plat::GetTickCount();
    while (!condition()) {
        if (plat::GetTickCount() - start > static_cast<uint32_t>(timeoutMs)) return false;
        Pause(10);
    }
    return true;
}

bool OnUi(const std::function<void()>& fn, int timeoutMs)
{
    // The queued call can still run after this function has timed out, so the flag is shared and
    // fn is copied instead of referring to this stack frame.
    auto ran = std::make_shared<std::atomic<int>>(0);
    plat::headless::Call([fn, ran] {
        fn();
        *ran = 1;
    });
    return WaitUntil([&] { return *ran != 0; }, timeoutMs);
}

bool OpenLiveView(int timeoutMs)
{
    plat::headless::ChooseMenuItem(IDM_TYPE_LIVE);
    plat::headless::ChooseMenuItem(IDM_CONNECT_CONNECT);
    // Each poll may itself wait up to 2000 ms in CurrentSession, so the total can overrun
    // timeoutMs by about that much.
    return WaitUntil([] { return CurrentSession() != nullptr; }, timeoutMs);
}

LiveSession* CurrentSession()
{
    // The global is read on the GUI thread. Null means either that there is no session or that the
    // GUI loop did not answer in time.
    LiveSession* s = nullptr;
    if (!OnUi([&] { s = g_pLiveSession; }, 2000)) return nullptr;
    return s;
}

bool WaitForMainWindow(plat::HWND main, int timeoutMs)
{
    return WaitUntil([&] { return plat::headless::TopWindow() == main; }, timeoutMs) &&
           CurrentSession() == nullptr;
}

bool MenuItemEnabled(plat::UINT id)
{
    // Stays false if the GUI call times out or the item is not found. The whole state is compared,
    // so an item with any other state bit set also counts as not enabled.
    bool enabled = false;
    (void)OnUi([&] {
        const plat::LRESULT m =
            plat::SendMessage(plat::SHFindMenuBar(g_LiveWindow.m_hWnd), plat::SHCMBM_GETSUBMENU, 0,
                              static_cast<plat::LPARAM>(IDM_LIVE_CONTROL));
        plat::MENUITEMINFO info;
        info.fMask = plat::MIIM_STATE;
        enabled = plat::GetMenuItemInfo(plat::HMENU(static_cast<std::uint32_t>(m)), id, 0, &info) &&
                  info.fState == plat::MFS_ENABLED;
    });
    return enabled;
}

int ThreadCount()
{
    // Linux lists one entry here per thread of the process, the calling thread included.
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

int SettledThreadCount()
{
    // A joined thread can stay listed for a moment after its join returns.
    int last = ThreadCount();
    // Stops after three readings in a row that match the one before: 7, then 6, 6, 6, 6 ends with
    // 6. After 100 tries the latest count is returned, settled or not.
    for (int same = 0, tries = 0; same < 3 && tries < 100; ++tries) {
        Pause(10);
        const int now = ThreadCount();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return last;
}

FrameHook& Hook() { return g_Hook; }

bool InstallPaintHook(LiveSession* s, PaintHook paint)
{
    return s && OnUi([s, paint] {
               // Holding PaintMutex keeps the swap from falling in the middle of a paint. The
               // painter is stored before the sink is set, so the session never meets the face
               // without it.
               plat::MutexLock lock(s->m_hPaintMutex);
               g_HookedFace.m_pPaint = paint;
               s->SetSink(&g_HookedFace);
           });
}

bool InstallFrameHook(LiveSession* s) { return InstallPaintHook(s, HookedPaint); }

bool WaitForFrames(int count, int timeoutMs)
{
    // Counts from the moment of the call: at 12 frames, a count of 3 waits for 15. It needs
    // HookedPaint installed, as nothing else raises the counter.
    const int target = g_Hook.m_nFrames + count;
    return WaitUntil([&] { return g_Hook.m_nFrames >= target; }, timeoutMs);
}

bool CaptureScreenAndPicture(LiveSession* s, ScreenAndPicture& out)
{
    // The session's PaintMutex: no picture is written or painted meanwhile.
    if (!s) return false;
    plat::NamedMutex& paint = s->m_hPaintMutex;
    plat::MutexLock lock(paint);
    plat::ComposeScreen(out.m_Screen);
    s->UpdateDisplayImage();
    const DisplayImage& image = s->m_DisplayImage;
    // On this path out.m_Screen has already been filled, while out.m_Picture is left untouched.
    if (!image.IsValid()) return false;
    out.m_Picture = FromBottomUpBgr(image.m_pBits.get(), image.m_nWidth, image.m_nHeight,
                                    static_cast<int>(image.m_nStride));
    return true;
}

std::vector<std::uint32_t> DrawnPixels(plat::COLORREF background,
                                       const std::function<void(plat::HDC)>& draw)
{
    plat::BitmapInfo info;
    info.bmiHeader.biWidth = kDrawnWidth;
    info.bmiHeader.biHeight = kDrawnHeight;
    void* bits = nullptr;
    const plat::HBITMAP bmp = plat::CreateDIBSection(nullptr, info, &bits);
    const plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    // The old bitmap is kept so it can be selected back before the DC and the new bitmap are
    // deleted.
    const plat::HBITMAP old = plat::SelectObject(dc, bmp);
    plat::RECT r{0, 0, kDrawnWidth, kDrawnHeight};
    (void)plat::FillRect(dc, &r, plat::CreateSolidBrush(background));
    draw(dc);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kDrawnHeight; ++y)
        for (int x = 0; x < kDrawnWidth; ++x) {
            // A COLORREF has red in its low byte, so the channels are repacked: pure red
            // 0x000000FF becomes 0x00FF0000.
            const plat::COLORREF c = plat::GetPixel(dc, x, y);
            pixels.push_back((std::uint32_t(plat::GetRValue(c)) << 16) |
                             (std::uint32_t(plat::GetGValue(c)) << 8) | plat::GetBValue(c));
        }
    (void)plat::SelectObject(dc, old);
    (void)plat::DeleteDC(dc);
    (void)plat::DeleteObject(bmp);
    return pixels;
}

std::vector<std::uint32_t> TextFootprint(const char16_t* text)
{
    // Draws the text on black and on white and keeps the pixels that come out the same on both.
    // Untouched background differs, and so does an edge pixel blended with it, so both stay
    // 0xFFFFFFFF. That marker cannot clash with a colour, whose top byte is 0.
    std::vector<std::uint32_t> pixels[2];
    const plat::COLORREF backgrounds[2] = {plat::RGB(0, 0, 0), plat::RGB(255, 255, 255)};
    for (int i = 0; i < 2; ++i) {
        pixels[i] = DrawnPixels(backgrounds[i], [&](plat::HDC dc) {
            plat::RECT r{0, 0, kDrawnWidth, kDrawnHeight};
            (void)plat::DrawText(dc, text, -1, &r, plat::DT_CENTER | plat::DT_VCENTER);
        });
    }
    std::vector<std::uint32_t> footprint(pixels[0].size(), 0xFFFFFFFFu);
    for (size_t i = 0; i < footprint.size(); ++i)
        if (pixels[0][i] == pixels[1][i]) footprint[i] = pixels[0][i];
    return footprint;
}

}  // namespace orvela::test

#pragma once

// Drives the headless GUI end to end: the main window, "Live", the connection dialog and the
// Live View window against the simulator. This thread pumps the windows; a script runs on a
// driver thread that queues input as a user would and waits, with deadlines, for what the
// screen and the simulator show.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/UiTypes.h"
#include "tests/support/PictureCheck.h"

namespace orvela {
class LiveSession;
}

namespace orvela::test {

inline constexpr int kClientTop = 26;  // the Live View window's client area on the screen

class LiveViewHarness {
public:
    LiveViewHarness();
    ~LiveViewHarness();
    LiveViewHarness(const LiveViewHarness&) = delete;
    LiveViewHarness& operator=(const LiveViewHarness&) = delete;

    [[nodiscard]] plat::HWND MainWindow() const { return m_hMain; }
    [[nodiscard]] const std::string& Home() const { return m_szHome; }

    // What the connection dialog will be pre-filled with.
    // Saves settings for "admin" / "secret" on a simulator that started on `port`; false
    // when it did not start (port 0 or below) or the settings were not written.
    [[nodiscard]] bool PointAt(int port);
    void WriteLiveSettings(int port, const std::u16string& user, const std::u16string& password,
                           const std::u16string& snapshotDir = u"snapshot",
                           const std::u16string& host = u"127.0.0.1");

    // Runs the script on a driver thread while this thread pumps; false when it did not end
    // within the time.
    bool Run(const std::function<void()>& script, int timeoutMs = 90000);

private:
    std::string m_szHome;
    plat::HWND m_hMain;
};

// --- For scripts (driver thread) ----------------------------------------------------------------
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// Runs fn on the GUI thread when its loop next takes input; false on time-out.
bool OnUi(const std::function<void()>& fn, int timeoutMs = 10000);

// "Live", then "Connect" in the dialog; true once the Live View window has its session.
bool OpenLiveView(int timeoutMs = 20000);
[[nodiscard]] LiveSession* CurrentSession();
// True once the main window is on top again and no session is left.
bool WaitForMainWindow(plat::HWND main, int timeoutMs = 15000);
// Whether the Live View window's "Control" popup has the item enabled.
[[nodiscard]] bool MenuItemEnabled(plat::UINT id);
[[nodiscard]] int ThreadCount();
// The thread count once threads that ended just now have left the list.
[[nodiscard]] int SettledThreadCount();

// Frames the data thread painted, seen through a paint hook put in front of PaintLiveView.
struct FrameHook {
    std::atomic<int> m_nFrames{0};
    std::atomic<int> m_nPathPaints{0};
    std::atomic<int> m_nTopMarginLitAfterPath{-1};
    std::atomic<int> m_nTopMarginLitNextFrame{-1};
    std::atomic<int> m_bHaveSnapshotPicture{0};
    RgbPicture m_SnapshotPicture;  // the picture the snapshot was encoded from
};
[[nodiscard]] FrameHook& Hook();
bool InstallFrameHook(LiveSession* s);
// Puts `paint` in front of the window's painter (g_LiveWindow.PaintLiveView, which it may
// call): the session's face becomes the window's face with this painter.
using PaintHook = int (*)(LiveSession&);
bool InstallPaintHook(LiveSession* s, PaintHook paint);
// Waits until `count` more frames have been painted.
bool WaitForFrames(int count, int timeoutMs = 10000);

// The screen and the display image, read together under PaintMutex.
struct ScreenAndPicture {
    std::vector<std::uint32_t> m_Screen;  // 0x00RRGGBB, 240 x 320
    RgbPicture m_Picture;
};
[[nodiscard]] bool CaptureScreenAndPicture(LiveSession* s, ScreenAndPicture& out);
[[nodiscard]] inline std::uint32_t RgbAt(const RgbPicture& p, int x, int y)
{
    const std::uint8_t* q =
        &p.m_Rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.m_nWidth) + x) * 3];
    return (std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2];
}

// A 240 x 268 picture (the Live View client area) filled with `background`, after `draw`:
// 0x00RRGGBB, row by row from the top.
inline constexpr int kDrawnWidth = 240;
inline constexpr int kDrawnHeight = 268;
[[nodiscard]] std::vector<std::uint32_t> DrawnPixels(plat::COLORREF background,
                                                     const std::function<void(plat::HDC)>& draw);

// The pixels a text drawn with the live view's flags covers in a 240 x 268 client area,
// and their colours: 0x00RRGGBB, or 0xFFFFFFFF where the text leaves the background.
[[nodiscard]] std::vector<std::uint32_t> TextFootprint(const char16_t* text);

}  // namespace orvela::test

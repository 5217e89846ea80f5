#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/sdl/Backend.h"

namespace orvela {
namespace {

using plat::headless::PressSoftKey;
using plat::headless::TypeText;

// Screens of the shell for a person to look at, saved beside the test binary in screens/.
class ScreenshotTest : public test::ShellFixture {
protected:
    static std::string Shot(const char* name)
    {
        const std::filesystem::path dir = std::filesystem::current_path() / "screens";
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }

    // Something is drawn on the soft-key bar: its label pixels differ from its background.
    static int BarColours()
    {
        std::vector<std::uint32_t> screen;
        plat::ComposeScreen(screen);
        const int barTop = plat::kScreenHeight - plat::kSoftKeyBarHeight;
        const auto barStart = static_cast<std::size_t>(barTop * plat::kScreenWidth);
        std::set<std::uint32_t> colours;
        for (std::size_t i = barStart; i < screen.size(); ++i) colours.insert(screen[i]);
        return static_cast<int>(colours.size());
    }

    // On a screen composed once: composing it per pixel is far too slow in sanitizer builds.
    static bool Dark(const std::vector<std::uint32_t>& screen, int x, int y)
    {
        const std::uint32_t c = screen[static_cast<std::size_t>(y * plat::kScreenWidth + x)];
        return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 96;
    }

    // Checks every shown item of the dialog on screen against its template: boxes where the
    // template places them, labels with ink of their text inside their rectangle, and the
    // window-frame colour (black) where nothing is.
    static void CheckLayout(plat::HWND dlg)
    {
        plat::RECT origin;
        ASSERT_TRUE(plat::GetWindowRect(dlg, &origin));
        std::vector<std::uint32_t> screen;
        plat::ComposeScreen(screen);
        for (const plat::DialogItemTemplate& item : FindDialogTemplate(IDD_CONNECT)->items) {
            plat::RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
            plat::MapDialogRect(dlg, &r);
            r = {r.left + origin.left, r.top + origin.top, r.right + origin.left,
                 r.bottom + origin.top};
            if (item.id != plat::IDC_STATIC) {
                const plat::HWND control = plat::GetDlgItem(dlg, item.id);
                if (!plat::IsWindowVisible(control)) continue;
                plat::RECT shown;
                ASSERT_TRUE(plat::GetWindowRect(control, &shown));
                EXPECT_EQ(shown.left, r.left) << item.id;
                EXPECT_EQ(shown.top, r.top) << item.id;
                EXPECT_EQ(shown.right, r.right) << item.id;
                EXPECT_EQ(shown.bottom, r.bottom) << item.id;
            }
            if (std::u16string(item.className) != plat::WC_STATIC) continue;
            // Dark glyphs on a light ground.
            int ink = 0;
            int paper = 0;
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) (Dark(screen, x, y) ? ink : paper) += 1;
            }
            EXPECT_GT(ink, 8) << plat::ToUtf8(item.text) << " has no legible text";
            EXPECT_GT(paper, ink) << plat::ToUtf8(item.text) << " has no legible text";
        }
        // Below the last row of controls the dialog shows its own background.
        EXPECT_EQ(plat::headless::ScreenPixel(200, origin.bottom - 10),
                  plat::GetSysColor(plat::COLOR_WINDOWFRAME));
        EXPECT_EQ(plat::GetSysColor(plat::COLOR_WINDOWFRAME), plat::RGB(0, 0, 0));
    }
};

TEST_F(ScreenshotTest, MainWindowAndBothConnectionDialogs)
{
    EXPECT_TRUE(plat::headless::SaveScreenshot(Shot("main-window.png")));
    EXPECT_GT(BarColours(), 1);
    std::vector<std::uint32_t> screen;
    plat::ComposeScreen(screen);
    // The welcome text sits in the middle of the area between the two bars.
    int left = plat::kScreenWidth, right = -1, top = plat::kScreenHeight, bottom = -1;
    for (int y = plat::kWorkArea.top; y < plat::kWorkArea.bottom; ++y) {
        for (int x = 0; x < plat::kScreenWidth; ++x) {
            if (!Dark(screen, x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, plat::kScreenWidth / 2.0, 3.0);
    EXPECT_NEAR((top + bottom) / 2.0, (plat::kWorkArea.top + plat::kWorkArea.bottom) / 2.0, 3.0);
    EXPECT_LT(bottom - top, 20);  // one line

    bool liveSaved = false;
    int liveBar = 0;
    TypeText(u"192.168.1.20");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"8000");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"admin");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"secret");
    test::ShellFixture::Then([&](plat::HWND dlg) {
        liveSaved = plat::headless::SaveScreenshot(Shot("live-connect.png"));
        liveBar = BarColours();
        CheckLayout(dlg);
    });
    PressSoftKey(0);
    Choose(IDM_TYPE_LIVE);
    EXPECT_TRUE(liveSaved);
    EXPECT_GT(liveBar, 1);

    bool popupOpen = false;
    bool rpbSaved = false;
    PressSoftKey(1);  // "Select"
    test::ShellFixture::Then([&](plat::HWND) {
        popupOpen = plat::headless::IsMenuOpen();
        rpbSaved = plat::headless::SaveScreenshot(Shot("rpb-connect-select.png"));
    });
    plat::headless::Key(plat::VK_ESCAPE);
    // The popup covered the lower right; the layout is checked with it closed.
    test::ShellFixture::Then([](plat::HWND dlg) { CheckLayout(dlg); });
    PressSoftKey(0);
    Choose(IDM_TYPE_RPB_WITH_TIME);
    EXPECT_TRUE(popupOpen);
    EXPECT_TRUE(rpbSaved);
}

}  // namespace
}  // namespace orvela

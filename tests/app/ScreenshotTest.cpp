#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/Backend.h"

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
};

TEST_F(ScreenshotTest, MainWindowAndBothConnectionDialogs)
{
    EXPECT_TRUE(plat::headless::SaveScreenshot(Shot("main-window.png")));
    EXPECT_GT(BarColours(), 1);

    bool liveSaved = false;
    int liveBar = 0;
    TypeText(u"192.168.1.20");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"8000");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"admin");
    plat::headless::Key(plat::VK_DOWN);
    TypeText(u"secret");
    test::ShellFixture::Then([&](plat::HWND) {
        liveSaved = plat::headless::SaveScreenshot(Shot("live-connect.png"));
        liveBar = BarColours();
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
    PressSoftKey(0);
    Choose(IDM_TYPE_RPB_WITH_TIME);
    EXPECT_TRUE(popupOpen);
    EXPECT_TRUE(rpbSaved);
}

}  // namespace
}  // namespace orvela

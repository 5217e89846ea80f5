/*
 * Checks the helpers that count, look up and replace menu items, on a three-item menu built anew
 * for each test. Items are found by command id or by position, so the tests confirm after a change
 * both what an item has become and where it stands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MenuHelpers.h"
#include "platform/ui/Menu.h"

namespace orvela {
namespace {

// Gives "?" when the item cannot be read, which matches none of the expected texts. cch is the
// room of the buffer, so longer texts would not fit.
std::u16string Text(plat::HMENU menu, int position)
{
    char16_t buffer[64] = {};
    plat::MENUITEMINFO info;
    info.fMask = plat::MIIM_TYPE;
    info.dwTypeData = buffer;
    info.cch = 64;
    if (!plat::GetMenuItemInfo(menu, static_cast<plat::UINT>(position), 1, &info)) return u"?";
    return buffer;
}

class MenuHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hMenu = plat::LoadMenuIndirect({{u"Next", 40382, plat::MF_STRING, {}},
                                          {u"Prev", 40383, plat::MF_STRING, {}},
                                          {u"Play", 40384, plat::MF_STRING, {}}});
        // A fatal failure here skips the test body, though TearDown still runs.
        ASSERT_TRUE(m_hMenu);
    }
    void TearDown() override { plat::DestroyMenu(m_hMenu); }
    plat::HMENU m_hMenu;
};

TEST_F(MenuHelpersTest, CountsAndReadsIdsByPosition)
{
    EXPECT_EQ(CountMenuItems(m_hMenu), 3);
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 0), 40382u);
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 2), 40384u);
    // One past the last item: 0 stands for "no item", so 0 cannot serve as a command id.
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 3), 0u);
    const plat::HMENU empty = plat::CreatePopupMenu();
    EXPECT_EQ(CountMenuItems(empty), 0);
    plat::DestroyMenu(empty);
}

TEST_F(MenuHelpersTest, ReplacesByCommandOrPositionInPlace)
{
    // By command id: "Play" becomes "Stop" at the same place.
    EXPECT_TRUE(ReplaceMenuItem(m_hMenu, 40384, plat::MF_STRING, 40411, u"Stop"));
    EXPECT_EQ(CountMenuItems(m_hMenu), 3);
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 2), 40411u);
    EXPECT_EQ(Text(m_hMenu, 2), u"Stop");

    // By position.
    EXPECT_TRUE(ReplaceMenuItem(m_hMenu, 0, plat::MF_BYPOSITION, 40390, u"First"));
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 0), 40390u);
    EXPECT_EQ(Text(m_hMenu, 0), u"First");
    EXPECT_EQ(CountMenuItems(m_hMenu), 3);
}

TEST_F(MenuHelpersTest, FailedRemovalAndEmptyTextGiveZero)
{
    // No item with that id: the scan stops at the count, where nothing can be removed.
    EXPECT_FALSE(ReplaceMenuItem(m_hMenu, 49999, plat::MF_STRING, 1, u"X"));
    EXPECT_FALSE(ReplaceMenuItem(m_hMenu, 7, plat::MF_BYPOSITION, 1, u"X"));
    EXPECT_EQ(CountMenuItems(m_hMenu), 3);

    // An empty text only removes.
    EXPECT_FALSE(ReplaceMenuItem(m_hMenu, 40383, plat::MF_STRING, 1, u""));
    EXPECT_EQ(CountMenuItems(m_hMenu), 2);
    // "Play" has moved up from position 2 to 1.
    EXPECT_EQ(GetMenuItemIdAt(m_hMenu, 1), 40384u);
}

}  // namespace
}  // namespace orvela

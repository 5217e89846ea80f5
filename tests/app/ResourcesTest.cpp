// The resources held as data, checked against the ids and texts the device's resource section
// carried: a slipped id here sends a command nobody handles.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Resources.h"
#include "platform/kernel/Text.h"

namespace orvela {
namespace {

// Text and id of one menu line, with the defaulted comparison that lets whole vectors be compared
// in one check.
struct Entry {
    std::u16string text;
    plat::UINT id;  // 0 for a popup
    bool operator==(const Entry&) const = default;
};

// Flattens one level without descending. A popup's own id is replaced by 0, so the expected lists
// need not state an id that no command uses.
std::vector<Entry> Level(const std::vector<plat::MenuItemTemplate>& items)
{
    std::vector<Entry> out;
    for (const plat::MenuItemTemplate& item : items) {
        out.push_back({item.text, item.popup.empty() ? item.id : 0u});
    }
    return out;
}

// Collects the items that can be chosen, at any depth, by recursing into popups. count goes up for
// each leaf while the map keeps one entry per id, so a difference between count and the map's size
// reveals an id used twice.
void Leaves(const std::vector<plat::MenuItemTemplate>& items,
            std::map<plat::UINT, std::u16string>& out, int& count)
{
    for (const plat::MenuItemTemplate& item : items) {
        if (item.popup.empty()) {
            out[item.id] = item.text;
            ++count;
        } else {
            Leaves(item.popup, out, count);
        }
    }
}

TEST(ResourcesTest, StringTable)
{
    const std::map<plat::UINT, std::u16string> expected = {
        {1, u"Orvela V2"},
        {2, u"Welcome Orvela"},
        {40003, u"Exit"},
        {40374, u"Type"},
        {40342, u"Memory Not Enough"},
        {40346, u"Send Key Error"},
        {40347, u"Get Key Error"},
        {40348, u"Send Password Error"},
        {40349, u"Name Or Password Error, Re-Connect Again"},
        {40363, u"Disconnect"},
    };
    for (const auto& [id, text] : expected) {
        SCOPED_TRACE(id);
        const char16_t* found = FindString(id);
        // Has to be fatal: building a string from a null pointer below would be undefined
        // behaviour.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::u16string(found), text);
    }
    // Codes without a text of their own show the text of 40363.
    EXPECT_EQ(FindString(40350), nullptr);

    // Room for 5 units takes 4 characters and the terminator, so "Welcome Orvela" is cut to "Welc"
    // and the returned length leaves out the terminator.
    char16_t shortRoom[5];
    EXPECT_EQ(LoadString(plat::HINSTANCE(1), 2, shortRoom, 5), 4);
    EXPECT_EQ(std::u16string(shortRoom), u"Welc");
    // An id without a text gives length 0.
    EXPECT_EQ(LoadString(plat::HINSTANCE(1), 3, shortRoom, 5), 0);
}

TEST(ResourcesTest, SoftKeyBarsAndTheirPopups)
{
    struct Case {
        plat::UINT id;
        plat::UINT leftId;
        std::u16string left;
        plat::UINT rightId;
        std::u16string right;
        std::vector<Entry> popup;  // first level of the right button's popup
    };
    // Ids are unique within their own kind only: 40004 is the "Control" button of bar 104 and also
    // the "Live" item of bar 103, and 40349 is both a message in the string table and the "Clear"
    // command. Sharing a number is therefore no sign of a slip.
    const Case cases[] = {
        {103,
         40001,
         u"Exit",
         40372,
         u"Type",
         {{u"Live", 40004}, {u"Rpb", 40375}, {u"Rpb with time", 40407}}},
        {104, 40007, u"Cancel", 40004, u"Control", {{u"Connect", 40010}, {u"Clear", 40349}}},
        {105,
         40030,
         u"Stop",
         40016,
         u"Control",
         {{u"Image", 0},
          {u"Movement", 0},
          {u"Camera", 0},
          {u"GoPreset", 0},
          {u"IO Modules", 0},
          {u"Record", 0},
          {u"Chage Camera", 0},
          {u"Server Info", 40345}}},
        {108,
         40376,
         u"Exit",
         40379,
         u"Control",
         {{u"Next 10 Items", 40382},
          {u"Prev 10 Items", 40383},
          {u"Play", 40384},
          {u"Change Camera", 0}}},
        {109,
         40408,
         u"Exit",
         40410,
         u"Select",
         {{u"Tesmo DVR", 40371}, {u"Tesmo Video Server", 40406}, {u"Clear", 40409}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const plat::MenuBarTemplate* bar = FindMenuBarTemplate(c.id);
        // The checks below follow this pointer, so a missing bar has to end the test here.
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->left.idCommand, c.leftId);
        EXPECT_EQ(bar->left.label, c.left);
        EXPECT_EQ(bar->left.style, plat::TBSTYLE_BUTTON);
        // The left button acts at once and has no popup; the right one opens the popup that its
        // index selects.
        EXPECT_EQ(bar->left.popupIndex, plat::kNoPopup);
        EXPECT_EQ(bar->left.image, plat::I_IMAGENONE);
        EXPECT_EQ(bar->right.idCommand, c.rightId);
        EXPECT_EQ(bar->right.label, c.right);
        EXPECT_EQ(bar->right.style, plat::TBSTYLE_DROPDOWN);
        EXPECT_EQ(bar->right.state, plat::TBSTATE_ENABLED);
        ASSERT_EQ(bar->menu.size(), 1u);
        // Together with the size check this ties the right button to menu[0], the entry whose text
        // and items are compared next.
        ASSERT_EQ(bar->right.popupIndex, 0);
        EXPECT_EQ(bar->menu[0].text, c.right);
        EXPECT_EQ(Level(bar->menu[0].popup), c.popup);
    }
    // An unknown id gives null and not some default bar.
    EXPECT_EQ(FindMenuBarTemplate(106), nullptr);
}

TEST(ResourcesTest, LiveViewAndPlaybackControlItems)
{
    std::map<plat::UINT, std::u16string> live;
    int liveCount = 0;
    Leaves(FindMenuBarTemplate(IDM_LIVEVIEW)->menu, live, liveCount);
    // 6 image, 6 movement, 5 camera, 16 presets, 8 x 16 outputs, 4 record, 2 camera change,
    // "Server Info"; every id once.
    EXPECT_EQ(liveCount, 168);
    EXPECT_EQ(live.size(), 168u);

    // These 27 entries, the 13 presets and the 128 outputs added below make up the 168 leaves.
    std::map<plat::UINT, std::u16string> expected = {
        {40339, u"HighQuality"}, {40340, u"MidQuality"}, {40341, u"LowQuality"},
        {40041, u"Rotate"},      {40040, u"Snapshot"},   {40355, u"Full Screen"},
        {40045, u"Up"},          {40046, u"Down"},       {40047, u"Left"},
        {40048, u"Right"},       {40055, u"Auto"},       {40056, u"Home"},
        {40049, u"AutoFocus"},   {40050, u"Far"},        {40051, u"Near"},
        {40052, u"ZoomIn"},      {40053, u"ZoomOut"},    {40353, u"GoPreset14"},
        {40080, u"GoPreset15"},  {40081, u"GoPreset16"}, {40343, u"Start"},
        {40344, u"Stop"},        {40346, u"Start All"},  {40347, u"Stop All"},
        {40357, u"Next Cam"},    {40358, u"Prev Cam"},   {40345, u"Server Info"},
    };
    // The first thirteen presets are consecutive, from 40067 to 40079. Preset 14 breaks the run
    // with 40353, and 15 and 16 go on at 40080, which is why those three are listed by hand above.
    for (int k = 1; k <= 13; ++k) {
        expected[static_cast<plat::UINT>(40066 + k)] =
            plat::FromUtf8("GoPreset" + std::to_string(k));
    }
    // A table and not a formula, because the steps are uneven: the blocks start 32 apart, except
    // for the fourth, which starts 31 after the third (40148 to 40179).
    const plat::UINT firstOutput[8] = {40084, 40116, 40148, 40179, 40211, 40243, 40275, 40307};
    for (plat::UINT first : firstOutput) {
        for (int k = 1; k <= 16; ++k) {
            // Within a module the ids run on without gaps, 40084 to 40099 in the first. The
            // sixteenth label has no space before its number, unlike the other fifteen.
            expected[first + static_cast<plat::UINT>(k - 1)] =
                k == 16 ? u"Output16" : plat::FromUtf8("Output " + std::to_string(k));
        }
    }
    // Comparing whole maps finds missing and surplus items as well as wrong texts.
    EXPECT_EQ(live, expected);

    // Each module holds one "ForceOutput" popup.
    const auto& modules = FindMenuBarTemplate(IDM_LIVEVIEW)->menu[0].popup[4].popup;
    // The map above has lost the nesting, so the structure is checked separately; the fatal size
    // check keeps the loop on the eight modules.
    ASSERT_EQ(modules.size(), 8u);
    for (std::size_t m = 0; m < modules.size(); ++m) {
        EXPECT_EQ(modules[m].text, plat::FromUtf8("Module " + std::to_string(m + 1)));
        ASSERT_EQ(modules[m].popup.size(), 1u);
        EXPECT_EQ(std::u16string(modules[m].popup[0].text), u"ForceOutput");
    }

    const auto& cameras = FindMenuBarTemplate(IDM_PLAYBACK)->menu[0].popup[3].popup;
    ASSERT_EQ(cameras.size(), 16u);
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        // Camera ids follow the position, 40386 for the first up to 40401 for the sixteenth, so an
        // item inserted in the middle would shift the rest.
        EXPECT_EQ(cameras[k].id, 40386u + k);
        EXPECT_EQ(cameras[k].text, plat::FromUtf8("Camera " + std::to_string(k + 1)));
    }
}

TEST(ResourcesTest, DialogTemplates)
{
    // One control of a dialog as expected, with its place and size in dialog units, which scale
    // with the dialog's font.
    struct Item {
        int id;
        const char16_t* className;
        std::u16string text;
        short x, y, cx, cy;
    };
    // One template serves both live and playback, so some controls share their space: the snapshot
    // box 1004 at y 54 and the date picker 1015 at y 55 overlap, and the dialog has to hide one
    // group. The order counts as well, since the list is compared item by item.
    const std::vector<Item> connect = {
        {1000, plat::WC_EDIT, u"", 26, 2, 67, 12},
        {plat::IDC_STATIC, plat::WC_STATIC, u"IP Addr", 2, 4, 25, 8},
        {plat::IDC_STATIC, plat::WC_STATIC, u"UsrName", 2, 29, 31, 8},
        {1001, plat::WC_EDIT, u"", 27, 15, 66, 12},
        {plat::IDC_STATIC, plat::WC_STATIC, u"Password", 2, 41, 32, 8},
        {1002, plat::WC_EDIT, u"", 37, 28, 55, 12},
        {plat::IDC_STATIC, plat::WC_STATIC, u"Port", 2, 16, 14, 8},
        {1003, plat::WC_EDIT, u"", 37, 41, 55, 12},
        {1018, plat::WC_STATIC, u"SnapShot", 3, 51, 32, 8},
        {1019, plat::WC_STATIC, u"Path", 20, 58, 15, 8},
        {1004, plat::WC_EDIT, u"", 37, 54, 55, 12},
        {1015, plat::DATETIMEPICK_CLASS, u"", 25, 55, 66, 11},
        {1017, plat::DATETIMEPICK_CLASS, u"", 25, 67, 66, 11},
        {1020, plat::WC_STATIC, u"Time", 4, 68, 18, 8},
        {1021, plat::WC_STATIC, u"Date", 5, 54, 16, 8},
    };
    const std::vector<Item> live = {
        {1006, plat::WC_STATIC, u"Camera", 7, 70, 27, 8},
        {1005, plat::WC_COMBOBOX, u"", 39, 69, 57, 30},
    };
    const std::vector<Item> playback = {{1010, plat::WC_LISTBOX, u"", 7, 7, 101, 86}};
    struct Case {
        int id;
        std::u16string caption;
        short cx, cy;
        // Points to the lists above, which live until the test ends.
        const std::vector<Item>* items;
    };
    const Case cases[] = {
        {101, u"Live Connect", 107, 95, &connect},
        {102, u"Live View", 110, 98, &live},
        {107, u"Rpb View", 115, 100, &playback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const plat::DialogTemplate* dialog = FindDialogTemplate(c.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::u16string(dialog->caption), c.caption);
        EXPECT_EQ(dialog->cx, c.cx);
        EXPECT_EQ(dialog->cy, c.cy);
        EXPECT_EQ(std::u16string(dialog->fontName), u"System");
        EXPECT_EQ(dialog->pointSize, 10);
        // Tests one bit, so other style bits may change without failing here.
        EXPECT_NE(dialog->style & plat::DS_MODALFRAME, 0u);
        // Fatal, because the loop takes its length from the expected list and would otherwise
        // index past a shorter dialog.
        ASSERT_EQ(dialog->items.size(), c.items->size());
        for (std::size_t i = 0; i < c.items->size(); ++i) {
            const Item& want = (*c.items)[i];
            const plat::DialogItemTemplate& got = dialog->items[i];
            // Names the control in a failure message. The text is needed beside the id because
            // several labels share IDC_STATIC.
            SCOPED_TRACE(plat::ToUtf8(want.text) + " #" + std::to_string(want.id));
            EXPECT_EQ(got.id, want.id);
            // Both sides become strings, as comparing the raw pointers would compare addresses and
            // not names.
            EXPECT_EQ(std::u16string(got.className), std::u16string(want.className));
            EXPECT_EQ(std::u16string(got.text), want.text);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
        }
    }
    // Only the password box masks what is typed; the camera box cannot be opened.
    for (const plat::DialogItemTemplate& item : FindDialogTemplate(101)->items) {
        const bool edit = std::u16string(item.className) == plat::WC_EDIT;
        // Compares two truths for each control, so it fails both when 1003 does not mask its text
        // and when another edit box does.
        EXPECT_EQ(edit && (item.style & plat::ES_PASSWORD) != 0, item.id == 1003) << item.id;
    }
    // Position 1 is the combo box 1005 in the list checked above.
    EXPECT_NE(FindDialogTemplate(102)->items[1].style & plat::WS_DISABLED, 0u);
    EXPECT_EQ(FindDialogTemplate(103), nullptr);
}

}  // namespace
}  // namespace orvela

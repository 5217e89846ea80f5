/*
 * Supplies the strings, dialogs and soft-key bars from tables and builder functions in code.
 * Strings sit in a constexpr table that is searched directly, while dialogs and bars are built
 * once, on the first lookup, into function-local static vectors. Nothing changes those vectors
 * afterwards, so the pointers the lookups return stay valid while the program runs. The bar
 * builder draws on the string table and on label texts kept in a store of their own.
 * RegisterMenuBars has to run before a window asks the platform for a bar by id; WinMain calls it
 * before creating the main window.
 */
#include "app/Resources.h"

#include <array>
#include <memory>
#include <string>

#include "platform/kernel/Text.h"

namespace orvela {

namespace {

using plat::DialogItemTemplate;
using plat::MenuItemTemplate;

// The text points at a string literal, so a pointer handed out by FindString needs no owner and
// does not expire.
struct StringEntry {
    plat::UINT id;
    const char16_t* text;
};

// The order does not matter, but ids must be unique because the search stops at the first match.
// String ids are separate from command ids: 40346 is an error text here and also "Start All" in
// the live Control popup.
constexpr std::array kStrings = {
    StringEntry{IDS_WELCOME, u"Orvela V2"},
    StringEntry{IDS_TITLE, u"Welcome Orvela"},
    StringEntry{IDS_EXIT, u"Exit"},
    StringEntry{IDS_TYPE, u"Type"},
    // Texts the DVR worker shows for its error codes.
    StringEntry{40342, u"Memory Not Enough"},
    StringEntry{40346, u"Send Key Error"},
    StringEntry{40347, u"Get Key Error"},
    StringEntry{40348, u"Send Password Error"},
    StringEntry{40349, u"Name Or Password Error, Re-Connect Again"},
    StringEntry{IDS_DVR_DISCONNECT, u"Disconnect"},
};

constexpr plat::DWORD kEditStyle = plat::WS_BORDER | plat::WS_TABSTOP | plat::ES_AUTOHSCROLL;

// Builds the templates in the order of kDialogIds, which is how FindDialogTemplate pairs an id
// with its template. A dialog added or moved here needs the same change in that array.
std::vector<plat::DialogTemplate> MakeDialogs()
{
    std::vector<plat::DialogTemplate> dialogs;

    plat::DialogTemplate connect;
    connect.caption = u"Live Connect";
    connect.style = plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU | plat::DS_MODALFRAME |
                    plat::WS_VSCROLL | plat::DS_SETFONT;
    connect.cx = 107;
    connect.cy = 95;
    const plat::DWORD dateStyle =
        plat::DTS_SHORTDATEFORMAT | plat::DTS_RIGHTALIGN | plat::DTS_APPCANPARSE | plat::WS_TABSTOP;
    const plat::DWORD timeStyle =
        plat::DTS_TIMEFORMAT | plat::DTS_RIGHTALIGN | plat::DTS_APPCANPARSE | plat::WS_TABSTOP;
    // The snapshot controls and the date and time pickers share the lower part of the dialog: the
    // folder edit covers y 54 to 66 and the date picker y 55 to 66. Neither set is hidden by its
    // style here, so which one shows is up to the window that uses the template.
    connect.items = {
        {IDC_HOST, plat::WC_EDIT, u"", 26, 2, 67, 12, kEditStyle},
        {plat::IDC_STATIC, plat::WC_STATIC, u"IP Addr", 2, 4, 25, 8, plat::SS_LEFT},
        {plat::IDC_STATIC, plat::WC_STATIC, u"UsrName", 2, 29, 31, 8, plat::SS_LEFT},
        {IDC_PORT, plat::WC_EDIT, u"", 27, 15, 66, 12, kEditStyle},
        {plat::IDC_STATIC, plat::WC_STATIC, u"Password", 2, 41, 32, 8, plat::SS_LEFT},
        {IDC_USER, plat::WC_EDIT, u"", 37, 28, 55, 12, kEditStyle},
        {plat::IDC_STATIC, plat::WC_STATIC, u"Port", 2, 16, 14, 8, plat::SS_LEFT},
        {IDC_PASSWORD, plat::WC_EDIT, u"", 37, 41, 55, 12, kEditStyle | plat::ES_PASSWORD},
        {IDC_SNAPSHOT_LABEL, plat::WC_STATIC, u"SnapShot", 3, 51, 32, 8, plat::SS_LEFT},
        {IDC_PATH_LABEL, plat::WC_STATIC, u"Path", 20, 58, 15, 8, plat::SS_LEFT},
        {IDC_SNAPSHOT_DIR, plat::WC_EDIT, u"", 37, 54, 55, 12, kEditStyle},
        {IDC_DATE, plat::DATETIMEPICK_CLASS, u"", 25, 55, 66, 11, dateStyle},
        {IDC_TIME, plat::DATETIMEPICK_CLASS, u"", 25, 67, 66, 11, timeStyle},
        {IDC_TIME_LABEL, plat::WC_STATIC, u"Time", 4, 68, 18, 8, plat::SS_LEFT},
        {IDC_DATE_LABEL, plat::WC_STATIC, u"Date", 5, 54, 16, 8, plat::SS_LEFT},
    };
    dialogs.push_back(connect);

    plat::DialogTemplate live;
    live.caption = u"Live View";
    live.style = plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION | plat::WS_SYSMENU |
                 plat::DS_MODALFRAME | plat::DS_SETFONT;
    live.cx = 110;
    live.cy = 98;
    // The combo box starts disabled, so the window has to enable it before a camera can be picked.
    // For a drop-down combo the height of 30 includes the opened list, not just the closed field.
    live.items = {
        {IDC_CAMERA_LABEL, plat::WC_STATIC, u"Camera", 7, 70, 27, 8, plat::SS_LEFT},
        {IDC_CAMERA_COMBO, plat::WC_COMBOBOX, u"", 39, 69, 57, 30,
         plat::CBS_DROPDOWN | plat::WS_VSCROLL | plat::WS_TABSTOP | plat::WS_DISABLED},
    };
    dialogs.push_back(live);

    plat::DialogTemplate playback;
    playback.caption = u"Rpb View";
    playback.style = plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU | plat::DS_MODALFRAME |
                     plat::DS_SETFONT;
    playback.cx = 115;
    playback.cy = 100;
    // LBS_NOINTEGRALHEIGHT keeps the list at exactly the given size instead of shrinking it to a
    // whole number of rows. LBS_NOTIFY makes it report selections and double clicks to the dialog.
    playback.items = {
        {IDC_RECORD_LIST, plat::WC_LISTBOX, u"", 7, 7, 101, 86,
         plat::LBS_NOTIFY | plat::LBS_NOINTEGRALHEIGHT | plat::WS_VSCROLL | plat::WS_TABSTOP},
    };
    dialogs.push_back(playback);
    return dialogs;
}

// Item texts live as long as the program, so the templates can point at them.
const char16_t* KeepText(std::u16string text)
{
    // Each string is held through its own pointer because the vector moves its elements when it
    // grows. A short text stored inside a moved string object would change address and leave
    // earlier menu items pointing at freed memory.
    static std::vector<std::unique_ptr<std::u16string>> s_Texts;
    s_Texts.push_back(std::make_unique<std::u16string>(std::move(text)));
    return s_Texts.back()->c_str();
}

// Joins prefix and number without adding a space, so the prefix carries its own: "Camera " with 7
// gives "Camera 7", "GoPreset" with 3 gives "GoPreset3". Every call keeps another string for good,
// which is fine for menus built once but not for repeated use.
const char16_t* Numbered(const char16_t* prefix, int n)
{
    return KeepText(prefix + plat::FromUtf8(std::to_string(n)));
}

MenuItemTemplate Item(const char16_t* text, plat::UINT id)
{
    return {text, id, plat::MF_STRING, {}};
}

// A popup gets id 0 because it opens its child items and sends no command of its own.
MenuItemTemplate Popup(const char16_t* text, std::vector<MenuItemTemplate> items)
{
    return {text, 0, plat::MF_STRING, std::move(items)};
}

std::vector<MenuItemTemplate> LiveViewControlPopup()
{
    std::vector<MenuItemTemplate> presets;
    // Presets 1 to 13 have consecutive ids, 40067 to 40079. The last three do not continue the
    // run, since 14 is 40353 while 15 and 16 take 40080 and 40081, so they are added by hand.
    for (int k = 1; k <= 13; ++k) {
        presets.push_back(Item(Numbered(u"GoPreset", k), static_cast<plat::UINT>(40066 + k)));
    }
    presets.push_back(Item(u"GoPreset14", 40353));
    presets.push_back(Item(u"GoPreset15", 40080));
    presets.push_back(Item(u"GoPreset16", 40081));

    // First output id of each module's "ForceOutput" popup.
    constexpr std::array<plat::UINT, 8> kModuleFirstOutput = {40084, 40116, 40148, 40179,
                                                              40211, 40243, 40275, 40307};
    // The first ids come from a table because their spacing is uneven: 32 apart, except 31 between
    // the third and fourth modules (40148 and 40179). Output k of a module is its first id plus k
    // - 1, so module 8, output 16 is 40307 + 15 = 40322, which is IDM_IO_LAST. An id outside
    // IDM_IO_FIRST to IDM_IO_LAST would not reach the output handling.
    std::vector<MenuItemTemplate> modules;
    for (int m = 0; m < 8; ++m) {
        std::vector<MenuItemTemplate> outputs;
        for (int k = 1; k <= 16; ++k) {
            // The sixteenth label has no space, as the device showed it.
            const char16_t* label = k == 16 ? u"Output16" : Numbered(u"Output ", k);
            outputs.push_back(Item(label, kModuleFirstOutput[static_cast<std::size_t>(m)] +
                                              static_cast<plat::UINT>(k - 1)));
        }
        modules.push_back(Popup(Numbered(u"Module ", m + 1), {Popup(u"ForceOutput", outputs)}));
    }

    return {
        Popup(u"Image",
              {Item(u"HighQuality", 40339), Item(u"MidQuality", 40340), Item(u"LowQuality", 40341),
               Item(u"Rotate", 40041), Item(u"Snapshot", 40040), Item(u"Full Screen", 40355)}),
        Popup(u"Movement", {Item(u"Up", 40045), Item(u"Down", 40046), Item(u"Left", 40047),
                            Item(u"Right", 40048), Item(u"Auto", 40055), Item(u"Home", 40056)}),
        Popup(u"Camera", {Item(u"AutoFocus", 40049), Item(u"Far", 40050), Item(u"Near", 40051),
                          Item(u"ZoomIn", 40052), Item(u"ZoomOut", 40053)}),
        Popup(u"GoPreset", presets),
        Popup(u"IO Modules", modules),
        Popup(u"Record", {Item(u"Start", 40343), Item(u"Stop", 40344), Item(u"Start All", 40346),
                          Item(u"Stop All", 40347)}),
        Popup(u"Chage Camera", {Item(u"Next Cam", 40357), Item(u"Prev Cam", 40358)}),
        Item(u"Server Info", 40345),
    };
}

// The item order is part of the contract with the playback window, which addresses "Play" by
// position 2 and "Change Camera" by position 3, counted from 0. Camera k gets 40385 + k, matching
// IDM_RPB_CAMERA_BASE, so the cameras run from 40386 to 40401.
std::vector<MenuItemTemplate> PlaybackControlPopup()
{
    std::vector<MenuItemTemplate> cameras;
    for (int k = 1; k <= 16; ++k) {
        cameras.push_back(Item(Numbered(u"Camera ", k), static_cast<plat::UINT>(40385 + k)));
    }
    return {
        Item(u"Next 10 Items", 40382),
        Item(u"Prev 10 Items", 40383),
        Item(u"Play", 40384),
        Popup(u"Change Camera", cameras),
    };
}

// A bar: the left button sends its command, the right one opens the bar's only popup.
plat::MenuBarTemplate Bar(plat::UINT id, plat::UINT leftId, const char16_t* left,
                          plat::UINT rightId, const char16_t* right,
                          std::vector<MenuItemTemplate> popup)
{
    plat::MenuBarTemplate bar;
    bar.id = id;
    // The bar's menu holds a single popup, named like the right button, which is why popupIndex
    // below is 0.
    bar.menu = {Popup(right, std::move(popup))};
    bar.left.idCommand = leftId;
    bar.left.style = plat::TBSTYLE_BUTTON;
    bar.left.label = left;
    bar.right.idCommand = rightId;
    bar.right.style = plat::TBSTYLE_DROPDOWN;
    bar.right.label = right;
    bar.right.popupIndex = 0;
    return bar;
}

// Runs while s_Bars is being initialised, so nothing called from here may go through MenuBars()
// again.
std::vector<plat::MenuBarTemplate> MakeMenuBars()
{
    return {
        Bar(IDM_MAIN, IDM_EXIT, FindString(IDS_EXIT), IDM_TYPE, FindString(IDS_TYPE),
            {Item(u"Live", IDM_TYPE_LIVE), Item(u"Rpb", IDM_TYPE_RPB),
             Item(u"Rpb with time", IDM_TYPE_RPB_WITH_TIME)}),
        Bar(IDM_LIVE_CONNECT, IDM_CONNECT_CANCEL, u"Cancel", IDM_CONNECT_CONTROL, u"Control",
            {Item(u"Connect", IDM_CONNECT_CONNECT), Item(u"Clear", IDM_CONNECT_CLEAR)}),
        Bar(IDM_LIVEVIEW, IDM_LIVE_STOP, u"Stop", IDM_LIVE_CONTROL, u"Control",
            LiveViewControlPopup()),
        Bar(IDM_PLAYBACK, IDM_RPB_EXIT, u"Exit", IDM_RPB_CONTROL, u"Control",
            PlaybackControlPopup()),
        Bar(IDM_PLAYBACK_CONNECT, IDM_RPB_CONNECT_EXIT, u"Exit", IDM_RPB_CONNECT_SELECT, u"Select",
            {Item(u"Tesmo DVR", IDM_RPB_TESMO_DVR),
             Item(u"Tesmo Video Server", IDM_RPB_TESMO_VIDEO_SERVER),
             Item(u"Clear", IDM_RPB_CLEAR)}),
    };
}

// Built on the first call and shared from then on. Returning a reference matters, since
// FindDialogTemplate hands out addresses of the elements.
const std::vector<plat::DialogTemplate>& Dialogs()
{
    static const std::vector<plat::DialogTemplate> s_Dialogs = MakeDialogs();
    return s_Dialogs;
}

// Entry i is the id of template i from MakeDialogs; both must have the same length and order.
constexpr std::array kDialogIds = {IDD_CONNECT, IDD_LIVEVIEW, IDD_PLAYBACK};

const std::vector<plat::MenuBarTemplate>& MenuBars()
{
    static const std::vector<plat::MenuBarTemplate> s_Bars = MakeMenuBars();
    return s_Bars;
}

}  // namespace

const char16_t* FindString(plat::UINT id)
{
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}

// A missing id and a buffer without room both give 0, which WinMain treats as a failed start when
// it loads the title. Longer texts are cut: "Exit" with maxCount 3 leaves "Ex" and returns 2.
int LoadString(plat::HINSTANCE, plat::UINT id, char16_t* buffer, int maxCount)
{
    const char16_t* text = FindString(id);
    if (text == nullptr || buffer == nullptr || maxCount <= 0) return 0;
    return static_cast<int>(plat::CopyText(buffer, static_cast<std::size_t>(maxCount), text));
}

const plat::DialogTemplate* FindDialogTemplate(int id)
{
    for (std::size_t i = 0; i < kDialogIds.size(); ++i) {
        if (kDialogIds[i] == id) return &Dialogs()[i];
    }
    return nullptr;
}

const plat::MenuBarTemplate* FindMenuBarTemplate(plat::UINT id)
{
    for (const plat::MenuBarTemplate& bar : MenuBars()) {
        if (bar.id == id) return &bar;
    }
    return nullptr;
}

// The first use of MenuBars() normally happens here, so this call also builds the bars. The
// references passed on are to elements of the static vector, not to temporaries.
void RegisterMenuBars()
{
    for (const plat::MenuBarTemplate& bar : MenuBars()) plat::RegisterMenuBarResource(bar);
}

}  // namespace orvela

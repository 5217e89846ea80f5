#pragma once

// The program's resources held as data: string table, soft-key bars and dialog templates,
// with the ids the windows use.
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"

namespace orvela {

// Strings.
inline constexpr plat::UINT IDS_WELCOME = 1;
inline constexpr plat::UINT IDS_TITLE = 2;
inline constexpr plat::UINT IDS_EXIT = 40003;
inline constexpr plat::UINT IDS_TYPE = 40374;
inline constexpr plat::UINT IDS_DVR_DISCONNECT = 40363;

// Dialogs.
inline constexpr int IDD_CONNECT = 101;
inline constexpr int IDD_LIVEVIEW = 102;
inline constexpr int IDD_PLAYBACK = 107;

// Soft-key bars.
inline constexpr plat::UINT IDM_MAIN = 103;
inline constexpr plat::UINT IDM_LIVE_CONNECT = 104;
inline constexpr plat::UINT IDM_LIVEVIEW = 105;
inline constexpr plat::UINT IDM_PLAYBACK = 108;
inline constexpr plat::UINT IDM_PLAYBACK_CONNECT = 109;

// Main window commands.
inline constexpr plat::UINT IDM_EXIT = 40001;
inline constexpr plat::UINT IDM_TYPE = 40372;
inline constexpr plat::UINT IDM_TYPE_LIVE = 40004;
inline constexpr plat::UINT IDM_TYPE_RPB = 40375;
inline constexpr plat::UINT IDM_TYPE_RPB_WITH_TIME = 40407;

// Connection dialog controls.
inline constexpr int IDC_HOST = 1000;
inline constexpr int IDC_PORT = 1001;
inline constexpr int IDC_USER = 1002;
inline constexpr int IDC_PASSWORD = 1003;
inline constexpr int IDC_SNAPSHOT_DIR = 1004;
inline constexpr int IDC_DATE = 1015;
inline constexpr int IDC_TIME = 1017;
inline constexpr int IDC_SNAPSHOT_LABEL = 1018;
inline constexpr int IDC_PATH_LABEL = 1019;
inline constexpr int IDC_TIME_LABEL = 1020;
inline constexpr int IDC_DATE_LABEL = 1021;

// Connection dialog commands.
inline constexpr plat::UINT IDM_CONNECT_CANCEL = 40007;
inline constexpr plat::UINT IDM_CONNECT_CONTROL = 40004;
inline constexpr plat::UINT IDM_CONNECT_CONNECT = 40010;
inline constexpr plat::UINT IDM_CONNECT_CLEAR = 40349;
inline constexpr plat::UINT IDM_RPB_CONNECT_EXIT = 40408;
inline constexpr plat::UINT IDM_RPB_CONNECT_SELECT = 40410;
inline constexpr plat::UINT IDM_RPB_TESMO_DVR = 40371;
inline constexpr plat::UINT IDM_RPB_TESMO_VIDEO_SERVER = 40406;
inline constexpr plat::UINT IDM_RPB_CLEAR = 40409;

// Live View window.
inline constexpr int IDC_CAMERA_LABEL = 1006;
inline constexpr int IDC_CAMERA_COMBO = 1005;
inline constexpr plat::UINT IDM_LIVE_STOP = 40030;
inline constexpr plat::UINT IDM_LIVE_CONTROL = 40016;
// The "IO Modules" output items of the eight modules lie in this range (inclusive); a
// command in it goes to the output handling.
inline constexpr plat::UINT IDM_IO_FIRST = 40084;
inline constexpr plat::UINT IDM_IO_LAST = 40322;

// Playback window.
inline constexpr int IDC_RECORD_LIST = 1010;
inline constexpr plat::UINT IDM_RPB_EXIT = 40376;
inline constexpr plat::UINT IDM_RPB_CONTROL = 40379;

// The text of a string id, null when the table has none.
[[nodiscard]] const char16_t* FindString(plat::UINT id);
// Copies at most maxCount - 1 units and a terminator; the units copied, 0 when the id is
// missing or there is no room.
[[nodiscard]] int LoadString(plat::HINSTANCE hInstance, plat::UINT id, char16_t* buffer,
                             int maxCount);

// The template of a dialog id, null when there is none.
[[nodiscard]] const plat::DialogTemplate* FindDialogTemplate(int id);

// The soft-key bar of an id, null when there is none.
[[nodiscard]] const plat::MenuBarTemplate* FindMenuBarTemplate(plat::UINT id);
// Makes the five bars known to the platform (SHCreateMenuBar finds them by id).
void RegisterMenuBars();

}  // namespace orvela

#pragma once

// Dialog 107, the playback window ("Rpb View"): it owns the playback of one connection, turns
// menu commands and arrow keys into the context's commands, shows a page of recordings in its
// list box and gives the screen to the picture while a recording plays.
//
// Threads: the window's thread runs the procedure and the commands. The worker and the
// start-up thread reach the window through the sink routines of PlaybackView: the picture
// is decoded and painted on the worker, everything else that concerns the window is posted
// to it (so neither a command's wait nor the teardown's join can deadlock against them).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "app/ConnectSettings.h"
#include "platform/ui/Dialog.h"
#include "playback/PlaybackContext.h"
#include "playback/PlaybackPresentation.h"

namespace orvela {

inline constexpr plat::UINT IDM_RPB_NEXT = 40382;
inline constexpr plat::UINT IDM_RPB_PREV = 40383;
inline constexpr plat::UINT IDM_RPB_PLAY = 40384;
inline constexpr plat::UINT IDM_RPB_CAMERA_BASE = 40385;  // + n for camera n
inline constexpr plat::UINT IDM_RPB_STOP = 40411;
inline constexpr int kRpbPlayPosition = 2;    // "Play" / "Stop" in the Control popup
inline constexpr int kRpbCameraPosition = 3;  // "Change Camera" in the Control popup

inline constexpr plat::UINT WM_RPB_CAMERA_NAMES = 1124;
inline constexpr plat::UINT WM_RPB_PLAY_STOPPED = 1126;
inline constexpr plat::UINT WM_RPB_SHOW_PAGE = 1127;  // a page shown by the start-up thread

// 19 characters and a terminator: "HH:MM:SS YYYY/MM/DD" from a start value (DDHHMMSS, of
// which the last six digits count) and a day (YYYYMMDD).
inline constexpr int kRowTextRoom = 20;
void RecordRowText(uint32_t start, uint32_t day, char16_t (&text)[kRowTextRoom]);

class PlaybackView final : public PlaybackSink {
public:
    PlaybackView(plat::HWND hWnd, void* workspace);
    ~PlaybackView() override;

    [[nodiscard]] plat::HWND Window() const { return m_hWnd; }
    [[nodiscard]] plat::HWND ListBox() const { return m_hList; }
    [[nodiscard]] PlaybackContext& Context() { return m_Context; }
    [[nodiscard]] PlaybackPresentation& Presentation() { return m_Presentation; }
    [[nodiscard]] bool ListVisible() const { return m_bListVisible.load(); }
    // The start-up thread issues camera 1 and its first page through the mailbox; the user's
    // commands and arrow keys until the camera names came are kept and then carried out in
    // their order (window thread).
    [[nodiscard]] bool NamesLoaded() const { return m_bNamesLoaded; }
    bool m_bNamesLoaded = false;
    std::vector<std::pair<plat::UINT, plat::WPARAM>> m_PendingInput;  // message, its wParam

    // The five text fields the settings writer fills.
    char16_t m_szHost[kConnectTextRoom] = {};
    char16_t m_szUser[kConnectTextRoom] = {};
    char16_t m_szPassword[kConnectTextRoom] = {};
    char16_t m_szPort[kConnectTextRoom] = {};
    char16_t m_szSnapshotDir[kSnapshotDirRoom] = {};

    // Window thread: the list box shows a page.
    void UiTimeDisplay(PageShow show, const PageRows& rows);
    // Window thread: the picture takes the screen.
    void HideList();
    // Window thread: a page the start-up thread had posted.
    void ShowPostedPage();

    void ShowList() override;
    void PlayStopped() override;
    void ShowPage(PageShow show) override;
    void CameraNamesLoaded() override;
    void SetUpPicture(int width, int height) override;
    void DecodeFrame(uint8_t* frame, uint32_t length) override;
    void PaintPicture() override;
    void WorkerEnded(const char16_t* text) override;

private:
    [[nodiscard]] bool OnWindowThread() const;

    plat::HWND m_hWnd;
    plat::HWND m_hList;
    std::atomic<bool> m_bListVisible{true};
    PlaybackPresentation m_Presentation;
    std::mutex m_PageLock;
    std::deque<std::pair<PageShow, PageRows>> m_PostedPages;  // under m_PageLock
    PlaybackContext m_Context;  // last: its teardown ends the threads before the rest goes
};

// The arrow keys' toggles (up, down, left, right): one set for the process, kept from one
// playback window to the next.
extern int g_bKeyToggle[4];

// The open playback window's view, or null.
extern PlaybackView* g_pPlaybackView;

plat::INT_PTR PlaybackDialogProc(plat::HWND hDlg, plat::UINT msg, plat::WPARAM wParam,
                                 plat::LPARAM lParam);

}  // namespace orvela

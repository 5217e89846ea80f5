#pragma once

// The screen the windows are composed onto, and the input that drives them.
//
// The screen is always composed in memory (240 x 320): the title bar with the active window's
// title, the windows from bottom to top (window, dialog, popup menu, message box) and the
// soft-key bar of the active window. The headless backend is just that; the SDL2 backend adds a
// desktop window on a thread of its own that shows the screen when it has changed and turns
// keys and mouse clicks into input.
//
// Input model (the same for both backends): input goes into one thread-safe queue and is taken
// out, one event at a time, by a message loop of the thread that owns the topmost window, and
// only while that loop has nothing else to do. So a test on the main thread can queue a whole
// script before opening a modal dialog (the dialog's loop plays it in order, each event after
// the previous one has been handled), and a message box on a worker thread, being topmost,
// takes the events meant for it while the main thread waits in its own loop.
//
//     plat::headless::PressSoftKey(1);               // open the "Control" popup
//     plat::headless::ChooseMenuItem(40010);         // choose "Connect"
//     INT_PTR r = plat::DialogBoxIndirectParam(...); // plays the two events, then returns
//
// Call() queues a function run on that loop's thread when its turn comes, for checks and
// screenshots in the middle of a modal loop. Tests on the main thread pump with RunUntilIdle /
// RunUntil; every wait has a deadline, and SetLoopDeadline ends modal loops that outstay one.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/gfx/UiTypes.h"

namespace plat {

inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;
inline constexpr int kTitleBarHeight = 26;
inline constexpr int kSoftKeyBarHeight = 26;
// The area between the two bars, where full-screen windows and dialogs go.
inline constexpr RECT kWorkArea = {0, kTitleBarHeight, kScreenWidth,
                                   kScreenHeight - kSoftKeyBarHeight};

// The composed screen, row by row from the top, pixels 0x00RRGGBB.
void ComposeScreen(std::vector<std::uint32_t>& pixels);
// Counts every change of what the screen shows (a backend presents when it moved).
[[nodiscard]] std::uint64_t ScreenGeneration();

}  // namespace plat

namespace plat::headless {

// --- Input (thread-safe; queued, taken as the model above says) --------------------------------
// A stylus tap at screen coordinates: on a control, on a popup item, on the soft-key bar.
void Tap(int x, int y);
// Key down then up. VK_F1 / VK_F2 are the soft keys.
void Key(UINT vk);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
// 0 left, 1 right.
void PressSoftKey(int index);
// Chooses the item with this id in the open popup, or else in the active window's soft-key bar
// (the left button's command or any item under the right button's popup), as if the user had
// walked to it. Ignored when the item is greyed (or one of its popups is) or absent.
void ChooseMenuItem(UINT id);
// One WM_CHAR per UTF-16 unit, to the focused window.
void TypeText(std::u16string_view text);
void Call(std::function<void()> fn);
// Input events not yet taken.
[[nodiscard]] std::size_t PendingInput();
// Drops everything queued (between tests).
void ClearInput();

// --- Pumping the calling thread ---------------------------------------------------------------
// Handles the calling thread's messages, paints, timers and the input it may take, until none
// is left (1) or the time is up (0).
[[nodiscard]] bool RunUntilIdle(int timeoutMs);
// Pumps as above until done() is true (1) or the time is up (0); done() runs on this thread.
[[nodiscard]] bool RunUntil(const std::function<bool()>& done, int timeoutMs);

// Every modal loop (dialog, message box) started after this ends by itself after ms (dialogs
// then return -1, message boxes 0) and DeadlineHit() turns true. 0 turns it off.
void SetLoopDeadline(int ms);
[[nodiscard]] bool DeadlineHit();

}  // namespace plat::headless

#pragma once

// The built-in control classes and what their painting shares.
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/ui/UiState.h"

namespace plat::detail {

inline constexpr int kComboHeight = 20;

LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DateTimeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// The control's state, made on first use; only its owner thread calls this.
template <typename T>
T* ControlState(HWND h)
{
    std::lock_guard<std::mutex> guard(Ui().lock);
    Window* w = FindWindowLocked(h.id);
    if (!w) return nullptr;
    if (!w->data) w->data = std::make_unique<T>();
    return static_cast<T*>(w->data.get());
}

// What a control paints with, taken under the UI lock.
struct ControlLook {
    bool focused = false;
    bool enabled = true;
    DWORD style = 0;
    std::u16string text;
    int width = 0;
    int height = 0;
};

ControlLook LookOf(HWND h);

// Answers kMsgGetItemText from a control's rows: copies within the room asked for.
LRESULT CopyRowText(const std::vector<std::u16string>& rows, int index, LPARAM request);

// Sends WM_COMMAND with the notification to the control's parent.
void NotifyParent(HWND h, WORD code);

// A field box: white (grey when disabled) with a frame, blue when focused.
void DrawFieldBox(const Canvas& c, const ControlLook& look);
std::uint32_t TextColour(const ControlLook& look);

// Runs paint with a canvas on the window's surface, inside BeginPaint / EndPaint.
template <typename F>
void PaintWith(HWND h, F paint)
{
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    {
        std::lock_guard<std::mutex> guard(Ui().lock);
        Canvas c;
        if (CanvasForDcLocked(ps.hdc.id, c)) paint(c);
    }
    EndPaint(h, &ps);
}

}  // namespace plat::detail

#pragma once

// Drawing helpers shared inside the layer; callers hold the UI lock.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/Canvas.h"
#include "platform/gfx/GfxState.h"

namespace plat::detail {

// The pixels a DC reaches. One that is only read (reading) leaves the window's draw count.
bool CanvasForDcLocked(std::uint32_t dcId, Canvas& out, bool reading = false);
Dc* FindDcLocked(HDC hdc);
std::vector<std::u16string> LayoutLines(std::u16string_view text, UINT format, int width);
int DrawTextLocked(const Canvas& canvas, const Dc& dc, std::u16string_view text, const RECT& rc,
                   UINT format, bool bold);

}  // namespace plat::detail

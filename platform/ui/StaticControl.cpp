// Labels.
#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"

namespace plat::detail {

// Paints a label as wrapped text on the window colour and leaves other messages, apart from the
// dialog code and enabling, to DefWindowProc. The low two style bits choose the alignment, with
// left as the default, and WM_ENABLE repaints the whole label.
LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT: {
        const ControlLook look = LookOf(h);
        PaintWith(h, [&](const Canvas& c) {
            c.Fill(RECT{0, 0, look.width, look.height}, ToPixel(GetSysColor(COLOR_WINDOW)));
            Dc dc;
            dc.text = FromPixel(TextColour(look));
            dc.bkMode = TRANSPARENT;
            UINT format = DT_WORDBREAK;
            if ((look.style & 0x3) == SS_CENTER) format |= DT_CENTER;
            if ((look.style & 0x3) == SS_RIGHT) format |= DT_RIGHT;
            DrawTextLocked(c, dc, look.text, RECT{0, 0, look.width, look.height}, format, false);
        });
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ENABLE: InvalidateRect(h, nullptr, 1); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

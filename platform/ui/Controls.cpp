// Registration of the built-in control classes and what they share.
#include "platform/ui/Controls.h"

#include <algorithm>
#include <mutex>

#include "platform/gfx/TextRenderer.h"

namespace plat::detail {

// Registers the window procedures of the built-in controls, once per process however often it is
// called, and holds the helpers those procedures share. LookOf copies what painting needs out of
// the locked window, so drawing works on a snapshot. NotifyParent and CopyRowText carry
// notifications and row texts out of a control.
void InstallBuiltinClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const char16_t* name;
            LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM);
        } classes[] = {
            {WC_STATIC, StaticProc},
            {WC_EDIT, EditProc},
            {WC_COMBOBOX, ComboBoxProc},
            {WC_LISTBOX, ListBoxProc},
            {DATETIMEPICK_CLASS, DateTimeProc},
        };
        for (const auto& c : classes) {
            WNDCLASS wc;
            wc.lpfnWndProc = c.proc;
            wc.lpszClassName = c.name;
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            (void)RegisterClass(wc);
        }
    });
}

ControlLook LookOf(HWND h)
{
    ControlLook look;
    auto q = CurrentQueue();
    LockedWindow w(h.id);
    // A window that is gone yields the defaults: enabled, no text and zero size.
    if (!w) return look;
    look.focused = w->queue->focus.load() == h.id;
    look.enabled = w->enabled;
    look.style = w->style;
    look.text = w->text;
    look.width = w->Width();
    look.height = w->Height();
    return look;
}

void NotifyParent(HWND h, WORD code)
{
    HWND parent;
    int id = 0;
    {
        // The inner scope releases the window before SendMessage, since the parent's handler may
        // call back into functions that lock it.
        LockedWindow w(h.id);
        if (!w) return;
        parent = HWND(w->parent);
        id = w->ctrlId;
    }
    // The id goes in the low word and the code in the high one: id 5 with code 1 gives 0x00010005.
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), HandleToLParam(h));
}

LRESULT CopyRowText(const std::vector<std::u16string>& rows, int index, LPARAM request)
{
    auto* req = reinterpret_cast<ItemTextRequest*>(request);
    if (index < 0 || index >= static_cast<int>(rows.size()) || !req || !req->buffer ||
        req->maxCount <= 0)
        return -1;
    const auto& row = rows[static_cast<std::size_t>(index)];
    // One unit is kept for the terminator: "Monday" with maxCount 4 copies "Mon" and returns 3. An
    // empty row returns 0, distinct from the -1 of a bad request.
    const int n = std::min<int>(static_cast<int>(row.size()), req->maxCount - 1);
    std::copy_n(row.data(), n, req->buffer);
    req->buffer[n] = 0;
    return n;
}

std::uint32_t TextColour(const ControlLook& look)
{
    return ToPixel(GetSysColor(look.enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
}

void DrawFieldBox(const Canvas& c, const ControlLook& look)
{
    const RECT all{0, 0, look.width, look.height};
    c.Fill(all, look.enabled ? 0xFFFFFF : 0xECECEC);
    // Focus draws two nested frames, so the border is two pixels thick instead of one.
    if (look.focused) {
        c.Frame(all, ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
        c.Frame(RECT{1, 1, look.width - 1, look.height - 1}, 0x8FB4E6);
    } else {
        c.Frame(all, 0x8C8C8C);
    }
}

}  // namespace plat::detail

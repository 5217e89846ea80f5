// Date and time pickers: a value shown as d/m/yyyy (or hh:mm:ss with DTS_TIMEFORMAT) whose
// fields are stepped with the arrow keys. Setting the window text does not change the value.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/gfx/TextRenderer.h"
#include "platform/ui/Controls.h"

namespace plat::detail {

namespace {

// Keeps a date or time in a PickerState and edits it one field at a time. DateTimeProc starts the
// value at the local time on the first message it handles, then lets arrow keys, taps and
// DTM_SETSYSTEMTIME change the state. Refresh follows such a change, rebuilding the window text
// and invalidating the control, while Paint draws from the value itself. The style decides whether
// the three fields are hour, minute, second or day, month, year.
struct PickerState : ControlData {
    SystemTime value;
    // Position of the field being edited, 0 to 2 in display order.
    int field = 0;
    bool started = false;
};

// Compares the whole mask, so a style that has only some of the bits of DTS_TIMEFORMAT still
// counts as a date picker.
bool IsTimePicker(DWORD style) { return (style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT; }

int DaysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2024 and 2000 have 29 days in February, 1900 has 28.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[std::clamp(month, 1, 12) - 1];
}

bool Valid(const SystemTime& t)
{
    // The year and month are checked before DaysIn uses them. Milliseconds and the day of the week
    // are not checked.
    return t.wYear >= 1601 && t.wYear <= 9999 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60;
}

// The texts of the three fields, in the order they are shown.
void Fields(const SystemTime& t, bool time, std::u16string out[3])
{
    // Eight bytes hold any WORD: 65535 takes five digits and a terminator.
    char buf[3][8];
    if (time) {
        std::snprintf(buf[0], sizeof buf[0], "%02u", static_cast<unsigned>(t.wHour));
        std::snprintf(buf[1], sizeof buf[1], "%02u", static_cast<unsigned>(t.wMinute));
        std::snprintf(buf[2], sizeof buf[2], "%02u", static_cast<unsigned>(t.wSecond));
    } else {
        std::snprintf(buf[0], sizeof buf[0], "%u", static_cast<unsigned>(t.wDay));
        std::snprintf(buf[1], sizeof buf[1], "%u", static_cast<unsigned>(t.wMonth));
        std::snprintf(buf[2], sizeof buf[2], "%04u", static_cast<unsigned>(t.wYear));
    }
    // The digits are ASCII, so widening each char to char16_t is a correct conversion.
    for (int i = 0; i < 3; ++i)
        out[i].assign(buf[i], buf[i] + std::char_traits<char>::length(buf[i]));
}

void Refresh(HWND h, const PickerState& s)
{
    LockedWindow w(h.id);
    if (!w) return;
    std::u16string f[3];
    Fields(s.value, IsTimePicker(w->style), f);
    const char16_t sep = IsTimePicker(w->style) ? u':' : u'/';
    w->text = f[0] + sep + f[1] + sep + f[2];
    InvalidateLocked(*w, true);
}

// Moves the current field by delta without carrying into its neighbours: stepping up from December
// gives January of the same year. The year stops at its limits, while the other fields wrap round.
void Step(PickerState& s, bool time, int delta)
{
    SystemTime& t = s.value;
    // Works in int, so 0 - 1 is seen as -1 and wraps to the top before the cast back to the
    // unsigned WORD. It jumps to the opposite end rather than keeping a remainder, which is exact
    // for the steps of 1 used here.
    auto wrap = [](int v, int lo, int hi) { return v < lo ? hi : (v > hi ? lo : v); };
    if (time) {
        if (s.field == 0) t.wHour = static_cast<WORD>(wrap(t.wHour + delta, 0, 23));
        if (s.field == 1) t.wMinute = static_cast<WORD>(wrap(t.wMinute + delta, 0, 59));
        if (s.field == 2) t.wSecond = static_cast<WORD>(wrap(t.wSecond + delta, 0, 59));
        return;
    }
    if (s.field == 0)
        t.wDay = static_cast<WORD>(wrap(t.wDay + delta, 1, DaysIn(t.wYear, t.wMonth)));
    if (s.field == 1) t.wMonth = static_cast<WORD>(wrap(t.wMonth + delta, 1, 12));
    if (s.field == 2) t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999));
    // A new month or year can be too short for the day: 31 January 2024 stepped to February
    // becomes the 29th, and one year on from there the 28th.
    t.wDay = static_cast<WORD>(std::min<int>(t.wDay, DaysIn(t.wYear, t.wMonth)));
}

void Paint(HWND h, const PickerState& s)
{
    // Taken before PaintWith, whose lambda runs with the UI lock held.
    const ControlLook look = LookOf(h);
    const bool time = IsTimePicker(look.style);
    PaintWith(h, [&](const Canvas& c) {
        DrawFieldBox(c, look);
        std::u16string f[3];
        Fields(s.value, time, f);
        const std::u16string sep = time ? u":" : u"/";
        const FontMetrics fm = TextMetrics();
        const int y = (look.height - fm.lineHeight) / 2;
        int x = 4;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t fg = TextColour(look);
            if (look.focused && i == s.field) {
                const int w = TextWidth(f[i]);
                c.Fill(RECT{x - 1, y, x + w + 1, y + fm.lineHeight},
                       ToPixel(GetSysColor(COLOR_HIGHLIGHT)));
                fg = 0xFFFFFF;
            }
            // DrawTextLine returns the x where the next piece starts, so fields of varying width
            // such as 5 and 12 follow each other without gaps.
            x = DrawTextLine(c, x, y, f[i], fg);
            if (i < 2) x = DrawTextLine(c, x, y, sep, TextColour(look));
        }
        if (!time) DrawTextLine(c, look.width - 13, y, u"\u25BE", TextColour(look));
    });
}

}  // namespace

LRESULT DateTimeProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam)
{
    PickerState* s = ControlState<PickerState>(h);
    if (!s) return DefWindowProc(h, msg, wParam, lParam);
    const bool time = IsTimePicker(LookOf(h).style);
    // Runs before the switch, so even a first message that reads, sets or paints the value finds
    // it initialised, and a DTM_SETSYSTEMTIME is not overwritten later.
    if (!s->started) {
        s->started = true;
        GetLocalTime(s->value);
        s->value.wMilliseconds = 0;
        Refresh(h, *s);
    }
    switch (msg) {
    case WM_PAINT: Paint(h, *s); return 0;
    case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<SystemTime*>(lParam);
        if (!out) return GDT_ERROR;
        *out = s->value;
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        const auto* in = reinterpret_cast<const SystemTime*>(lParam);
        // A refused request, including one without GDT_VALID, leaves the old value in place and
        // returns 0.
        if (wParam != static_cast<WPARAM>(GDT_VALID) || !in || !Valid(*in)) return 0;
        s->value = *in;
        Refresh(h, *s);
        return 1;
    }
    case WM_SETTEXT: return 1;  // the value only changes through the picker itself
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        // Field movement stops at the first and last field instead of wrapping.
        if (wParam == VK_LEFT) s->field = std::max(0, s->field - 1);
        if (wParam == VK_RIGHT) s->field = std::min(2, s->field + 1);
        if (wParam == VK_UP) Step(*s, time, 1);
        if (wParam == VK_DOWN) Step(*s, time, -1);
        Refresh(h, *s);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        const int x = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        // Date pickers leave out the 14 pixels at the right that hold the arrow mark. The max
        // keeps the division below from dividing by zero in a very narrow control.
        const int width = std::max(1, LookOf(h).width - (time ? 0 : 14));
        // Splits the width into thirds. A date picker 104 wide leaves 90, so x = 50 gives 150 / 90
        // = 1, the month; x = 95 gives 3, clamped to the year.
        s->field = std::clamp(x * 3 / width, 0, 2);
        Refresh(h, *s);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, 1); return 0;
    default: return DefWindowProc(h, msg, wParam, lParam);
    }
}

}  // namespace plat::detail

// Edit boxes in a dialog as a desktop user drives them: the caret, insertion, deletion, the
// selection made by moving into a box, Escape left to the dialog, and a long text scrolled.
#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "platform/gfx/TextRenderer.h"

namespace {

using namespace plat;
using detail::TextMetrics;
using detail::TextWidth;
using uitest::UiTest;

// The fixture adds nothing of its own; it gives these tests their own name over what UiTest sets
// up.
class EditBoxTest : public UiTest {};

constexpr int kHost = 1000;
constexpr int kPassword = 1003;

// Builds the dialog that the tests share. The order of the items is the order in which Tab and
// Down move, so the host box comes first and the password box second, as the cases below expect.
DialogTemplate TwoBoxes()
{
    DialogTemplate t;
    t.caption = u"Edit";
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 100;
    t.cy = 80;
    t.items = {
        {kHost, WC_EDIT, u"", 26, 2, 67, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
        {kPassword, WC_EDIT, u"", 26, 16, 67, 12, WS_BORDER | WS_TABSTOP | ES_PASSWORD},
        {1015, DATETIMEPICK_CLASS, u"", 26, 30, 66, 11, WS_TABSTOP},
    };
    return t;
}

struct Outcome {
    std::u16string host;
    std::u16string password;
    int focus = 0;
    int selStart = -1;  // of the focused box
    int selEnd = -1;
    std::vector<WPARAM> dialogChars;
};

// Opens the dialog with the two texts set (focus on the first box, caret at its end), plays
// the input, and reads the boxes once all of it has been handled.
Outcome Drive(const std::u16string& host, const std::u16string& password,
              const std::function<void()>& input, const std::function<void(HWND dlg)>& inside = {})
{
    // The dialog procedure and the reader both capture locals of this function by reference. That
    // holds because DialogBoxIndirectParam is modal: it returns only after the dialog has ended,
    // while these locals still exist.
    Outcome o;
    const DLGPROC proc = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            SetDlgItemText(h, kHost, host.c_str());
            SetDlgItemText(h, kPassword, password.c_str());
            return 1;
        }
        // Records characters that reach the dialog itself and not an edit box, so a case can tell
        // who got a key.
        if (m == WM_CHAR) {
            o.dialogChars.push_back(w);
            return 1;
        }
        return 0;
    };
    // Runs before the dialog exists, so it can only queue input. Work that needs a window, such as
    // finding the focused box, has to be wrapped in headless::Call to run later.
    input();
    // Reads once everything queued before it, and anything that queued more, has been handled.
    std::function<void()> read;
    // Declared before it is assigned because the lambda captures itself in order to queue itself
    // again. While input is pending it goes back to the end of the queue, so input queued by other
    // input is also handled before the boxes are read.
    read = [&] {
        if (headless::PendingInput() > 0) {
            headless::Call(read);
            return;
        }
        const HWND focus = GetFocus();
        const HWND dlg = GetParent(focus);
        // One buffer serves both boxes, so the second read must end its text itself: when the
        // password is empty, "abcd" from the host box would otherwise still be there. The longest
        // text used here, 61 characters, fits in 128.
        char16_t buf[128] = {};
        GetDlgItemText(dlg, kHost, buf, 128);
        o.host = buf;
        GetDlgItemText(dlg, kPassword, buf, 128);
        o.password = buf;
        o.focus = GetDlgCtrlID(focus);
        // EM_GETSEL packs the start into the low word and the end into the high word. Equal values
        // mean a plain caret: 3 and 3 is a caret after the third character.
        const LRESULT sel = SendMessage(focus, EM_GETSEL, 0, 0);
        o.selStart = LOWORD(static_cast<std::uintptr_t>(sel));
        o.selEnd = HIWORD(static_cast<std::uintptr_t>(sel));
        // Called before EndDialog, while the dialog and its boxes still exist.
        if (inside) inside(dlg);
        EndDialog(dlg, 0);
    };
    headless::Call(read);
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, TwoBoxes(), nullptr, proc, 0), 0);
    return o;
}

void Keys(std::initializer_list<UINT> keys)
{
    for (UINT k : keys) headless::Key(k);
}

TEST_F(EditBoxTest, CaretSelectionAndDeletion)
{
    struct Case {
        const char* name;
        std::function<void()> input;
        std::u16string host;
        std::u16string password;
        int focus;
        int selStart;
        int selEnd;
    };
    // Each case starts with "abcd" and the caret at 4. In the first, two Lefts move it to 2, and
    // the typed X makes "abXcd" with the caret at 3.
    const Case cases[] = {
        {"insert in the middle",
         [] {
             Keys({VK_LEFT, VK_LEFT});
             headless::TypeText(u"X");
         },
         u"abXcd", u"secret", kHost, 3, 3},
        {"right stops at the end",
         [] {
             Keys({VK_LEFT, VK_RIGHT, VK_RIGHT});
             headless::TypeText(u"!");
         },
         u"abcd!", u"secret", kHost, 5, 5},
        {"Home and End",
         [] {
             headless::Key(VK_HOME);
             headless::TypeText(u"1");
             headless::Key(VK_END);
             headless::TypeText(u"2");
         },
         u"1abcd2", u"secret", kHost, 6, 6},
        {"Delete after the caret",
         [] {
             // Home puts the caret at 0, Delete removes a and leaves "bcd", Right moves to 1, and
             // the second Delete removes c. That leaves "bd" with the caret still at 1.
             Keys({VK_HOME, VK_DELETE, VK_RIGHT, VK_DELETE});
         },
         u"bd", u"secret", kHost, 1, 1},
        {"Delete at the end removes nothing", [] { Keys({VK_DELETE}); }, u"abcd", u"secret", kHost,
         4, 4},
        {"Backspace before the caret",
         [] {
             Keys({VK_LEFT, VK_BACK});
         },
         u"abd", u"secret", kHost, 2, 2},
        {"Tab selects the next box's text", [] { Keys({VK_TAB}); }, u"abcd", u"secret", kPassword,
         0, 6},
        {"typing replaces the selection",
         [] {
             // Tab selects positions 0 to 6 of "secret", so the n replaces the whole word and the
             // e and w follow it.
             Keys({VK_TAB});
             headless::TypeText(u"new");
         },
         u"abcd", u"new", kPassword, 3, 3},
        {"Up moves back and selects",
         [] {
             Keys({VK_DOWN, VK_UP});
             headless::TypeText(u"z");
         },
         u"z", u"secret", kHost, 1, 1},
        {"Left ends a selection at its start",
         [] {
             // Left collapses the selection to its start at 0 and does not step back from its end,
             // so the A lands before "secret".
             Keys({VK_TAB, VK_LEFT});
             headless::TypeText(u"A");
         },
         u"abcd", u"Asecret", kPassword, 1, 1},
        {"Delete removes a selection",
         [] {
             Keys({VK_TAB, VK_DELETE});
         },
         u"abcd", u"", kPassword, 0, 0},
        {"Escape is the dialog's and leaves the box",
         [] {
             Keys({VK_LEFT, VK_ESCAPE});
         },
         u"abcd", u"secret", kHost, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Drive(u"abcd", u"secret", c.input);
        EXPECT_EQ(o.host, c.host);
        EXPECT_EQ(o.password, c.password);
        EXPECT_EQ(o.focus, c.focus);
        EXPECT_EQ(o.selStart, c.selStart);
        EXPECT_EQ(o.selEnd, c.selEnd);
        // The expected characters are chosen by the case's name, so a renamed or added case must
        // contain "Escape" exactly when its Escape should reach the dialog as character 27.
        const bool escape = std::string(c.name).find("Escape") != std::string::npos;
        EXPECT_EQ(o.dialogChars, escape ? std::vector<WPARAM>{27} : std::vector<WPARAM>{});
    }
}

// Gives the box in screen coordinates, the system that both the taps and the composed screen
// pixels use.
RECT BoxOnScreen(HWND dlg, int id)
{
    RECT r;
    EXPECT_TRUE(GetWindowRect(GetDlgItem(dlg, id), &r));
    return r;
}

TEST_F(EditBoxTest, ATapPlacesTheCaret)
{
    RECT box;
    const Outcome o = Drive(u"abcd", u"secret", [&] {
        // The box can be measured only once the dialog is up. A separate, earlier call fills in
        // the rectangle before the tap uses it.
        headless::Call([&] { box = BoxOnScreen(GetParent(GetFocus()), kHost); });
        headless::Call([&] {
            // Just right of "ab": the text starts 3 pixels into the box.
            headless::Tap(box.left + 3 + TextWidth(u"ab") + 1, (box.top + box.bottom) / 2);
        });
        // Typing from a call of its own keeps the character behind the tap, which the previous
        // call adds to the end of the queue. Typed directly, it would be queued ahead of the tap.
        headless::Call([] { headless::TypeText(u"-"); });
    });
    EXPECT_EQ(o.host, u"ab-cd");
}

// The columns of the box whose whole line height is black: the caret, as glyphs of 'x' and
// 'W' have no such column.
std::vector<int> CaretColumns(const RECT& box)
{
    std::vector<std::uint32_t> px;
    ComposeScreen(px);
    const int line = TextMetrics().lineHeight;
    // Centres one text line in the box: a box 20 pixels high with a 14 pixel line starts 3 pixels
    // down.
    const int top = box.top + (box.bottom - box.top - line) / 2;
    std::vector<int> columns;
    for (int x = box.left; x < box.right; ++x) {
        bool black = true;
        for (int y = top; y < top + line && black; ++y)
            black =
                px[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] == 0;
        if (black) columns.push_back(x - box.left);
    }
    return columns;
}

// Dark pixels of the text between two columns of the box.
int InkBetween(const RECT& box, int from, int to)
{
    std::vector<std::uint32_t> px;
    ComposeScreen(px);
    int ink = 0;
    // Leaves out two rows at the top and bottom so that the border is not counted as ink. The
    // lowest colour byte alone decides what is dark.
    for (int y = box.top + 2; y < box.bottom - 2; ++y)
        for (int x = box.left + from; x < box.left + to; ++x)
            ink += (px[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] &
                    0xFF) < 0x80;
    return ink;
}

TEST_F(EditBoxTest, ALongTextScrollsToKeepTheCaretInView)
{
    // 61 characters are too wide for the box, so it has to scroll. The single W marks the start of
    // the text and shows whether that part is in view.
    const std::u16string text = u"W" + std::u16string(60, u'x');
    std::vector<int> atEnd, atHome;
    int inkAtEnd = 0, inkLeftAtHome = 0, width = 0;
    (void)Drive(text, u"", [&] {
        headless::Call([&] {
            UpdateWindow(GetFocus());  // painted before the screen is read
            const RECT box = BoxOnScreen(GetParent(GetFocus()), kHost);
            width = box.right - box.left;
            atEnd = CaretColumns(box);
            inkAtEnd = InkBetween(box, 2, width - 2);
        });
        // Queued between the two calls, so the first one measures with the caret at the end and
        // the second with it at the start.
        headless::Key(VK_HOME);
        headless::Call([&] {
            UpdateWindow(GetFocus());  // painted before the screen is read
            const RECT box = BoxOnScreen(GetParent(GetFocus()), kHost);
            atHome = CaretColumns(box);
            // The 'W' is in view again: its strokes fill the first columns after the caret.
            inkLeftAtHome = InkBetween(box, 3, 3 + TextWidth(u"W"));
        });
    });
    ASSERT_GT(width, 0);
    // Must stop the test on a mismatch, since the next lines read the first element.
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_GT(atEnd[0], width / 2) << "caret at the end sits at the right of the box";
    EXPECT_LT(atEnd[0], width - 2) << "and inside it";
    EXPECT_GT(inkAtEnd, 50) << "the box shows the end of the text, not blank";
    ASSERT_EQ(atHome.size(), 1u);
    EXPECT_LE(atHome[0], 4);
    EXPECT_GT(inkLeftAtHome, 5);
}

}  // namespace

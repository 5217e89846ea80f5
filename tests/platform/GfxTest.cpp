/*
 * Draws into a window through device contexts and checks the resulting pixels, from bitmap
 * stretching and fills to text placement. The drawing tests paint a known, unusual background
 * first, draw once, and then measure the rectangle of pixels that changed. The last test paints
 * from another thread and reads the composed screen instead.
 */
#include <algorithm>
#include <cstring>

#include "UiTestSupport.h"
#include "platform/kernel/Thread.h"

namespace {

using namespace plat;
using uitest::UiTest;

class GfxTest : public UiTest {};

constexpr COLORREF kBackground = RGB(1, 2, 3);

BitmapInfo Header(int width, int height)
{
    BitmapInfo bi;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    // Counts three bytes per pixel and no row padding, which is right only when the width is a
    // multiple of 4: 176 pixels make 528 bytes.
    bi.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 3);
    return bi;
}

// The rectangle covering every pixel of the window that differs from the background.
RECT Changed(HDC dc, COLORREF background)
{
    // Starts inside out, so the first differing pixel sets all four edges. If nothing changed, it
    // comes back as 240, 268, 0, 0.
    RECT r{240, 268, 0, 0};
    for (int y = 0; y < 268; ++y)
        for (int x = 0; x < 240; ++x)
            if (GetPixel(dc, x, y) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                // One past the pixel, because the right and bottom edges of a RECT are exclusive.
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

TEST_F(GfxTest, StretchOfQcifPictureWritesExactlyTheFittedRectangle)
{
    const HWND h = Track(uitest::MakeWindow(nullptr));
    const HDC dc = GetDC(h);
    RECT client;
    GetClientRect(h, &client);
    ASSERT_EQ(client, (RECT{0, 0, 240, 268}));
    ASSERT_TRUE(FillRect(dc, &client, CreateSolidBrush(kBackground)));

    void* bits = nullptr;
    const HBITMAP bmp = CreateDIBSection(dc, Header(176, 144), &bits);
    ASSERT_TRUE(bmp);
    BITMAP info;
    ASSERT_EQ(GetObject(bmp, &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmBits, bits);
    EXPECT_EQ(info.bmWidth, 176);
    EXPECT_EQ(info.bmHeight, 144);
    EXPECT_EQ(info.bmWidthBytes, 528);
    // Bottom-up: the first row in memory is the bottom of the picture. Paint it red, the rest
    // blue-green-red bytes (10, 20, 30).
    auto* p = static_cast<std::uint8_t*>(bits);
    for (int i = 0; i < 176 * 144; ++i) {
        p[i * 3] = 10;
        p[i * 3 + 1] = 20;
        p[i * 3 + 2] = 30;
    }
    for (int x = 0; x < 176; ++x) {
        p[x * 3] = 0;
        p[x * 3 + 1] = 0;
        p[x * 3 + 2] = 255;
    }

    const HDC mem = CreateCompatibleDC(dc);
    const HBITMAP old = SelectObject(mem, bmp);
    EXPECT_FALSE(old);
    // Scales by 1.25 in both directions: 176 by 144 becomes 220 by 180, which ends at 10 + 220 =
    // 230 and 34 + 180 = 214.
    ASSERT_TRUE(StretchBlt(dc, 10, 34, 220, 180, mem, 0, 0, 176, 144, SRCCOPY));
    EXPECT_EQ(SelectObject(mem, old), bmp);

    EXPECT_EQ(Changed(dc, kBackground), (RECT{10, 34, 230, 214}));
    // Memory holds blue, green, red, so the bytes 10, 20, 30 read back as RGB(30, 20, 10).
    EXPECT_EQ(GetPixel(dc, 10, 34), RGB(30, 20, 10));
    EXPECT_EQ(GetPixel(dc, 229, 213), RGB(255, 0, 0));  // the bottom row shows at the bottom
    // The red row stays one pixel high: screen row 212 is row 178 of the target, and 178 / 1.25 =
    // 142.4 falls in source row 142, just above the red row 143.
    EXPECT_EQ(GetPixel(dc, 120, 212), RGB(30, 20, 10));

    // Nothing selected: no copy.
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 10, 10, mem, 0, 0, 176, 144, SRCCOPY));
    DeleteDC(mem);
    // The bitmap was taken out of the memory DC above, before it is deleted here. Afterwards its
    // handle yields no information.
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_EQ(GetObject(bmp, &info), 0);
    ReleaseDC(h, dc);
}

TEST_F(GfxTest, BadBitmapHeadersAreRefused)
{
    struct Case {
        const char* why;
        void (*change)(BITMAPINFOHEADER&);
    };
    const Case cases[] = {
        {"16 bits per pixel", [](BITMAPINFOHEADER& h) { h.biBitCount = 16; }},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
        {"wrong header size", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
        {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
        {"too tall", [](BITMAPINFOHEADER& h) { h.biHeight = 100000; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh 16 by 16 header and spoils one field, so a refusal can be
        // traced to that field.
        BitmapInfo bi = Header(16, 16);
        c.change(bi.bmiHeader);
        // A non-null start value shows that a refused call clears the pointer.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_FALSE(CreateDIBSection(nullptr, bi, &bits)) << c.why;
        EXPECT_EQ(bits, nullptr) << c.why;
    }
}

TEST_F(GfxTest, FillAndTextLandWhereTheFlagsSay)
{
    const HWND h = Track(uitest::MakeWindow(nullptr));
    const HDC dc = GetDC(h);
    const RECT client{0, 0, 240, 268};
    FillRect(dc, &client, CreateSolidBrush(kBackground));

    const RECT frame{0, 0, 240, 34};
    ASSERT_TRUE(FillRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME)));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), RGB(0, 0, 0));
    EXPECT_EQ(Changed(dc, kBackground), frame);

    FillRect(dc, &client, CreateSolidBrush(kBackground));
    // In transparent mode only the glyph pixels change, so the measured rectangle is that of the
    // ink and not of the text's box.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT rc = client;
    EXPECT_GT(DrawText(dc, u"Orvela V2", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    const RECT centred = Changed(dc, kBackground);
    // Left plus right equals 240 when the text is exactly centred, so a difference of 2 allows it
    // to be one pixel off. The vertical check allows three, as ink need not fill its line evenly.
    EXPECT_LE(std::abs((centred.left + centred.right) - 240), 2);
    EXPECT_LE(std::abs((centred.top + centred.bottom) - 268), 6);
    EXPECT_GT(centred.right - centred.left, 30);

    // Without the single-line flag the vertical centring has no effect: the text sits on top.
    FillRect(dc, &client, CreateSolidBrush(kBackground));
    rc = client;
    DrawText(dc, u"Video Lost", -1, &rc, DT_CENTER | DT_VCENTER);
    const RECT top = Changed(dc, kBackground);
    EXPECT_LT(top.top, 4);
    EXPECT_LE(std::abs((top.left + top.right) - 240), 2);

    // Left and top, clipped to its rectangle, as the status box labels are drawn.
    FillRect(dc, &client, CreateSolidBrush(kBackground));
    rc = RECT{120, 53, 240, 79};
    DrawText(dc, u"16 Lost      ", -1, &rc, DT_LEFT | DT_TOP);
    const RECT label = Changed(dc, kBackground);
    EXPECT_GE(label.left, 120);
    EXPECT_LT(label.left, 123);
    EXPECT_GE(label.top, 53);
    EXPECT_LE(label.bottom, 79);

    // In the default opaque mode the text's box is filled with the background colour.
    FillRect(dc, &client, CreateSolidBrush(kBackground));
    SetBkMode(dc, OPAQUE);
    // The text colour is still white from above, so text and box merge into one white area and the
    // measured edges are those of the box.
    SetBkColor(dc, RGB(255, 255, 255));
    rc = RECT{0, 100, 240, 140};
    DrawText(dc, u"Disconnect", -1, &rc, DT_RIGHT | DT_SINGLELINE | DT_BOTTOM);
    const RECT box = Changed(dc, kBackground);
    EXPECT_EQ(box.right, 240);
    EXPECT_EQ(box.bottom, 140);
    ReleaseDC(h, dc);
}

TEST_F(GfxTest, WindowDcWorksFromAnotherThreadAndTheScreenShowsIt)
{
    const HWND h = Track(uitest::MakeWindow(nullptr, u"Live View"));
    Thread painter;
    ASSERT_TRUE(painter.Start([h] {
        const HDC dc = GetDC(h);
        const RECT r{0, 0, 240, 268};
        FillRect(dc, &r, CreateSolidBrush(RGB(0, 128, 0)));
        ReleaseDC(h, dc);
        return 0u;
    }));
    // Waits for the painting to finish before the screen is read.
    painter.Join();
    // The window's client area starts below the title bar, so this is client row 5.
    EXPECT_EQ(headless::ScreenPixel(5, kTitleBarHeight + 5), RGB(0, 128, 0));
    EXPECT_NE(headless::ScreenPixel(5, 5), RGB(0, 128, 0));    // the title bar
    EXPECT_NE(headless::ScreenPixel(5, 300), RGB(0, 128, 0));  // the soft-key bar
}

}  // namespace

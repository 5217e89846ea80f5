/*
 * Draws the camera states of a DVR as a fixed-width text table. DrawCameraStatusBox cuts the
 * client area into ten rows, FormatCameraLabel builds the label of each camera in a buffer reused
 * from one cell to the next, and CameraStatusText supplies the status column. The status array is
 * 0-based while the labels count from 1.
 */
#include "app/CameraStatusBox.h"

#include "platform/gfx/Gfx.h"

namespace orvela {

namespace {

constexpr std::u16string_view kStatusTexts[] = {
    u"Normal    ",
    u"Inactive  ",
    u"Lost      ",
    u"Recording ",
};
// A recorder newer than this viewer may report states it does not know; they keep the
// column layout of the known ones.
constexpr std::u16string_view kUnknownStatus = u"Unknown   ";

static_assert(kUnknownStatus.size() == 10);
static_assert(kStatusTexts[0].size() == 10 && kStatusTexts[1].size() == 10 &&
              kStatusTexts[2].size() == 10 && kStatusTexts[3].size() == 10);
// Two digits and a space, the text, then the terminator: FormatCameraLabel writes without a bounds
// check and relies on this sum.
static_assert(3 + 10 + 1 == kCameraLabelRoom);

}  // namespace

std::u16string_view CameraStatusText(std::uint8_t status)
{
    if (status < std::size(kStatusTexts)) return kStatusTexts[status];
    return kUnknownStatus;
}

void FormatCameraLabel(int camera, std::uint8_t status, char16_t (&label)[kCameraLabelRoom])
{
    // Limits the number to two digits: 7 gives "07", 112 gives "12" and a negative one "00".
    const int number = camera < 0 ? 0 : camera % 100;
    label[0] = static_cast<char16_t>(u'0' + number / 10);
    label[1] = static_cast<char16_t>(u'0' + number % 10);
    label[2] = u' ';
    const std::u16string_view text = CameraStatusText(status);
    size_t n = 3;
    for (char16_t c : text) label[n++] = c;
    label[n] = u'\0';
}

void DrawCameraStatusBox(plat::HDC hdc, const plat::RECT& client,
                         const std::array<std::uint8_t, kStatusCameras>& status)
{
    const int h = (client.bottom - client.top) / kStatusRows;
    plat::RECT title{client.left, client.top, client.right, h};
    (void)plat::DrawText(hdc, u"Camera Status", -1, &title, plat::DT_CENTER | plat::DT_VCENTER);

    const int middle = (client.right - client.left) / 2;
    char16_t label[kCameraLabelRoom];
    for (int i = 0; i < kStatusCameras / 2; ++i) {
        // Row 0 holds the title. With a height of 240, h is 24, so the last pair (i = 7) spans 192
        // to 216.
        const int top = (i + 1) * h;
        const int bottom = (i + 2) * h;
        plat::RECT left{client.left, top, client.right, bottom};
        FormatCameraLabel(2 * i + 1, status[static_cast<size_t>(2 * i)], label);
        (void)plat::DrawText(hdc, label, -1, &left, plat::DT_LEFT | plat::DT_TOP);

        plat::RECT right{middle, top, client.right, bottom};
        FormatCameraLabel(2 * i + 2, status[static_cast<size_t>(2 * i + 1)], label);
        (void)plat::DrawText(hdc, label, -1, &right, plat::DT_LEFT | plat::DT_TOP);
    }
}

}  // namespace orvela

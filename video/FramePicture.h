#pragma once

#include <cstdint>

#include "video/PlanarFrame.h"

// The picture a view shows, kept as the decoder's planes: the window is painted from them
// straight to the shown size (through FrameRows, plat::StretchRows asks only for the rows it
// shows, each once), and the 24-bit display image is made from them only when something
// reads it. Both go
// through the same row conversion, so the display image holds exactly the pixels the
// window shows.
//
// Rows are those of the display image as shown, top first: the output picture turned
// bottom-up, the row fix-up applied, masks blacked out, columns and rows outside the
// decoded picture black, and last the overlay laid over them. Conversion by libyuv (BT.601,
// studio range, as xvid's own).
//
// Threads: none of its own; whoever decodes into the frame guards it (PaintMutex, RpbMutex).
enum class RowFixUp {
    None,
    OddFromEven,  // row 2k + 1 shows row 2k (the live view's line doubling; 176-column playback)
    Double,       // 2h rows from h: row i shows at 2i and 2i + 1
};

// The playback fix-up of a recorded size (as FixUpPlaybackRows does it in place).
[[nodiscard]] RowFixUp PlaybackRowFixUp(int width, int height);

// A small 24-bit picture laid over the shown one (a DVR's recording mark): rows of 3 x
// m_nWidth bytes blue, green, red, stored bottom-up as in a bitmap file, so its first row
// shows at the bottom. Its top row shows at picture row m_nTop (top first), its first column
// at m_nLeft; what falls outside the picture is not shown. The bits must outlive the picture.
struct PictureOverlay {
    const uint8_t* m_pBits = nullptr;  // null: none
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

class FramePicture {
public:
    FramePicture() = default;
    FramePicture(const PlanarFrame* frame, RowFixUp fixUp) : m_pFrame(frame), m_FixUp(fixUp) {}

    // Laid over the rows, on screen and in the display image, until the picture is made anew.
    void SetOverlay(const PictureOverlay& overlay) { m_Overlay = overlay; }

    [[nodiscard]] int Width() const;
    [[nodiscard]] int Height() const;
    // Rows with the same key hold the same pixels.
    [[nodiscard]] int RowKey(int row) const;
    // Row 0 is the top: Width() pixels 0x..RRGGBB (the top byte undefined) into scratch.
    const uint32_t* Row(int row, uint32_t* scratch) const;

    // The display image of the frame now in the planes: Height() rows of Width() pixels,
    // bytes blue, green, red, bottom-up at the given stride. scratch: Width() words.
    void MakeDisplayImage(uint8_t* bits, int stride, uint32_t* scratch) const;

private:
    // The output row a shown row takes its pixels from, -1 for black.
    [[nodiscard]] int OutputRow(int row) const;
    // The overlay's stored row a shown row takes, -1 where it shows none.
    [[nodiscard]] int OverlayRow(int row) const;
    // Where a shown row's pixels come from: its output row (-1: black), the planes' rows and
    // the columns the picture has.
    struct SourceRow {
        int m_nOutputRow = -1;
        const uint8_t* m_pY = nullptr;
        const uint8_t* m_pU = nullptr;
        const uint8_t* m_pV = nullptr;
        int m_nCols = 0;
    };
    [[nodiscard]] SourceRow Source(int row) const;
    // blank(left, right) for every mask over the output row, clipped to the picture.
    template <class Blank>
    void ForEachMask(int outputRow, Blank blank) const;
    // The row without the overlay straight into a 24-bit display image row; false when the
    // conversion refused it (the caller then goes through Row).
    bool PictureRow24(int row, uint8_t* out) const;
    // The row without the overlay, and with it, into scratch.
    uint32_t* PictureRow(int row, uint32_t* scratch) const;
    const uint32_t* OverlaidRow(int row, uint32_t* scratch) const;

    const PlanarFrame* m_pFrame = nullptr;
    RowFixUp m_FixUp = RowFixUp::None;
    PictureOverlay m_Overlay;
};

#pragma once

#include <cstdint>

// Picture geometry around a decode: the shown height of a picture size, the row fix-ups
// done in place after decoding, and the playback paint's target rectangle. Rows are
// width x 3 bytes, in memory order (the decoder's first row first).

// 720 x 240 and 720 x 288 pictures are shown with their rows doubled; others as decoded
// (640 x 240 included).
[[nodiscard]] int ShownHeight(int width, int height);

// Fills 2h rows from h decoded rows, working upwards: row i goes to rows 2i + 1 and 2i.
// The picture must have room for 2h rows.
void DoubleRows(uint8_t* bits, int width, int height);

// Row 2k + 1 becomes a copy of row 2k, for k = 0 .. h/2 - 1.
void ReplaceOddRows(uint8_t* bits, int width, int height);

// The playback fix-up for a recorded size: doubling for 720 x 240 and 720 x 288, odd-row
// replacement for 176 x 144 and 176 x 112, nothing otherwise.
void FixUpPlaybackRows(uint8_t* bits, int width, int height);

// Where the playback picture is drawn: 10-pixel margins left and right, aspect kept,
// centred vertically, from the top when taller than the client area.
struct PaintTarget {
    int m_nX = 10;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    [[nodiscard]] bool Visible() const { return m_nWidth > 0 && m_nHeight > 0; }
};
[[nodiscard]] PaintTarget PlaybackPaintTarget(int clientWidth, int clientHeight, int bitmapWidth,
                                              int bitmapHeight);

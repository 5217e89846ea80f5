#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace testmedia {

// Where a simulated dome looks: the scene shifts left as it pans right (pixels), down as it
// tilts up, and grows about the centre with the zoom (percent, 100 at rest).
struct PatternView {
    int m_nPan = 0;
    int m_nTilt = 0;
    int m_nZoomPercent = 100;
};

// Paints the moving test picture into a top-down I420 picture (Y plane, then U, then V,
// chroma at half size): colour bars, a square that moves with the frame number, a label
// and a running clock. Widths and heights must be even. The bars and a horizon line belong to
// the scene and follow the view; the square, label and clock do not.
class PatternPainter {
public:
    [[nodiscard]] bool SetSize(int width, int height);
    void Paint(uint32_t frameNumber, std::string_view label, uint32_t clockMs,
               const PatternView& view = {});

    [[nodiscard]] const uint8_t* Planes() const { return m_Planes.data(); }
    [[nodiscard]] int Width() const { return m_nWidth; }
    [[nodiscard]] int Height() const { return m_nHeight; }

private:
    void PaintScene(const PatternView& view);
    void FillRect(int x, int y, int w, int h, uint8_t yv, uint8_t uv, uint8_t vv);
    void DrawText(int x, int y, int scale, std::string_view text);

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_Planes;
};

}  // namespace testmedia

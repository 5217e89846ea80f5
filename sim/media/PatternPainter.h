#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace testmedia {

// Paints the moving test picture into a top-down I420 picture (Y plane, then U, then V,
// chroma at half size): colour bars, a square that moves with the frame number, a label
// and a running clock. Widths and heights must be even.
class PatternPainter {
public:
    [[nodiscard]] bool SetSize(int width, int height);
    void Paint(uint32_t frameNumber, std::string_view label, uint32_t clockMs);

    [[nodiscard]] const uint8_t* Planes() const { return m_Planes.data(); }
    [[nodiscard]] int Width() const { return m_nWidth; }
    [[nodiscard]] int Height() const { return m_nHeight; }

private:
    void FillRect(int x, int y, int w, int h, uint8_t yv, uint8_t uv, uint8_t vv);
    void DrawText(int x, int y, int scale, std::string_view text);

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_Planes;
};

} // namespace testmedia

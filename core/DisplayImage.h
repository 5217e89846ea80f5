#pragma once

// The live picture as the decoder leaves it: 24-bit pixels (blue, green, red), rows rounded
// up to 4 bytes, in the row order of a bottom-up device-independent bitmap. Plain memory; the
// live session guards it with PaintMutex and its face copies it out to paint.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvela {

inline constexpr int kDisplayImageMaxSide = 4096;

struct DisplayImage {
    // A zeroed image of width x height (1 to 4096 each); false, and empty, when it cannot be
    // made.
    [[nodiscard]] bool Create(int width, int height);
    void Reset();
    [[nodiscard]] bool IsValid() const { return m_pBits != nullptr; }
    [[nodiscard]] size_t Size() const { return m_nStride * size_t(m_nHeight); }

    int m_nWidth = 0;
    int m_nHeight = 0;
    size_t m_nStride = 0;  // bytes per row
    std::unique_ptr<uint8_t[]> m_pBits;
};

}  // namespace orvela

#pragma once
// Vector forms of the encoder's colour conversion and its DCT with quantisation. Each
// does the scalar code's integer arithmetic eight lanes at a time, so the coefficients,
// and with them the stream, are the same to the bit.

#include <cstddef>
#include <cstdint>

namespace jpeg {

// True when this processor runs the AVX2 kernels (checked once).
[[nodiscard]] bool Avx2Available();

// Converts macro block (mbx, mby) of a bottom-up BGR picture into six 8 x 8 blocks of
// samples centred on zero: four Y (top-left, top-right, bottom-left, bottom-right), then
// Cb and Cr from the top-left pixel of each 2 x 2 group. Past the right edge a row
// repeats its last pixel, past the bottom the last row repeats.
void ConvertMacroBlockAvx2(const std::uint8_t* pPixels, std::size_t nStride, int nWidth, int nHeight,
                           int mbx, int mby, std::int32_t* pBlocks);

// Forward AAN DCT of one block and its quantisation by reciprocals (natural order), AC
// magnitudes limited to nMaxAc; the block is replaced by the quantised values in zig-zag
// order as 16-bit values. Returns the mask of non-zero AC coefficients (bit k for zig-zag
// position k; bit 0 clear).
std::uint64_t DctQuantiseAvx2(const std::int32_t* pBlock, const std::uint32_t* pReciprocal,
                              const std::uint32_t* pHalf, std::int32_t nMaxAc, std::int16_t* pZigZag);

}  // namespace jpeg

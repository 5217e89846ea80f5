#pragma once
// The encoder's vector path: colour conversion eight pixels at a time, DCT and
// quantisation of two blocks at a time, all doing the scalar code's integer arithmetic, so
// the coefficients, and with them the stream, are the same to the bit; then the entropy
// coding of each block, its bit buffer kept in registers for the whole picture and the runs
// of zeros found by bit scans.

#include <cstddef>
#include <cstdint>

#include "image/JpegBitWriter.h"

namespace jpeg {

// The largest magnitude the AC tables of K.3 can code (category 10); larger AC values are
// limited to it.
inline constexpr std::int32_t kMaxAc = 1023;

// What the vector path reads for the blocks of one table set (Y, or Cb and Cr).
struct ComponentTables {
    // The quantiser divisors in natural order, each as JpegEncoder::MakeDivisor16 gives it.
    const std::uint16_t* multiplier;
    const std::uint16_t* scale;
    const std::uint16_t* half;
    const std::uint32_t* dcCode;   // DC code by category
    const std::uint8_t* dcLength;  // its length, 0 when there is none
    // By AC symbol (run * 16 + s): the code shifted left by s, ready for the value bits,
    // and its length plus s. Every symbol the limited coefficients can give has a code.
    const std::uint32_t* acCodes;
    const std::uint8_t* acLengths;
};

// True when this processor runs the vector path: AVX2 with BMI1 and BMI2 (checked once).
[[nodiscard]] bool Avx2Available();

// The entropy-coded data of a whole bottom-up BGR picture (rows nStride bytes apart),
// 4:2:0, appended to out. Stops early once out has overflowed.
void EncodeScanAvx2(JpegBitWriter& out, const std::uint8_t* pPixels, std::size_t nStride,
                    int nWidth, int nHeight, const ComponentTables& luminance,
                    const ComponentTables& chrominance);

}  // namespace jpeg

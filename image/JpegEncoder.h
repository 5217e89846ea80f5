#pragma once
// Baseline JFIF encoder for snapshots of the live picture: 4:2:0 with chroma taken from
// the top-left pixel of each 2 x 2 group, the AAN fast integer DCT, quantisation tables
// scaled from T.81 Annex K by a quality factor, and the typical Huffman tables of K.3.
//
// The tables are built once by the constructor; each EncodeJpeg call is independent and
// allocates nothing. One thread at a time may use an encoder.

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/JpegTables.h"

class JpegBitWriter;

class JpegEncoder {
public:
    explicit JpegEncoder(int quality);

    // Encodes a bottom-up BGR picture (rows of width x 3 bytes, each starting at
    // (3 * width + 3) / 4 * 4 bytes after the previous, the picture's bottom row first)
    // into pOut, never writing more than nCapacity bytes. True with the stream's length
    // in nOutLength; false for a null pointer, a size outside 1 ... 65535, or a stream
    // that does not fit (then nOutLength is left alone and the buffer holds no complete
    // stream).
    [[nodiscard]] bool EncodeJpeg(const std::uint8_t* pPixels, std::uint8_t* pOut,
                                  std::size_t nCapacity, int nWidth, int nHeight,
                                  std::size_t& nOutLength)
    {
        return EncodeJpegWith(FastestPath(), pPixels, pOut, nCapacity, nWidth, nHeight, nOutLength);
    }

    // The ways of computing the stream, all giving the same bytes: the scalar code is the
    // reference, the AVX2 path does the same integer arithmetic in vector lanes. EncodeJpeg
    // takes the fastest this processor runs; a path it cannot run falls back to the scalar
    // one.
    enum class Path { kScalar, kAvx2 };
    [[nodiscard]] static bool PathAvailable(Path path);
    [[nodiscard]] static Path FastestPath();
    [[nodiscard]] bool EncodeJpegWith(Path path, const std::uint8_t* pPixels, std::uint8_t* pOut,
                                      std::size_t nCapacity, int nWidth, int nHeight,
                                      std::size_t& nOutLength);

    // Size of everything before the entropy-coded data: SOI, APP0, two DQT, SOF0, four
    // DHT and SOS.
    static constexpr std::size_t kHeaderLength = 623;

    // Read access for tests and tools.
    [[nodiscard]] int Quality() const { return m_nQuality; }
    [[nodiscard]] const std::array<std::uint8_t, 64>& LuminanceTable() const
    {
        return m_LuminanceTable;
    }
    [[nodiscard]] const std::array<std::uint8_t, 64>& ChrominanceTable() const
    {
        return m_ChrominanceTable;
    }
    [[nodiscard]] const std::array<std::uint16_t, 64>& LuminanceDivisors() const
    {
        return m_LuminanceDivisors;
    }

    struct HuffmanTable {
        std::array<std::uint32_t, 256> code{};
        std::array<std::uint8_t, 256> length{};  // 0: the symbol has no code
        std::array<std::uint8_t, 17> counts{};
        std::array<std::uint8_t, 256> symbols{};
        int symbolCount = 0;
    };
    enum HuffmanIndex {
        kDcLuminanceTable,
        kAcLuminanceTable,
        kDcChrominanceTable,
        kAcChrominanceTable
    };
    [[nodiscard]] const HuffmanTable& Huffman(int index) const { return m_Huffman[index]; }

    // q = floor((|x| + floor(d / 2)) / d) with the sign of x, by multiplication with a
    // reciprocal; exact for |x| < 2^19 and divisors 1 ... 4095, which covers every DCT
    // output of 8-bit samples and every divisor the tables can give.
    struct Divisor {
        std::uint32_t reciprocal = 0;  // floor(2^31 / d) + 1
        std::uint32_t half = 0;        // floor(d / 2)
    };
    [[nodiscard]] static Divisor MakeDivisor(unsigned d);
    [[nodiscard]] static std::uint32_t DivideMagnitude(std::uint32_t n, std::uint32_t reciprocal)
    {
        return static_cast<std::uint32_t>((std::uint64_t{n} * reciprocal) >> 31);
    }
    [[nodiscard]] static std::int32_t Quantise(std::int32_t x, const Divisor& divisor)
    {
        const std::int32_t sign = x >> 31;
        const std::uint32_t magnitude = static_cast<std::uint32_t>((x ^ sign) - sign);
        const auto q = static_cast<std::int32_t>(
            DivideMagnitude(magnitude + divisor.half, divisor.reciprocal));
        return (q ^ sign) - sign;
    }

    // The same quotient in 16-bit arithmetic, as the vector path computes it, for
    // n = |x| + floor(d / 2) below 2^14 (every DCT output of 8-bit samples) and divisors
    // 1 ... 4095: floor(floor(4 n * multiplier / 2^16) * scale / 2^16) with
    // s = max(1, ceil(log2 d)), multiplier = ceil(2^(14 + s) / d), scale = 2^(16 - s).
    struct Divisor16 {
        std::uint16_t multiplier = 0;
        std::uint16_t scale = 0;
    };
    [[nodiscard]] static Divisor16 MakeDivisor16(unsigned d);
    [[nodiscard]] static std::uint32_t DivideMagnitude16(std::uint32_t n, const Divisor16& divisor)
    {
        return (((4 * n * divisor.multiplier) >> 16) * divisor.scale) >> 16;
    }

private:
    enum ColourTable { kYR, kYG, kYB, kCbR, kCbG, kCbB, kCrR, kCrG, kCrB };
    enum Component { kY, kCb, kCr };

    // One macro block after colour conversion: four Y blocks (top-left, top-right,
    // bottom-left, bottom-right), then Cb and Cr, samples centred on zero.
    using Block = std::array<std::int32_t, 64>;
    struct MacroBlock {
        std::array<Block, 6> blocks;
    };

    void BuildHuffman(int index, const jpeg::HuffmanLists& lists);
    void WriteHeaders(JpegBitWriter& out) const;
    void GatherMacroBlock(const std::uint8_t* pPixels, std::size_t nStride, int mbx, int mby,
                          MacroBlock& mb) const;
    void CodeBlock(JpegBitWriter& writer, Block& block, int component);
    void CodeBlockWith(JpegBitWriter& out, Block& block, int component);
    // Pads the last byte, writes EOI and reports the length.
    [[nodiscard]] static bool Finish(JpegBitWriter& out, std::size_t& nOutLength);

    std::int16_t m_nQuality = 0;
    std::uint16_t m_nScale = 0;
    std::array<std::array<std::int32_t, 256>, 9> m_ColourTables{};
    std::array<std::uint16_t, 64> m_LuminanceDivisors{};
    std::array<std::uint16_t, 64> m_ChrominanceDivisors{};
    std::array<std::uint8_t, 64> m_LuminanceTable{};
    std::array<std::uint8_t, 64> m_ChrominanceTable{};
    std::array<HuffmanTable, 4> m_Huffman{};

    // The divisors as reciprocals and halves, natural order, one set for Y and one for
    // Cb and Cr; kept apart so that quantisation runs over whole rows at a time.
    struct DivisorSet {
        std::array<std::uint32_t, 64> reciprocal{};
        std::array<std::uint32_t, 64> half{};
    };
    std::array<DivisorSet, 2> m_Quantisers{};
    // The divisors for the vector path (jpeg::ComponentTables), natural order.
    struct DivisorSet16 {
        std::array<std::uint16_t, 64> multiplier{};
        std::array<std::uint16_t, 64> scale{};
        std::array<std::uint16_t, 64> half{};
    };
    std::array<DivisorSet16, 2> m_Quantisers16{};
    // The AC codes as the vector path reads them (jpeg::ComponentTables), for Y
    // and for Cb and Cr.
    std::array<std::array<std::uint32_t, 256>, 2> m_AcCodes{};
    std::array<std::array<std::uint8_t, 256>, 2> m_AcLengths{};
    bool m_bAcComplete = false;

    // Per call.
    std::uint16_t m_nWidth = 0;
    std::uint16_t m_nHeight = 0;
    std::array<std::int32_t, 3> m_LastDc{};
};

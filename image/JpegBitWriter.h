#pragma once
// The output side of the JPEG encoder: raw marker bytes, and the entropy-coded bit stream
// with its two rules (T.81 F.1.2.3 byte stuffing after every 0xFF, 1-bit padding of the
// last byte). Never writes past the capacity it was given; a stream that does not fit
// sets the overflow flag and the rest is dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>

class JpegBitWriter {
public:
    JpegBitWriter(std::uint8_t* pOut, std::size_t nCapacity)
        : m_pBegin(pOut), m_pPos(pOut), m_pEnd(pOut + nCapacity)
    {
    }

    // Marker and header bytes, written as they are.
    void WriteByte(std::uint8_t byte)
    {
        if (m_pPos == m_pEnd) {
            m_bOverflow = true;
            return;
        }
        *m_pPos++ = byte;
    }
    void WriteBe16(unsigned value)
    {
        WriteByte(static_cast<std::uint8_t>(value >> 8));
        WriteByte(static_cast<std::uint8_t>(value));
    }

    // Appends nBits (1 ... 32) to the bit stream, most significant first. value holds no
    // bits above them.
    void PutBits(std::uint32_t value, int nBits)
    {
        const std::uint64_t bits = value;
        if (nBits < m_nFree) {
            m_Acc = (m_Acc << nBits) | bits;
            m_nFree -= nBits;
            return;
        }
        // The accumulator fills: emit its 64 bits and keep the bits that did not fit.
        // Older bits stay above them in m_Acc and are shifted out by the next fill.
        const int spill = nBits - m_nFree;
        EmitWord((m_Acc << m_nFree) | (bits >> spill));
        m_Acc = bits;
        m_nFree = 64 - spill;
    }

    // Pads the pending bits with 1 bits to a whole byte and writes them out.
    void PadAndFlush()
    {
        int pending = 64 - m_nFree;
        if (pending % 8 != 0) {
            const int pad = 8 - pending % 8;
            PutBits((1u << pad) - 1, pad);
            pending = 64 - m_nFree;
        }
        for (int shift = pending - 8; shift >= 0; shift -= 8)
            EmitStuffed(static_cast<std::uint8_t>(m_Acc >> shift));
        m_Acc = 0;
        m_nFree = 64;
    }

    [[nodiscard]] bool Overflowed() const { return m_bOverflow; }
    [[nodiscard]] std::size_t Length() const { return static_cast<std::size_t>(m_pPos - m_pBegin); }

private:
    void EmitStuffed(std::uint8_t byte)
    {
        WriteByte(byte);
        if (byte == 0xFF) WriteByte(0x00);
    }

    void EmitWord(std::uint64_t word)
    {
        // ~word has a zero byte exactly when word has a 0xFF byte.
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHighs = 0x8080808080808080u;
        const bool hasFF = ((~word - kOnes) & word & kHighs) != 0;
        // Eight bytes plus a stuffed zero after each always fit in 16.
        if (!hasFF && m_pEnd - m_pPos >= 16) {
            const std::uint64_t bigEndian = __builtin_bswap64(word);
            std::memcpy(m_pPos, &bigEndian, 8);
            m_pPos += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8)
            EmitStuffed(static_cast<std::uint8_t>(word >> shift));
    }

    std::uint8_t* m_pBegin = nullptr;
    std::uint8_t* m_pPos = nullptr;
    std::uint8_t* m_pEnd = nullptr;
    std::uint64_t m_Acc = 0;  // pending bits are the low (64 - m_nFree) bits
    int m_nFree = 64;
    bool m_bOverflow = false;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvela {

// Little-endian field access over byte buffers; widened before shifting.
inline uint16_t ReadLe16(const uint8_t* p)
{
    return uint16_t(uint16_t(p[0]) | (uint16_t(p[1]) << 8));
}

inline uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Bounded writer: every put past the end is refused and remembered, so a builder
// can check once at the end instead of after every field.
class WireWriter {
public:
    WireWriter(uint8_t* buffer, size_t size) : m_pBuffer(buffer), m_nSize(size) {}

    void Le32(uint32_t v)
    {
        if (!Room(4)) return;
        WriteLe32(m_pBuffer + m_nPos, v);
        m_nPos += 4;
    }
    void Bytes(const void* data, size_t n)
    {
        if (!Room(n)) return;
        if (n) std::memcpy(m_pBuffer + m_nPos, data, n);
        m_nPos += n;
    }
    [[nodiscard]] bool Ok() const { return m_bOk; }
    [[nodiscard]] size_t Pos() const { return m_nPos; }

private:
    bool Room(size_t n)
    {
        if (!m_bOk || n > m_nSize - m_nPos) {
            m_bOk = false;
            return false;
        }
        return true;
    }

    uint8_t* m_pBuffer = nullptr;
    size_t m_nSize = 0;
    size_t m_nPos = 0;
    bool m_bOk = true;
};

// Bounded reader over a received record; a read past the end yields zeros and
// marks the reader failed.
class WireReader {
public:
    WireReader(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}

    uint32_t Le32At(size_t offset)
    {
        if (offset > m_nSize || m_nSize - offset < 4) {
            m_bOk = false;
            return 0;
        }
        return ReadLe32(m_pData + offset);
    }
    uint16_t Le16At(size_t offset)
    {
        if (offset > m_nSize || m_nSize - offset < 2) {
            m_bOk = false;
            return 0;
        }
        return ReadLe16(m_pData + offset);
    }
    void BytesAt(size_t offset, void* out, size_t n)
    {
        if (offset > m_nSize || m_nSize - offset < n) {
            m_bOk = false;
            std::memset(out, 0, n);
            return;
        }
        if (n) std::memcpy(out, m_pData + offset, n);
    }
    [[nodiscard]] bool Ok() const { return m_bOk; }

private:
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    bool m_bOk = true;
};

}  // namespace orvela

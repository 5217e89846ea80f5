#pragma once

// The playback server's own encoding of its records, written apart from the viewer's client
// so that a misreading of a field cannot hide on both sides. Offsets count from the start of
// the message (the 64-byte header included); the envelope is the type byte 0 and the u32
// message length in front.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

inline constexpr size_t kRpbSimEnvelope = 5;
inline constexpr size_t kRpbSimHeader = 64;
inline constexpr size_t kRpbSimFrameHeader = 128;
inline constexpr uint8_t kRpbSimLevel = 5;

inline uint16_t RpbGet16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t RpbGet32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A message under construction: header first, fields by offset, the envelope last.
class RpbSimMessage {
public:
    RpbSimMessage(uint8_t cls, uint8_t cmd, size_t size, uint8_t level = kRpbSimLevel)
        : m_Bytes(size, 0)
    {
        m_Bytes[0] = level;
        m_Bytes[1] = cls;
        m_Bytes[2] = cmd;
    }
    void Put8(size_t at, uint8_t v) { Grow(at + 1)[at] = v; }
    void Put16(size_t at, uint16_t v)
    {
        Grow(at + 2);
        m_Bytes[at] = uint8_t(v);
        m_Bytes[at + 1] = uint8_t(v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        Grow(at + 4);
        for (int i = 0; i < 4; ++i) m_Bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    void PutBytes(size_t at, const void* p, size_t n)
    {
        Grow(at + n);
        const uint8_t* src = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) m_Bytes[at + i] = src[i];
    }
    // Envelope and message; the header's length field says the message size. A notice's
    // envelope may announce another length than it carries.
    [[nodiscard]] std::vector<uint8_t> Wire(uint32_t announced = 0) const
    {
        const uint32_t n = uint32_t(m_Bytes.size());
        std::vector<uint8_t> out(kRpbSimEnvelope + n);
        const uint32_t len = announced ? announced : n;
        for (int i = 0; i < 4; ++i) out[1 + size_t(i)] = uint8_t(len >> (8 * i));
        for (size_t i = 0; i < n; ++i) out[kRpbSimEnvelope + i] = m_Bytes[i];
        for (int i = 0; i < 4; ++i) out[kRpbSimEnvelope + 8 + size_t(i)] = uint8_t(n >> (8 * i));
        return out;
    }
    [[nodiscard]] size_t Size() const { return m_Bytes.size(); }

private:
    std::vector<uint8_t>& Grow(size_t n)
    {
        if (m_Bytes.size() < n) m_Bytes.resize(n, 0);
        return m_Bytes;
    }
    std::vector<uint8_t> m_Bytes;
};

// The login text as the server expects to see it: byte i of the m bytes of "user:password"
// plus m - i, in two lowercase hexadecimal digits.
inline std::string RpbSimEncodeLogin(std::string_view text)
{
    std::string out;
    const size_t m = text.size();
    for (size_t i = 0; i < m; ++i) {
        const unsigned v = (unsigned(uint8_t(text[i])) + unsigned(m - i)) & 0xFFu;
        static constexpr char kDigits[] = "0123456789abcdef";
        out += kDigits[v / 16];
        out += kDigits[v % 16];
    }
    return out;
}

// A notice (class 4, command 7): 64 bytes.
inline std::vector<uint8_t> RpbSimNotice(uint32_t announced = 0)
{
    return RpbSimMessage(4, 7, 64).Wire(announced);
}

// A frame: the 128-byte frame header (length at 72), then the framed picture.
inline std::vector<uint8_t> RpbSimFrame(const std::vector<uint8_t>& framed, uint16_t index)
{
    RpbSimMessage m(0, 3, kRpbSimFrameHeader + framed.size());
    m.Put16(64, index);
    m.Put32(72, uint32_t(framed.size()));
    m.PutBytes(kRpbSimFrameHeader, framed.data(), framed.size());
    return m.Wire();
}

}  // namespace sim

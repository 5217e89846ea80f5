#pragma once

// A pipe over bytes in memory for the packet machines: receives come from a script (a
// receive past its end fails, as a closed connection does); sends are recorded and can be
// made to fail a number of times first.

#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/dvr/DvrPacketMachine.h"

namespace orvela::test {

class DvrPacketBytes {
public:
    DvrPacketBytes& Packet(uint32_t code, const std::vector<uint8_t>& data)
    {
        U32(code).U32(uint32_t(data.size()));
        m_Bytes.insert(m_Bytes.end(), data.begin(), data.end());
        return *this;
    }
    DvrPacketBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_Bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    DvrPacketBytes& Raw(const std::vector<uint8_t>& b)
    {
        m_Bytes.insert(m_Bytes.end(), b.begin(), b.end());
        return *this;
    }
    [[nodiscard]] const std::vector<uint8_t>& Get() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

class MemoryPipe final : public DvrPipe {
public:
    explicit MemoryPipe(std::vector<uint8_t> input = {}) : m_Input(std::move(input)) {}

    int SendAll(const uint8_t* data, int n) override
    {
        ++m_nSendCalls;
        if (m_nFailSends > 0) {
            --m_nFailSends;
            return -1;
        }
        m_Sent.insert(m_Sent.end(), data, data + n);
        return n;
    }
    int RecvAll(uint8_t* buffer, int n) override
    {
        if (n < 0 || m_Input.size() - m_nPos < size_t(n)) return -1;
        if (n) std::memcpy(buffer, m_Input.data() + m_nPos, size_t(n));
        m_nPos += size_t(n);
        return n;
    }

    void FailSends(int n) { m_nFailSends = n; }
    [[nodiscard]] int SendCalls() const { return m_nSendCalls; }
    [[nodiscard]] const std::vector<uint8_t>& Sent() const { return m_Sent; }
    [[nodiscard]] size_t Consumed() const { return m_nPos; }

private:
    std::vector<uint8_t> m_Input;
    size_t m_nPos = 0;
    std::vector<uint8_t> m_Sent;
    int m_nFailSends = 0;
    int m_nSendCalls = 0;
};

}  // namespace orvela::test

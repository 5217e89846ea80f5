/*
 * Encrypts buffers with Blowfish under a key schedule held in the context. SetKey must come first,
 * because a new context holds zeroed tables, not the pi values. It builds the schedule by running
 * EncryptBlock on tables that are still changing; afterwards encryption only reads them.
 */
#include "crypto/Blowfish.h"

#include <cstring>

#include "platform/kernel/SecureWipe.h"

namespace orvela {

namespace {

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

BlowfishContext::~BlowfishContext()
{
    // The schedule is derived from the login key; do not leave it in freed memory.
    plat::SecureWipe(m_P.data(), sizeof m_P);
    plat::SecureWipe(m_S.data(), sizeof m_S);
}

uint32_t BlowfishContext::F(uint32_t x) const
{
    // The top byte indexes the first box and the lowest byte the last; the sums wrap modulo 2^32.
    const uint32_t a = m_S[0][x >> 24];
    const uint32_t b = m_S[1][(x >> 16) & 0xFF];
    const uint32_t c = m_S[2][(x >> 8) & 0xFF];
    const uint32_t d = m_S[3][x & 0xFF];
    return ((a + b) ^ c) + d;
}

void BlowfishContext::EncryptBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < kBlowfishRounds; ++i) {
        l ^= m_P[size_t(i)];
        r ^= F(l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // Undo the last swap, then whiten with the two final P entries.
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= m_P[kBlowfishRounds];
    l ^= m_P[kBlowfishRounds + 1];
    left = l;
    right = r;
}

void BlowfishContext::SetKey(const uint8_t* key, size_t length)
{
    // Starting again from the pi tables keeps an earlier key out of the new schedule.
    m_P = kBlowfishInitP;
    m_S = kBlowfishInitS;
    if (key == nullptr || length == 0) return;

    size_t k = 0;
    for (auto& p : m_P) {
        uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            // Key bytes enter high byte first, unlike the data blocks. The index runs on across
            // words: key bytes 1, 2, 3 give 0x01020301, then 0x02030102. The 18 words take 72
            // bytes, so later key bytes have no effect.
            word = (word << 8) | key[k];
            k = (k + 1) % length;
        }
        p ^= word;
    }

    // Each result is the next input and carries on from P into the boxes, so the order of these
    // loops fixes the schedule.
    uint32_t l = 0;
    uint32_t r = 0;
    for (size_t i = 0; i < m_P.size(); i += 2) {
        EncryptBlock(l, r);
        m_P[i] = l;
        m_P[i + 1] = r;
    }
    for (auto& box : m_S) {
        for (size_t i = 0; i < box.size(); i += 2) {
            EncryptBlock(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

size_t BlowfishContext::EncryptBuffer(const uint8_t* in, uint8_t* out, size_t length) const
{
    const size_t padded = PaddedLength(length);
    for (size_t pos = 0; pos < padded; pos += 8) {
        uint8_t* block = out + pos;
        // For 13 bytes, padded is 16: the second block takes 5 bytes and gets 3 zeros. A length of
        // 0 writes nothing.
        const size_t take = length - pos < 8 ? length - pos : 8;
        std::memcpy(block, in + pos, take);
        std::memset(block + take, 0, 8 - take);
        uint32_t l = ReadLe32(block);
        uint32_t r = ReadLe32(block + 4);
        EncryptBlock(l, r);
        WriteLe32(block, l);
        WriteLe32(block + 4, r);
    }
    return padded;
}

}  // namespace orvela

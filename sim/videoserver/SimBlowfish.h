#pragma once

// The simulator's own Blowfish, kept apart from the viewer's so that a fault in either cannot
// hide behind the other. The initial P-array and S-boxes are the fractional hexadecimal digits
// of pi, computed once with Machin's formula rather than typed in.

#include <cstddef>
#include <cstdint>

namespace sim {

class SimBlowfish {
public:
    void SetKey(const uint8_t* pKey, size_t nLen);
    void Encrypt(uint32_t& l, uint32_t& r) const;
    void Decrypt(uint32_t& l, uint32_t& r) const;
    // ECB over whole 8-byte blocks, in place; each block is two little-endian halves, as the
    // login carries them. nLen must be a multiple of 8.
    void EncryptLe(uint8_t* p, size_t nLen) const;
    void DecryptLe(uint8_t* p, size_t nLen) const;

private:
    [[nodiscard]] uint32_t F(uint32_t x) const;
    void Rounds(uint32_t& l, uint32_t& r, bool bBackwards) const;
    void BlocksLe(uint8_t* p, size_t nLen, bool bBackwards) const;

    uint32_t m_P[18] = {};
    uint32_t m_S[4][256] = {};
};

// Words 0-1041 of the fractional part of pi in hexadecimal (18 P words, then 4 x 256 S words).
[[nodiscard]] const uint32_t* SimPiWords();

}  // namespace sim

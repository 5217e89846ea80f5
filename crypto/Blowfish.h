#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/BlowfishTables.h"

namespace orvela {

// Blowfish as the Video Server login uses it: 64-bit blocks whose two halves are
// read little-endian (bytes 0-3 left, 4-7 right), ECB over zero-padded blocks, and
// no decryption. The key schedule is the published one.
class BlowfishContext {
public:
    BlowfishContext() = default;
    ~BlowfishContext();
    BlowfishContext(const BlowfishContext&) = delete;
    BlowfishContext& operator=(const BlowfishContext&) = delete;

    // Loads the pi tables, then mixes in `length` key bytes taken cyclically.
    // A key of length 0 leaves the pi tables in place.
    void SetKey(const uint8_t* key, size_t length);

    void EncryptBlock(uint32_t& left, uint32_t& right) const;

    // Encrypts `length` bytes from `in` to `out`, block by block. The last block is
    // filled with zero bytes, so `out` must hold length rounded up to 8.
    // Returns the number of bytes written.
    size_t EncryptBuffer(const uint8_t* in, uint8_t* out, size_t length) const;

    static constexpr size_t PaddedLength(size_t length) { return (length + 7) / 8 * 8; }

private:
    uint32_t F(uint32_t x) const;

    std::array<uint32_t, kBlowfishRounds + 2> m_P{};
    std::array<std::array<uint32_t, 256>, 4> m_S{};
};

}  // namespace orvela

#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/dvr/DvrWire.h"

namespace orvela {

// Encrypts each of the 64 input bytes m as m^e mod n by left-to-right square-and-multiply
// in double precision, as the DVRs compute it (a peer decrypts what this gives, so the
// arithmetic is kept exactly: fmod on doubles, n taken as a signed 32-bit value, the result
// converted to a signed 32-bit integer). Writes 64 little-endian 32-bit words to out.
// An exponent of 0 gives 1 for every byte.
void EncryptDvrPassword(uint32_t modulus, uint32_t exponent, const uint8_t* input,
                        uint8_t (&out)[kDvrPasswordPacketSize]);

// The 64-byte login block: the user name in bytes 0..31 and the password in bytes 32..63,
// each cut at 32 bytes (a 32-byte text has no terminator), the rest zero.
void MakeDvrLoginBlock(const char* user, const char* password, uint8_t (&out)[kDvrLoginBlockSize]);

}  // namespace orvela

/*
 * Computes a checksum byte in one pass that keeps both an 8-bit sum and an XOR of the covered
 * bytes; the selector then picks and finishes one of them, and only variant 11 walks the bytes
 * again.
 */
#include "ptz/PtzChecksum.h"

#include <algorithm>

namespace orvela {

uint8_t PtzChecksum::Compute(std::span<const uint8_t> bytes, int first, int last) const
{
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    const int from = std::max(first, 1);
    const int to = std::min(last, size);
    uint8_t sum = 0;
    uint8_t x = 0;
    for (int i = from; i <= to; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[static_cast<size_t>(i - 1)]);
        x = static_cast<uint8_t>(x ^ bytes[static_cast<size_t>(i - 1)]);
    }

    switch (m_nSelector) {
    case 1:
    case 2:
    case 10: return static_cast<uint8_t>(0xFF - sum);
    // The two's complement, so that sum and checksum add up to 0 modulo 256: a sum of 0x30 gives
    // 0xD0, and a sum of 0 wraps back to 0.
    case 3: return static_cast<uint8_t>(0x100 - sum);
    case 4: return x;
    case 5:
    case 6: return sum;
    case 7: return static_cast<uint8_t>(sum & 0x7F);
    case 8: return static_cast<uint8_t>(~x);
    case 9: return static_cast<uint8_t>(0x20 - sum);
    case 11: {
        // Bit k is set when an even number of the covered bytes have bit k set.
        uint8_t parity = 0;
        for (int k = 0; k < 8; ++k) {
            int ones = 0;
            for (int i = from; i <= to; ++i) ones += (bytes[static_cast<size_t>(i - 1)] >> k) & 1;
            if (ones % 2 == 0) parity = static_cast<uint8_t>(parity | (1u << k));
        }
        return parity;
    }
    case 12: return static_cast<uint8_t>(sum ^ 0xA5);
    default: return 0;
    }
}

}  // namespace orvela

/*
 * Derives one protocol byte from the address, preset and speed bytes by a numbered formula. The
 * arithmetic is done in int and only the low byte is returned, so a result past 255 wraps.
 */
#include "ptz/PtzDerivedCode.h"

namespace orvela {

uint8_t PtzDerivedCode(int n, const PtzCodeInputs& in)
{
    const int a = in.nAddr;
    const int b = in.nPreset;
    const int ps = in.nPanSpeed;
    const int ts = in.nTiltSpeed;
    int v = 0xFF;
    switch (n) {
    case 1: v = 0x30 + a / 100; break;
    case 2: v = 0x30 + (a / 10) % 10; break;
    case 3: v = 0x30 + a % 10; break;
    case 4: v = 0xF0 + a % 10; break;
    // Hundreds go into the high nibble and tens into the low one: address 123 gives 0x12.
    case 5: v = ((a % 100) / 10) | ((a / 100) << 4); break;
    case 6: v = 0x30 + b / 10; break;
    case 7: v = 0x30 + b % 10; break;
    case 8: v = 0x30 + a / 10; break;
    // Codes 9 and 10 spell preset + 100 as two hex digits: preset 5 gives 105, or 0x69, hence '6'
    // and '9'.
    case 9: v = PtzHexDigit((b + 100) / 16); break;
    case 10: v = PtzHexDigit((b + 100) % 16); break;
    case 11: v = 0x40 + b / 4; break;
    case 12: v = b / 4; break;
    case 13: v = b % 4; break;
    case 14: v = PtzHexDigit(b / 16); break;
    case 15: v = PtzHexDigit(b % 16); break;
    case 16:
    case 18: v = 0x80 + ps; break;
    case 17: v = 0x80 - ts; break;
    case 19: v = 0x80 + ts; break;
    case 20: v = 0x40 + b; break;
    case 21: v = (a % 32) * 8; break;
    case 22: v = a / 16; break;
    case 23:
    case 25: v = 0x40 + ps; break;
    case 24:
    case 26: v = 0x40 + ts; break;
    default: break;
    }
    return static_cast<uint8_t>(v & 0xFF);
}

}  // namespace orvela

#include "protocol/dvr/DvrPassword.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "protocol/WireBytes.h"

namespace orvela {

namespace {

// The conversion of the DVRs: truncation toward zero into a signed 32-bit value. A value
// it cannot hold (only NaN, from a modulus of 0: fmod keeps |u| below |n|) gives the
// processor's "integer indefinite", INT32_MIN, instead of undefined behaviour.
int32_t ToInt32(double u)
{
    const double t = std::trunc(u);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
    return int32_t(t);
}

}  // namespace

void EncryptDvrPassword(uint32_t modulus, uint32_t exponent, const uint8_t* input,
                        uint8_t (&out)[kDvrPasswordPacketSize])
{
    const double n = double(int32_t(modulus));
    int top = 31;
    while (top >= 0 && ((exponent >> top) & 1u) == 0) --top;
    for (size_t i = 0; i < kDvrLoginBlockSize; ++i) {
        const double m = double(input[i]);
        double u = 1.0;
        for (int bit = top; bit >= 0; --bit) {
            u = std::fmod(u * u, n);
            if ((exponent >> bit) & 1u) u = std::fmod(m * u, n);
        }
        WriteLe32(out + 4 * i, uint32_t(ToInt32(u)));
    }
}

void MakeDvrLoginBlock(const char* user, const char* password, uint8_t (&out)[kDvrLoginBlockSize])
{
    std::memset(out, 0, sizeof out);
    const char* texts[2] = {user, password};
    for (size_t k = 0; k < 2; ++k) {
        if (texts[k] == nullptr) continue;
        for (size_t i = 0; i < 32 && texts[k][i] != 0; ++i) out[32 * k + i] = uint8_t(texts[k][i]);
    }
}

}  // namespace orvela

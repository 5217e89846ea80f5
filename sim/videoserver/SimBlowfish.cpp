#include "sim/videoserver/SimBlowfish.h"

#include "sim/videoserver/VsSimWire.h"

#include <mutex>
#include <vector>

namespace sim {
namespace {

constexpr size_t kPiWords = 18 + 4 * 256;
constexpr size_t kGuardWords = 4;
constexpr size_t kWords = 1 + kPiWords + kGuardWords; // word 0 is the integer part

using Fixed = std::vector<uint32_t>;

// a /= d; returns whether anything nonzero is left.
bool DivideSmall(Fixed& a, uint32_t d)
{
    uint64_t rem = 0;
    bool bNonZero = false;
    for (uint32_t& w : a) {
        const uint64_t cur = (rem << 32) | w;
        w = uint32_t(cur / d);
        rem = cur % d;
        bNonZero = bNonZero || w != 0;
    }
    return bNonZero;
}

void AddTo(Fixed& a, const Fixed& b, bool bSubtract)
{
    uint64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        if (bSubtract) {
            const uint64_t sub = uint64_t(b[i]) + carry;
            carry = uint64_t(a[i]) < sub ? 1 : 0;
            a[i] = uint32_t(uint64_t(a[i]) + (carry << 32) - sub);
        } else {
            const uint64_t sum = uint64_t(a[i]) + b[i] + carry;
            a[i] = uint32_t(sum);
            carry = sum >> 32;
        }
    }
}

void MultiplySmall(Fixed& a, uint32_t m)
{
    uint64_t carry = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const uint64_t v = uint64_t(a[i]) * m + carry;
        a[i] = uint32_t(v);
        carry = v >> 32;
    }
}

// arctan(1/k) = sum (-1)^n / ((2n+1) k^(2n+1)).
Fixed ArcTanInverse(uint32_t k)
{
    Fixed sum(kWords, 0), power(kWords, 0), term(kWords, 0);
    power[0] = 1;
    bool bLeft = DivideSmall(power, k);
    for (uint32_t n = 0; bLeft; ++n) {
        term = power;
        (void)DivideSmall(term, 2 * n + 1);
        AddTo(sum, term, n % 2 == 1);
        bLeft = DivideSmall(power, k * k);
    }
    return sum;
}

std::vector<uint32_t> ComputePi()
{
    // pi = 16 arctan(1/5) - 4 arctan(1/239)
    Fixed pi = ArcTanInverse(5);
    MultiplySmall(pi, 16);
    Fixed b = ArcTanInverse(239);
    MultiplySmall(b, 4);
    AddTo(pi, b, true);
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + kPiWords);
}

} // namespace

const uint32_t* SimPiWords()
{
    static std::once_flag once;
    static std::vector<uint32_t> words;
    std::call_once(once, [] { words = ComputePi(); });
    return words.data();
}

uint32_t SimBlowfish::F(uint32_t x) const
{
    return ((m_S[0][x >> 24] + m_S[1][(x >> 16) & 0xFF]) ^ m_S[2][(x >> 8) & 0xFF]) +
           m_S[3][x & 0xFF];
}

void SimBlowfish::Encrypt(uint32_t& l, uint32_t& r) const
{
    for (int i = 0; i < 16; ++i) {
        l ^= m_P[i];
        r ^= F(l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r ^ m_P[17];
    r = t ^ m_P[16];
}

void SimBlowfish::Decrypt(uint32_t& l, uint32_t& r) const
{
    for (int i = 17; i > 1; --i) {
        l ^= m_P[i];
        r ^= F(l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r ^ m_P[0];
    r = t ^ m_P[1];
}

void SimBlowfish::SetKey(const uint8_t* pKey, size_t nLen)
{
    const uint32_t* pi = SimPiWords();
    for (int i = 0; i < 18; ++i)
        m_P[i] = pi[i];
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 256; ++i)
            m_S[s][i] = pi[18 + 256 * s + i];
    if (nLen > 0) {
        size_t k = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                w = (w << 8) | pKey[k];
                k = (k + 1) % nLen;
            }
            m_P[i] ^= w;
        }
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encrypt(l, r);
        m_P[i] = l;
        m_P[i + 1] = r;
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 256; i += 2) {
            Encrypt(l, r);
            m_S[s][i] = l;
            m_S[s][i + 1] = r;
        }
    }
}

void SimBlowfish::EncryptLe(uint8_t* p, size_t nLen) const
{
    for (size_t off = 0; off + 8 <= nLen; off += 8) {
        uint32_t l = VsGetLe32(p + off), r = VsGetLe32(p + off + 4);
        Encrypt(l, r);
        VsPutLe32(p + off, l);
        VsPutLe32(p + off + 4, r);
    }
}

void SimBlowfish::DecryptLe(uint8_t* p, size_t nLen) const
{
    for (size_t off = 0; off + 8 <= nLen; off += 8) {
        uint32_t l = VsGetLe32(p + off), r = VsGetLe32(p + off + 4);
        Decrypt(l, r);
        VsPutLe32(p + off, l);
        VsPutLe32(p + off + 4, r);
    }
}

} // namespace sim

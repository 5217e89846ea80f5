/*
 * Computes Blowfish's starting tables from pi and runs the cipher on them. The first SimPiWords()
 * call works out 1042 words of pi's fraction in fixed point, and later calls share that result.
 * SetKey() copies them, mixes in the key and replaces each entry with cipher output. It must run
 * before encrypting or decrypting, as a new object's tables are all zero. Both directions, for one
 * block or a buffer, end in Rounds().
 */
#include "sim/videoserver/SimBlowfish.h"

#include "sim/videoserver/VsSimWire.h"

#include <mutex>
#include <vector>

namespace sim {
namespace {

constexpr size_t kPiWords = 18 + 4 * 256;
// Every division drops a remainder, and these errors gather at the low end; the spare words keep
// them out of the words handed out.
constexpr size_t kGuardWords = 4;
constexpr size_t kWords = 1 + kPiWords + kGuardWords;  // word 0 is the integer part

using Fixed = std::vector<uint32_t>;
using Wide = std::vector<uint64_t>;  // 32-bit words whose carries are not yet propagated

// Adds weight * arctan(1/k) = weight * sum (-1)^n / ((2n+1) k^(2n+1)) into pos and neg.
// Every term goes into the wide words without carrying, which keeps each term to one pass
// from the top; the carries are settled once at the end.
void AddArcTanInverse(uint32_t k, uint32_t weight, bool bNegative, Wide& pos, Wide& neg)
{
    Fixed power(kWords, 0);
    power[0] = 1;
    uint64_t rem = 0;
    for (uint32_t& w : power) {
        const uint64_t cur = (rem << 32) | w;
        w = uint32_t(cur / k);
        rem = cur % k;
    }
    const uint64_t kk = uint64_t(k) * k;
    size_t first = 0;
    for (uint64_t n = 0;; ++n) {
        while (first < kWords && power[first] == 0) ++first;
        if (first == kWords) break;
        // The words are unsigned, so positive and negative terms are summed apart. Term 0 of the
        // 1/5 series goes to pos, that of the 1/239 series to neg.
        Wide& acc = ((n % 2 == 1) != bNegative) ? neg : pos;
        const uint64_t d = 2 * n + 1;
        uint64_t remTerm = 0, remPower = 0;
        for (size_t i = first; i < kWords; ++i) {
            const uint64_t w = power[i];
            const uint64_t t = (remTerm << 32) | w;
            // The quotient is below 2^32 and the weight at most 16, so a word has room for 2^28
            // terms; the 1/5 series needs only some thousands.
            acc[i] += (t / d) * weight;
            remTerm = t % d;
            const uint64_t p = (remPower << 32) | w;
            power[i] = uint32_t(p / kk);
            remPower = p % kk;
        }
    }
}

Fixed Settle(const Wide& w)
{
    Fixed out(w.size(), 0);
    uint64_t carry = 0;
    // Starts at the least significant word: 0x100000002 leaves 2 there and passes 1 to the word
    // before.
    for (size_t i = w.size(); i-- > 0;) {
        const uint64_t v = w[i] + carry;
        out[i] = uint32_t(v);
        carry = v >> 32;
    }
    return out;
}

std::vector<uint32_t> ComputePi()
{
    // Machin: pi = 16 arctan(1/5) - 4 arctan(1/239)
    Wide pos(kWords, 0), neg(kWords, 0);
    AddArcTanInverse(5, 16, false, pos, neg);
    AddArcTanInverse(239, 4, true, pos, neg);
    Fixed pi = Settle(pos);
    const Fixed sub = Settle(neg);
    uint64_t borrow = 0;
    for (size_t i = pi.size(); i-- > 0;) {
        const uint64_t s = uint64_t(sub[i]) + borrow;
        borrow = uint64_t(pi[i]) < s ? 1 : 0;
        pi[i] = uint32_t(uint64_t(pi[i]) + (borrow << 32) - s);
    }
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + kPiWords);
}

}  // namespace

const uint32_t* SimPiWords()
{
    static std::once_flag once;
    static std::vector<uint32_t> words;
    // Threads that arrive during the first computation wait for it; the vector never changes
    // afterwards, so the pointer stays good.
    std::call_once(once, [] { words = ComputePi(); });
    return words.data();
}

uint32_t SimBlowfish::F(uint32_t x) const
{
    return ((m_S[0][x >> 24] + m_S[1][(x >> 16) & 0xFF]) ^ m_S[2][(x >> 8) & 0xFF]) +
           m_S[3][x & 0xFF];
}

// Decryption is encryption with the P-array taken backwards.
void SimBlowfish::Rounds(uint32_t& l, uint32_t& r, bool bBackwards) const
{
    auto p = [&](int i) { return m_P[bBackwards ? 17 - i : i]; };
    for (int i = 0; i < 16; ++i) {
        l ^= p(i);
        r ^= F(l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // The loop swaps once too often, so the halves are crossed back as the last two subkeys go in.
    const uint32_t t = l;
    l = r ^ p(17);
    r = t ^ p(16);
}

void SimBlowfish::Encrypt(uint32_t& l, uint32_t& r) const { Rounds(l, r, false); }

void SimBlowfish::Decrypt(uint32_t& l, uint32_t& r) const { Rounds(l, r, true); }

void SimBlowfish::SetKey(const uint8_t* pKey, size_t nLen)
{
    const uint32_t* pi = SimPiWords();
    for (int i = 0; i < 18; ++i) m_P[i] = pi[i];
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 256; ++i) m_S[s][i] = pi[18 + 256 * s + i];
    if (nLen > 0) {
        size_t k = 0;
        // The key repeats over 72 bytes: a 3-byte key gives bytes 0 1 2 0, then 1 2 0 1. Bytes
        // past the 72nd have no effect.
        for (int i = 0; i < 18; ++i) {
            uint32_t w = 0;
            for (int b = 0; b < 4; ++b) {
                w = (w << 8) | pKey[k];
                k = (k + 1) % nLen;
            }
            m_P[i] ^= w;
        }
    }
    // l and r run on from pair to pair and from m_P into m_S, and each encryption uses the entries
    // already replaced, so the order of these loops shapes the result.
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

void SimBlowfish::BlocksLe(uint8_t* p, size_t nLen, bool bBackwards) const
{
    for (size_t off = 0; off + 8 <= nLen; off += 8) {
        uint32_t l = VsGetLe32(p + off), r = VsGetLe32(p + off + 4);
        Rounds(l, r, bBackwards);
        VsPutLe32(p + off, l);
        VsPutLe32(p + off + 4, r);
    }
}

void SimBlowfish::EncryptLe(uint8_t* p, size_t nLen) const { BlocksLe(p, nLen, false); }

void SimBlowfish::DecryptLe(uint8_t* p, size_t nLen) const { BlocksLe(p, nLen, true); }

}  // namespace sim

/*
 * Builds a small RSA key from two random primes, deriving the private exponent with the extended
 * Euclidean algorithm, and supplies the modular power such a key is used with.
 */
#include "sim/dvr/DvrSimRsa.h"

namespace sim {
namespace {

bool IsPrime(uint32_t v)
{
    if (v < 2) return false;
    for (uint32_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return true;
}

uint32_t RandomPrime(std::mt19937& rng, uint32_t lo, uint32_t hi)
{
    std::uniform_int_distribution<uint32_t> pick(lo, hi);
    for (;;) {
        const uint32_t v = pick(rng) | 1u;
        if (IsPrime(v)) return v;
    }
}

// The inverse of e modulo m, or 0 when there is none.
uint32_t Inverse(uint32_t e, uint32_t m)
{
    // Each pass keeps r equal to t * e modulo m. For e = 3 and m = 10 it ends with r = 1 and t =
    // -3, which is lifted to 7.
    int64_t t = 0, nt = 1, r = m, nr = e;
    while (nr != 0) {
        const int64_t q = r / nr;
        const int64_t a = t - q * nt;
        t = nt;
        nt = a;
        const int64_t b = r - q * nr;
        r = nr;
        nr = b;
    }
    if (r != 1) return 0;
    if (t < 0) t += m;
    return uint32_t(t);
}

}  // namespace

uint32_t DvrSimPowMod(uint32_t m, uint32_t e, uint32_t n)
{
    if (n == 0) return 0;
    uint64_t result = 1 % n;
    uint64_t base = m % n;
    while (e) {
        if (e & 1u) result = result * base % n;
        base = base * base % n;
        e >>= 1;
    }
    return uint32_t(result);
}

DvrSimKey DvrSimMakeKey(std::mt19937& rng)
{
    for (;;) {
        const uint32_t p = RandomPrime(rng, 3001, 9000);
        const uint32_t q = RandomPrime(rng, 3001, 9000);
        // The product below is the totient only for distinct primes.
        if (p == q) continue;
        const uint32_t phi = (p - 1) * (q - 1);
        // An exponent that shares a factor with phi has no inverse, so the next one is tried, and
        // new primes are drawn when none fits.
        for (uint32_t e : {65537u, 257u, 17u, 5u, 3u}) {
            const uint32_t d = Inverse(e % phi, phi);
            if (d != 0) return DvrSimKey{p * q, e, d};
        }
    }
}

}  // namespace sim

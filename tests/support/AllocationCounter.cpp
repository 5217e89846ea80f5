/*
 * Replaces the global operator new and delete to count allocations in an atomic; array new
 * forwards to the plain form and so counts once.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_nAllocations{0};
}  // namespace

long AllocationCount() { return g_nAllocations.load(); }

void* operator new(std::size_t size)
{
    ++g_nAllocations;
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::abort();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

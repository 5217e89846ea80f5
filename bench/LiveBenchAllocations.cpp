// Counts heap allocations made on threads that asked for it, by standing in for the C
// library's allocator (operator new and the video library both end up here). Kept in its own
// file so nothing is inlined into the callers. Forwards to the C library's own entry points.
#include "bench/LiveBenchAllocations.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Constant-initialised: reading it never allocates, even on a thread's first call.
thread_local bool t_bCounted = false;
std::atomic<long> g_nCounted{0};

}  // namespace

// Out of line so that a debugger can stop on it to show where a counted allocation comes from.
[[gnu::noinline]] void CountedAllocation() { g_nCounted.fetch_add(1, std::memory_order_relaxed); }

namespace {

inline void Note()
{
    if (t_bCounted) CountedAllocation();
}

}  // namespace

void CountAllocationsOnThisThread() { t_bCounted = true; }

long CountedAllocations() { return g_nCounted.load(std::memory_order_relaxed); }

extern "C" {

void* malloc(size_t size)
{
    Note();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    Note();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    Note();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    Note();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    Note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) { __libc_free(p); }

}  // extern "C"

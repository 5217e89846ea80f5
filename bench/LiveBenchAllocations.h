#pragma once

// From now on, heap allocations made on the calling thread are counted.
void CountAllocationsOnThisThread();
// Allocations counted so far on every thread that asked.
[[nodiscard]] long CountedAllocations();
// Called for every counted allocation (a place for a debugger breakpoint).
void CountedAllocation();

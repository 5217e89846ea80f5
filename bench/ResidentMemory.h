#pragma once
// The resident memory of this process, for the benchmarks that report it.
#include <cstdio>

// VmRSS in KiB, -1 when it cannot be read.
inline long ResidentKib()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace orvela {

// Failure-point trace texts; silent unless ORVELA_TRACE is set. Never given a
// password or a key.
inline void VsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void VsTrace(const char* format, ...)
{
    static const bool enabled = std::getenv("ORVELA_TRACE") != nullptr;
    if (!enabled)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace orvela

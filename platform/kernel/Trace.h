#pragma once

namespace plat {

// Debug trace texts, printf-style, written as given (they carry their own line ends).
// Silent unless ORVELA_TRACE is set: "1" or "stderr" writes to standard error, any other
// value names a file to append to. Never give it a password or a key.
void Trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces the ORVELA_TRACE value read at the first trace (nullptr or "" silences it).
void SetTraceTarget(const char* setting);

}  // namespace plat

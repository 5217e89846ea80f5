#pragma once

#include <cstddef>

namespace plat {

// Zeroes n bytes at p in a way the compiler may not drop as a dead store: for passwords, keys
// and the schedules derived from them, just before their memory goes or is reused.
void SecureWipe(void* p, std::size_t n);

}  // namespace plat

/*
 * Passes the wipe to explicit_bzero; a null pointer or zero length does nothing.
 */
#include "platform/kernel/SecureWipe.h"

#include <cstring>

namespace plat {

void SecureWipe(void* p, std::size_t n)
{
    if (p && n) explicit_bzero(p, n);
}

}  // namespace plat

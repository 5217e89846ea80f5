/*
 * Turns worker error codes into string-table ids and then text: 40347 keeps its own id, while
 * 40350 becomes 40363.
 */
#include "protocol/dvr/DvrErrors.h"

namespace orvela {

int DvrErrorTextId(int code)
{
    if (code == 0) return 0;
    if (code >= kDvrErrMemory && code <= kDvrErrPassword) return code;
    return kDvrTextDisconnect;
}

const char16_t* DvrErrorText(int code, DvrStringLookup lookup)
{
    const int id = DvrErrorTextId(code);
    // Code 0 skips the lookup and so gets the fallback text.
    const char16_t* text = (id != 0 && lookup != nullptr) ? lookup(id) : nullptr;
    return text != nullptr ? text : kDvrUnknownErrorText;
}

}  // namespace orvela

#include "video/XvidLibrary.h"

#include <mutex>

#include <xvid.h>

bool XvidGlobalInit()
{
    static std::once_flag s_once;
    static int s_nResult = -1;
    std::call_once(s_once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        init.cpu_flags = 0; // detect
        init.debug = 0;
        s_nResult = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
    return s_nResult >= 0;
}

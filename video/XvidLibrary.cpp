/*
 * Runs xvid's global initialisation once per process and manages a decoder instance's lifetime,
 * with creation depending on that initialisation having succeeded.
 */
#include "video/XvidLibrary.h"

#include <mutex>

#include <xvid.h>

bool XvidGlobalInit()
{
    static std::once_flag s_once;
    // Keeps the first result for later callers, so a failure is not retried.
    static int s_nResult = -1;
    std::call_once(s_once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        init.cpu_flags = 0;  // detect
        init.debug = 0;
        s_nResult = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
    return s_nResult >= 0;
}

XvidDecoderHandle& XvidDecoderHandle::operator=(XvidDecoderHandle&& other) noexcept
{
    // Self-assignment would otherwise destroy the decoder being kept.
    if (this != &other) {
        Reset();
        m_hDecoder = other.m_hDecoder;
        other.m_hDecoder = nullptr;
    }
    return *this;
}

bool XvidDecoderHandle::Create()
{
    // The old instance goes first, so any failure below leaves the handle empty.
    Reset();
    if (!XvidGlobalInit()) return false;
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    create.width = 0;
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return false;
    m_hDecoder = create.handle;
    return m_hDecoder != nullptr;
}

void XvidDecoderHandle::Reset()
{
    if (m_hDecoder != nullptr) (void)xvid_decore(m_hDecoder, XVID_DEC_DESTROY, nullptr, nullptr);
    // Nulling the handle prevents a second destroy when the destructor calls Reset again.
    m_hDecoder = nullptr;
}

#pragma once

// Simulates a full disk for this process: while one of these lives, no regular file grows
// beyond the given size, and a write past it fails with EFBIG instead of raising SIGXFSZ.
#include <csignal>

#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t nBytes)
    {
        m_bActive = getrlimit(RLIMIT_FSIZE, &m_Saved) == 0;
        if (!m_bActive) return;
        m_PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_Saved;
        small.rlim_cur = nBytes;
        m_bActive = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_bActive) (void)setrlimit(RLIMIT_FSIZE, &m_Saved);
        std::signal(SIGXFSZ, m_PreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    [[nodiscard]] bool Active() const { return m_bActive; }

private:
    rlimit m_Saved{};
    void (*m_PreviousHandler)(int) = SIG_DFL;
    bool m_bActive = false;
};

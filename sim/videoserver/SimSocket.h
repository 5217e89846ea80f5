#pragma once

// Socket and thread owners for the simulator. Every wait is cut into short polls that watch a
// stop flag, so no peer can hold a simulator thread once it is told to stop.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <pthread.h>

namespace sim {

class VsFd {
public:
    VsFd() = default;
    explicit VsFd(int fd) : m_nFd(fd) {}
    ~VsFd() { Reset(); }
    VsFd(VsFd&& o) noexcept : m_nFd(o.m_nFd) { o.m_nFd = -1; }
    VsFd& operator=(VsFd&& o) noexcept;
    VsFd(const VsFd&) = delete;
    VsFd& operator=(const VsFd&) = delete;

    [[nodiscard]] int Get() const { return m_nFd; }
    [[nodiscard]] bool Valid() const { return m_nFd >= 0; }
    void Reset();
    // Wakes whoever is blocked on the socket; the descriptor stays owned.
    void Shutdown() const;

private:
    int m_nFd = -1;
};

// A listening socket on 127.0.0.1; *pPort receives the bound port.
[[nodiscard]] VsFd VsListen(uint16_t nPort, int* pPort);
// 1 readable (or closed), 0 nothing within the time, -1 error.
[[nodiscard]] int VsWaitReadable(int fd, int nTimeoutMs);
// Whole-buffer send: true when all was sent; false on error, peer gone or stop.
[[nodiscard]] bool VsSendAll(int fd, const uint8_t* p, size_t n, const std::atomic<bool>& stop);
// Whole-buffer receive: n, 0 when the peer closed before the first byte, -1 on error, a close
// inside the buffer or stop.
[[nodiscard]] int VsRecvAll(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stop);

// A thread that reports a failed start as false and joins in its destructor.
class VsThread {
public:
    VsThread() = default;
    ~VsThread() { Join(); }
    VsThread(const VsThread&) = delete;
    VsThread& operator=(const VsThread&) = delete;

    [[nodiscard]] bool Start(std::function<void()> fn);
    void Join();
    [[nodiscard]] bool Finished() const { return m_bFinished.load(); }

private:
    static void* Entry(void* arg);

    pthread_t m_Thread{};
    bool m_bStarted = false;
    std::function<void()> m_Fn;
    std::atomic<bool> m_bFinished{false};
};

}  // namespace sim

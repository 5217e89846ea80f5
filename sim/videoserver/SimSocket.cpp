/*
 * Opens loopback listeners, moves whole buffers over sockets and runs joinable threads. The send
 * and receive loops wait in slices of kSliceMs and check the stop flag before each one, so a
 * silent peer delays a stop by about 50 ms at most. They have no time limit of their own: without
 * a stop, an idle connection keeps them waiting.
 */
#include "sim/videoserver/SimSocket.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int kSliceMs = 50;

// 1 ready, 0 not yet, -1 error.
int WaitFor(int fd, short events, int nTimeoutMs)
{
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, nTimeoutMs);
    // A signal counts as "not yet", so callers simply go round again. An error or hang-up on the
    // socket makes poll return above 0, and the send or recv that follows reports it.
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
}

}  // namespace

VsFd& VsFd::operator=(VsFd&& o) noexcept
{
    // Without this test a self-assignment would close the descriptor it is meant to keep.
    if (this != &o) {
        Reset();
        m_nFd = o.m_nFd;
        o.m_nFd = -1;
    }
    return *this;
}

void VsFd::Reset()
{
    if (m_nFd >= 0) close(m_nFd);
    m_nFd = -1;
}

void VsFd::Shutdown() const
{
    if (m_nFd >= 0) shutdown(m_nFd, SHUT_RDWR);
}

VsFd VsListen(uint16_t nPort, int* pPort)
{
    VsFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return fd;
    const int one = 1;
    (void)setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(nPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd.Get(), 16) != 0)
        return VsFd();
    // With port 0 the system picks the port, so the real number has to be read back after bind.
    socklen_t len = sizeof a;
    if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return VsFd();
    *pPort = ntohs(a.sin_port);
    return fd;
}

int VsWaitReadable(int fd, int nTimeoutMs) { return WaitFor(fd, POLLIN, nTimeoutMs); }

bool VsSendAll(int fd, const uint8_t* p, size_t n, const std::atomic<bool>& stop)
{
    while (n > 0) {
        if (stop.load()) return false;
        const int w = WaitFor(fd, POLLOUT, kSliceMs);
        if (w < 0) return false;
        if (w == 0) continue;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps
        // a large buffer from blocking here, out of reach of the stop flag.
        const ssize_t s = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        if (s == 0) return false;
        p += s;
        n -= size_t(s);
    }
    return true;
}

int VsRecvAll(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stop)
{
    size_t got = 0;
    while (got < n) {
        if (stop.load()) return -1;
        const int w = WaitFor(fd, POLLIN, kSliceMs);
        if (w < 0) return -1;
        if (w == 0) continue;
        const ssize_t r = recv(fd, p + got, n - got, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return -1;
        }
        if (r == 0) return got == 0 ? 0 : -1;
        got += size_t(r);
    }
    return int(n);
}

bool VsThread::Start(std::function<void()> fn)
{
    if (m_bStarted) return false;
    // Set before the thread exists, because Entry() reads it at once. A finished thread still
    // counts as started until Join(), so a restart needs Join() first.
    m_Fn = std::move(fn);
    m_bFinished = false;
    if (pthread_create(&m_Thread, nullptr, &VsThread::Entry, this) != 0) {
        m_Fn = nullptr;
        return false;
    }
    m_bStarted = true;
    return true;
}

void VsThread::Join()
{
    if (!m_bStarted) return;
    pthread_join(m_Thread, nullptr);
    m_bStarted = false;
    m_Fn = nullptr;
}

void* VsThread::Entry(void* arg)
{
    auto* self = static_cast<VsThread*>(arg);
    self->m_Fn();
    self->m_bFinished = true;
    return nullptr;
}

}  // namespace sim

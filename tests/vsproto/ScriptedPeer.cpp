/*
 * Builds a connected TCP pair inside one process and moves raw bytes over its server end. The
 * constructor leaves both descriptors set on success, which Ok() tests; Write and Read then loop
 * until the full amount has passed, and the destructor closes whatever is still owned here.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <thread>

namespace orvela::test {

ScriptedPeer::ScriptedPeer()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 lets the kernel pick a port, so getsockname must write it back into addr
    // before the connect below can use it.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_nClient = ::socket(AF_INET, SOCK_STREAM, 0);
        // The listen backlog completes this connect before accept is called, so one thread can do
        // both.
        if (m_nClient >= 0 &&
            ::connect(m_nClient, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 3000) == 1) m_nServer = ::accept(listener, nullptr, nullptr);
        }
    }
    ::close(listener);
    // Survives TakeClient(), which resets m_nClient, so WaitAllRead can still query the queue.
    m_nClientFd = m_nClient;
}

bool ScriptedPeer::WaitAllRead(int timeoutMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int unread = 0;
        if (::ioctl(m_nClientFd, FIONREAD, &unread) != 0) return false;
        if (unread == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ScriptedPeer::~ScriptedPeer()
{
    CloseServer();
    if (m_nClient >= 0) ::close(m_nClient);
}

bool ScriptedPeer::Write(const std::vector<uint8_t>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        pollfd p{m_nServer, POLLOUT, 0};
        if (::poll(&p, 1, 3000) != 1) return false;
        // Without MSG_NOSIGNAL, a closed client end would raise SIGPIPE and kill the test process.
        const ssize_t r = ::send(m_nServer, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool ScriptedPeer::Read(std::vector<uint8_t>& out, size_t n, int timeoutMs)
{
    out.assign(n, 0);
    size_t done = 0;
    while (done < n) {
        pollfd p{m_nServer, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        const ssize_t r = ::recv(m_nServer, out.data() + done, n - done, 0);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

void ScriptedPeer::CloseServer()
{
    if (m_nServer >= 0) ::close(m_nServer);
    // Keeps the destructor's second call from closing a descriptor number that may have been
    // reused.
    m_nServer = -1;
}

}  // namespace orvela::test

/*
 * Turns IPv4 TCP system calls into bool or count results and keeps the errno of a failure in a
 * thread-local slot. A Socket is created, connected, then used through Send and Recv, which
 * SendAll and RecvAll repeat until the whole length has moved. While a deadline is set, Connect,
 * Send and Recv wait in WaitReady, which polls in short slices. The descriptor is an atomic
 * swapped with -1 on close or hand-over, so just one caller gets it.
 */
#include "platform/kernel/Socket.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include <fcntl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

std::mutex g_LibraryLock;
int g_nLibraryUsers = 0;  // guarded by g_LibraryLock
// Per thread, so a failure elsewhere cannot overwrite the reason this thread is about to read.
// Success does not reset it.
thread_local int t_nLastError = 0;

// Call it before anything else can change errno. The constant false lets callers write `call == 0
// || Fail()`.
bool Fail()
{
    t_nLastError = errno;
    return false;
}

// Send and Recv return int, so a longer request is cut to INT_MAX and the caller sees a short
// count.
int ClampCount(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// A wait under a deadline is cut into slices this long, so a stop is seen soon.
constexpr uint32_t kDeadlineSliceMs = 50;

bool SetNonBlocking(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int want = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return want == flags || fcntl(fd, F_SETFL, want) == 0;
}

// The option's length comes from T, so pass exactly the type the option expects: int for switches,
// linger or timeval for the others.
template <typename T>
bool SetOption(int fd, int level, int name, const T& value)
{
    if (fd < 0) {
        t_nLastError = EBADF;
        return false;
    }
    return setsockopt(fd, level, name, &value, sizeof value) == 0 || Fail();
}

}  // namespace

// 0x0202 and 0x0102 pass; 0x0201 has major 1, so it is refused and not counted.
bool SocketStartup(uint16_t version)
{
    // Version 2.x only, major in the low byte as the platform has it.
    if ((version & 0xFF) != 2) return false;
    std::lock_guard lock(g_LibraryLock);
    ++g_nLibraryUsers;
    return true;
}

void SocketCleanup()
{
    std::lock_guard lock(g_LibraryLock);
    // An extra clean-up stops at 0; a negative count would swallow a later start-up.
    if (g_nLibraryUsers > 0) --g_nLibraryUsers;
}

int SocketLibraryUsers()
{
    std::lock_guard lock(g_LibraryLock);
    return g_nLibraryUsers;
}

int LastSocketError() { return t_nLastError; }

bool ParseDottedIPv4(const char* host, uint32_t& address)
{
    in_addr parsed{};
    if (!host || inet_pton(AF_INET, host, &parsed) != 1) return false;
    address = parsed.s_addr;
    return true;
}

uint16_t PortToNetworkOrder(uint16_t port) { return htons(port); }
uint16_t PortFromNetworkOrder(uint16_t port) { return ntohs(port); }

bool ResolveIPv4(const char* host, uint32_t& address)
{
    if (!host || !*host) return false;
    // Tried first so that a dotted address never reaches the resolver.
    if (ParseDottedIPv4(host, address)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) {
        // getaddrinfo reports through its own codes rather than errno, so one fixed error stands
        // for a failed look-up.
        t_nLastError = EHOSTUNREACH;
        return false;
    }
    bool found = false;
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin{};
            std::memcpy(&sin, ai->ai_addr, sizeof sin);
            address = sin.sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(result);
    return found;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        Close();
        // The old descriptor is closed by now; the deadline moves along with the new one and the
        // source keeps neither.
        m_nFd = other.Release();
        m_pDeadline = other.m_pDeadline.exchange(nullptr);
    }
    return *this;
}

bool Socket::Create()
{
    Close();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return Fail();
    m_nFd = fd;
    return true;
}

// Without a deadline it returns at once and the following call does the blocking. With 120 ms
// left, the polls last up to 50, 50 and 20 ms.
bool Socket::WaitReady(int fd, short events) const
{
    const Deadline* deadline = m_pDeadline.load();
    if (!deadline) return true;
    for (;;) {
        const uint32_t left = deadline->RemainingMs();
        if (left == 0) {
            t_nLastError = deadline->IsStopped() ? ECANCELED : ETIMEDOUT;
            return false;
        }
        pollfd p{fd, events, 0};
        const int r =
            poll(&p, 1, static_cast<int>(left < kDeadlineSliceMs ? left : kDeadlineSliceMs));
        // Ready, hung up or failed: the call that follows tells which.
        if (r > 0) return true;
        // An elapsed slice or a signal goes round again, which reads the remaining time and the
        // stop state afresh.
        if (r < 0 && errno != EINTR) return Fail();
    }
}

bool Socket::Connect(uint32_t address, uint16_t port)
{
    const int fd = m_nFd.load();
    if (fd < 0) {
        t_nLastError = EBADF;
        return false;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = address;
    // Under a deadline the connect goes on in the background while the wait watches the bound;
    // the socket is blocking again once it is connected.
    const bool bounded = m_pDeadline.load() != nullptr;
    if (bounded && !SetNonBlocking(fd, true)) return Fail();
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0)
        return !bounded || SetNonBlocking(fd, false) || Fail();
    if (errno != EINTR && errno != EINPROGRESS) return Fail();
    // An interrupted or unfinished connect goes on in the background: wait for its outcome.
    if (bounded) {
        if (!WaitReady(fd, POLLOUT)) return false;
    } else {
        pollfd p{fd, POLLOUT, 0};
        while (poll(&p, 1, -1) < 0) {
            if (errno != EINTR) return Fail();
        }
    }
    // POLLOUT says only that the connect has ended; SO_ERROR says how. That error does not arrive
    // in errno, so it is stored directly.
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return Fail();
    if (error != 0) {
        t_nLastError = error;
        return false;
    }
    return !bounded || SetNonBlocking(fd, false) || Fail();
}

int Socket::Send(const void* data, size_t n)
{
    const int fd = m_nFd.load();
    if (fd < 0 || (!data && n > 0)) {
        t_nLastError = EBADF;
        return -1;
    }
    // Under a deadline a wait happens only in WaitReady; the call itself never blocks.
    const int flags = m_pDeadline.load() ? MSG_DONTWAIT : 0;
    for (;;) {
        // An empty send skips the wait.
        if (n > 0 && !WaitReady(fd, POLLOUT)) return -1;
        const ssize_t r = send(fd, data, static_cast<size_t>(ClampCount(n)), MSG_NOSIGNAL | flags);
        if (r >= 0) return static_cast<int>(r);
        // Readiness can vanish between poll and send, so under a deadline EAGAIN goes back to
        // waiting. Without one it is returned as a failure, as when a SetTimeouts limit runs out.
        if (errno != EINTR && !(flags && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            t_nLastError = errno;
            return -1;
        }
    }
}

int Socket::Recv(void* buffer, size_t n)
{
    const int fd = m_nFd.load();
    if (fd < 0 || (!buffer && n > 0)) {
        t_nLastError = EBADF;
        return -1;
    }
    const int flags = m_pDeadline.load() ? MSG_DONTWAIT : 0;
    for (;;) {
        if (n > 0 && !WaitReady(fd, POLLIN)) return -1;
        const ssize_t r = recv(fd, buffer, static_cast<size_t>(ClampCount(n)), flags);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EINTR && !(flags && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            t_nLastError = errno;
            return -1;
        }
    }
}

int Socket::SendAll(const uint8_t* data, int n)
{
    if (n < 0 || (data == nullptr && n > 0)) return -1;
    int left = n;
    while (left > 0) {
        const int r = Send(data + (n - left), size_t(left));
        // A result of 0 must end the loop too, or it would never finish.
        if (r <= 0) return -1;
        left -= r;
    }
    return n;
}

// With n = 1000 and a first read of 600, the next asks for 400 at buffer + 600. On failure the
// bytes already read stay in the buffer, but their count is lost.
int Socket::RecvAll(uint8_t* buffer, int n)
{
    if (buffer == nullptr || n < 0) return -1;
    int left = n;
    while (left > 0) {
        const int r = Recv(buffer + (n - left), size_t(left));
        if (r <= 0) return -1;
        left -= r;
    }
    return n;
}

// The descriptor stays open and owned until Close.
bool Socket::Shutdown(ShutdownHow how)
{
    const int fd = m_nFd.load();
    if (fd < 0) {
        t_nLastError = EBADF;
        return false;
    }
    const int h = how == ShutdownHow::Receive ? SHUT_RD
                  : how == ShutdownHow::Send  ? SHUT_WR
                                              : SHUT_RDWR;
    return shutdown(fd, h) == 0 || Fail();
}

void Socket::Close()
{
    // The swap makes a second Close find -1, so the same number is not closed twice.
    const int fd = m_nFd.exchange(-1);
    if (fd < 0) return;
    // On this system a close alone does not wake a thread blocked in recv on the socket.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

bool Socket::SetLinger(bool on, uint16_t seconds)
{
    linger l{};
    l.l_onoff = on ? 1 : 0;
    l.l_linger = seconds;
    return SetOption(m_nFd.load(), SOL_SOCKET, SO_LINGER, l);
}

bool Socket::SetNoDelay(bool on)
{
    // The conditional yields an int; a bool would give SetOption the wrong size.
    return SetOption(m_nFd.load(), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

bool Socket::SetReceiveBuffer(int bytes)
{
    return SetOption(m_nFd.load(), SOL_SOCKET, SO_RCVBUF, bytes);
}

// 2500 ms becomes 2 s and 500000 us; 0 means no limit.
bool Socket::SetTimeouts(uint32_t ms)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    const int fd = m_nFd.load();
    return SetOption(fd, SOL_SOCKET, SO_RCVTIMEO, tv) && SetOption(fd, SOL_SOCKET, SO_SNDTIMEO, tv);
}

// The local Socket closes the descriptor on each early return; Release at the end keeps it open
// for the caller.
int OpenListener(uint32_t address, uint16_t port, int backlog, uint16_t& boundPort)
{
    Socket s;
    if (!s.Create()) return -1;
    const int fd = s.Native();
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = address;
    socklen_t len = sizeof sin;
    if (!SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1) ||
        bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 ||
        listen(fd, backlog) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0)
        return -1;
    // Read back from the system, since port 0 lets it choose.
    boundPort = ntohs(sin.sin_port);
    return s.Release();
}

bool ListenSocket::Listen(uint16_t port, bool loopbackOnly)
{
    Close();
    if (!m_Socket.Create()) return false;
    const int fd = m_Socket.Native();
    if (!SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1)) return false;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 || listen(fd, 16) != 0) {
        // Saves errno before Close, whose own calls may change it.
        Fail();
        m_Socket.Close();
        return false;
    }
    socklen_t len = sizeof sin;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
        Fail();
        m_Socket.Close();
        return false;
    }
    m_nPort = ntohs(sin.sin_port);
    return true;
}

bool ListenSocket::Accept(Socket& out, uint32_t timeoutMs)
{
    const int fd = m_Socket.Native();
    if (fd < 0) return false;
    const uint32_t start = GetTickCount();
    for (;;) {
        int wait = -1;
        if (timeoutMs != kInfinite) {
            // Unsigned subtraction survives the tick count wrapping: from 0xFFFFFFF0 to 0x10 is 32
            // ms. A limit of 0 returns without polling.
            const uint32_t spent = GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            wait = static_cast<int>(timeoutMs - spent);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Fail();
        if (r == 0) return false;
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            // Closes whatever `out` held and clears its deadline, so set one after accepting.
            out = Socket(client);
            return true;
        }
        // The peer may have gone between poll and accept; wait on.
        if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return Fail();
    }
}

void ListenSocket::Close()
{
    m_Socket.Close();
    m_nPort = 0;
}

}  // namespace plat

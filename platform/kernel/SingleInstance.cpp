/*
 * Lets the first running copy hold a file lock and lets later copies ask it to come to the front.
 * Create must come first, as it sets the paths and decides which role this copy has: the lock's
 * holder goes on to Listen, another copy to RequestFront. The two exchange a fixed request and
 * answer over a local socket, served by ListenLoop on its own thread. That thread reads the
 * descriptors and the callback without a lock, so Listen sets them before starting it and Close
 * resets them only after joining it.
 */
#include "platform/kernel/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Files.h"

namespace plat {

namespace {

constexpr char kRequest[] = "FRONT\n";
constexpr char kAnswer[] = "OK\n";
// The terminating NUL is not sent: the request is 6 bytes, the answer 3.
constexpr size_t kRequestSize = sizeof kRequest - 1;
constexpr size_t kAnswerSize = sizeof kAnswer - 1;
constexpr int kPeerLimitMs = 500;  // how long the first copy waits for a request's bytes

// Replaces each UTF-16 unit outside letters, digits, '-' and '_', so no separator or dot gets into
// the file name: "My App.1" becomes "My_App_1". Names that differ only in replaced characters
// therefore share one lock.
std::string FileName(std::u16string_view name)
{
    std::string out;
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        out += plain ? static_cast<char>(c) : '_';
    }
    return out.empty() ? "_" : out;
}

// Beside the lock when the path fits a local socket address; otherwise in the runtime
// folder under a name drawn from the full path, so both copies still agree on it.
std::string SocketPathFor(const std::string& preferred)
{
    // Strictly less, to leave room for the terminating NUL.
    if (preferred.size() < sizeof(sockaddr_un{}.sun_path)) return preferred;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : preferred) hash = (hash ^ c) * 1099511628211ull;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime == '/' ? runtime : "/tmp";
    char name[64];
    // The longest result is 8 + 10 + 1 + 16 + 5 = 40 characters, which fits the buffer with its
    // NUL.
    std::snprintf(name, sizeof name, "/orvela-%u-%016llx.sock", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned long long>(hash));
    return folder + name;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr)
{
    // Clearing the address first supplies the terminating NUL, which path.copy does not write.
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    path.copy(addr.sun_path, path.size());
    return true;
}

// Resetting to -1 makes a second call on the same field do nothing.
void CloseFd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Waits until fd is ready for `events` or the deadline (a tick) has passed.
bool WaitFor(int fd, short events, uint32_t start, uint32_t limitMs)
{
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        const uint32_t spent = GetTickCount() - start;
        if (spent >= limitMs) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(limitMs - spent));
        // A hang-up or error also counts as ready; the socket call that follows reports it.
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

// Reads exactly n bytes before the deadline.
bool ReadExact(int fd, char* buf, size_t n, uint32_t start, uint32_t limitMs)
{
    // All pieces share the one start tick, so a peer that sends byte by byte cannot stretch the
    // limit.
    size_t done = 0;
    while (done < n) {
        if (!WaitFor(fd, POLLIN, start, limitMs)) return false;
        // MSG_DONTWAIT keeps the wait inside WaitFor, even if the reported data is gone by now.
        const ssize_t r = recv(fd, buf + done, n - done, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

bool SingleInstance::Create(std::u16string_view name)
{
    Close();
    m_bAlreadyExists = false;
    if (!EnsureStorageRoot()) return false;
    const std::string base = StorageRoot() + "/." + FileName(name);
    m_LockPath = base + ".lock";
    m_SocketPath = SocketPathFor(base + ".sock");

    // O_CLOEXEC keeps a program started from here from inheriting the descriptor, which would hold
    // the lock after this process ends. O_NOFOLLOW refuses a symbolic link in the lock file's
    // place.
    const int fd = open(m_LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int r = 0;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
        m_nLockFd = fd;
        return true;
    }
    // Read errno before close can change it. When the lock is held elsewhere, Create still gives
    // true, but m_nLockFd stays -1, so Listen refuses while RequestFront has its socket path.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    m_bAlreadyExists = held;
    return held;
}

bool SingleInstance::Listen(std::function<void()> onFront)
{
    if (m_nLockFd < 0 || m_nListenFd >= 0 || !onFront) return false;
    sockaddr_un addr{};
    if (!MakeAddress(m_SocketPath, addr)) return false;
    // We hold the lock, so a socket file left there belongs to a copy that has ended.
    unlink(m_SocketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Only the user may connect (the peer's identity is checked as well).
    const mode_t old = umask(077);
    // bind creates the socket file under the narrowed umask. The umask belongs to the whole
    // process, so it is put back straight after.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || listen(fd, 4) != 0 || pipe2(m_WakeFds, O_CLOEXEC) != 0) {
        close(fd);
        unlink(m_SocketPath.c_str());
        return false;
    }
    m_nListenFd = fd;
    m_OnFront = std::move(onFront);
    if (!m_Listener.Start([this] { return ListenLoop(); })) {
        // With m_nListenFd back at -1, Close will not try to join a thread that never started.
        CloseFd(m_nListenFd);
        CloseFd(m_WakeFds[0]);
        CloseFd(m_WakeFds[1]);
        unlink(m_SocketPath.c_str());
        return false;
    }
    return true;
}

uint32_t SingleInstance::ListenLoop()
{
    for (;;) {
        pollfd p[2] = {{m_nListenFd, POLLIN, 0}, {m_WakeFds[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // Tested before the listening socket, so a stop wins over connections still waiting.
        if (p[1].revents != 0) return 0;
        if ((p[0].revents & POLLIN) == 0) continue;
        const int peer = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ucred cred{};
        socklen_t len = sizeof cred;
        char request[kRequestSize];
        // The tests run in order: a peer of another user is dropped before any of its bytes are
        // read. Peers are served one at a time, so a silent one delays the next, or a Close, by
        // about kPeerLimitMs at most.
        if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid() &&
            ReadExact(peer, request, kRequestSize, GetTickCount(), kPeerLimitMs) &&
            std::memcmp(request, kRequest, kRequestSize) == 0) {
            // Called before the answer goes out, so the asking copy gets its answer only after the
            // callback has returned.
            m_OnFront();
            (void)send(peer, kAnswer, kAnswerSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(peer);
    }
}

bool SingleInstance::RequestFront(uint32_t timeoutMs) const
{
    sockaddr_un addr{};
    if (m_SocketPath.empty() || !MakeAddress(m_SocketPath, addr)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // One start tick covers both the connect and the wait for the answer.
    const uint32_t start = GetTickCount();
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!ok && (errno == EINPROGRESS || errno == EAGAIN) &&
        WaitFor(fd, POLLOUT, start, timeoutMs)) {
        int error = 0;
        socklen_t len = sizeof error;
        ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    ok = ok && send(fd, kRequest, kRequestSize, MSG_NOSIGNAL) == static_cast<ssize_t>(kRequestSize);
    char answer[kAnswerSize];
    ok = ok && ReadExact(fd, answer, kAnswerSize, start, timeoutMs) &&
         std::memcmp(answer, kAnswer, kAnswerSize) == 0;
    close(fd);
    return ok;
}

void SingleInstance::Close()
{
    if (m_nListenFd >= 0) {
        const char wake = 1;
        (void)!write(m_WakeFds[1], &wake, 1);
        // The thread must be gone before its descriptors are closed, or it could poll a number
        // that has been reused.
        m_Listener.Join();
        CloseFd(m_nListenFd);
        CloseFd(m_WakeFds[0]);
        CloseFd(m_WakeFds[1]);
        // Done while the lock is still held, so this cannot remove the socket of a copy that takes
        // over next.
        unlink(m_SocketPath.c_str());
        m_OnFront = nullptr;
    }
    // The lock file stays: removing it could let two copies lock two different files.
    CloseFd(m_nLockFd);
}

}  // namespace plat

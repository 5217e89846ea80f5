#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Deadline.h"

namespace plat {

// IPv4 TCP sockets behind the few operations the protocols use.
//
// Threads: one thread owns a Socket and does its Connect, Send, Recv and Close. Any other
// thread may call Shutdown at any time: a Recv or Send blocked in the owner then returns (Recv
// gives 0), which is how a worker with no time-outs is stopped. Close shuts down before it
// closes, so it wakes a blocked owner too; but from another thread it is only safe once the
// owner can no longer start a call (the descriptor number could be reused under it). So:
// shut down, join the owner, then close.
//
// Client sockets have no time-outs, except while a Deadline is set on them (a connect and login
// sequence): then Connect, Send and Recv wait at most until it ends, and give false or -1 with
// ETIMEDOUT (ECANCELED when it was stopped) once it has. Sends never raise SIGPIPE; a closed peer
// gives -1.

// The socket library's start-up (version 2.2) and clean-up, counted like the platform's.
[[nodiscard]] bool SocketStartup(uint16_t version = 0x0202);
void SocketCleanup();
[[nodiscard]] int SocketLibraryUsers();

// errno of the calling thread's last failed socket operation (for trace texts).
[[nodiscard]] int LastSocketError();

// A dotted IPv4 address, or else the first IPv4 address a name look-up gives. The address
// is in network order. 0 when neither works.
[[nodiscard]] bool ResolveIPv4(const char* host, uint32_t& address);

// A dotted IPv4 address alone (no look-up), in network order.
[[nodiscard]] bool ParseDottedIPv4(const char* host, uint32_t& address);
// A port between host and network order.
[[nodiscard]] uint16_t PortToNetworkOrder(uint16_t port);
[[nodiscard]] uint16_t PortFromNetworkOrder(uint16_t port);

enum class ShutdownHow { Receive, Send, Both };

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_nFd(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept
        : m_nFd(other.Release()), m_pDeadline(other.m_pDeadline.exchange(nullptr))
    {
    }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new IPv4 TCP socket; an open one is closed first.
    [[nodiscard]] bool Create();
    // Address in network order, port in host order. Blocks until connected or refused, or until
    // the deadline ends.
    [[nodiscard]] bool Connect(uint32_t address, uint16_t port);

    // One send: the bytes taken (at least 1), or -1. 0 only when n is 0.
    [[nodiscard]] int Send(const void* data, size_t n);
    // One receive: the bytes read, 0 when the peer closed or the socket was shut down, -1.
    [[nodiscard]] int Recv(void* buffer, size_t n);
    // Sends all n bytes, as many sends as it takes: n, or -1 when sending failed or the peer
    // accepted nothing.
    [[nodiscard]] int SendAll(const uint8_t* data, int n);
    // Receives exactly n bytes: n, or -1 when receiving failed, the peer closed, or buffer is null.
    [[nodiscard]] int RecvAll(uint8_t* buffer, int n);

    // Safe from any thread (see above).
    bool Shutdown(ShutdownHow how = ShutdownHow::Both);
    void Close();

    // SO_LINGER: with on and 0 seconds, closing resets the connection at once.
    [[nodiscard]] bool SetLinger(bool on, uint16_t seconds);
    [[nodiscard]] bool SetNoDelay(bool on);
    [[nodiscard]] bool SetReceiveBuffer(int bytes);
    // Receive and send limits, for simulators and tests only; the client's sockets have none.
    [[nodiscard]] bool SetTimeouts(uint32_t ms);

    // Bounds every later Connect, Send and Recv by `deadline` (null: no bound again). For the
    // owning thread, before any other thread uses the socket; the deadline must outlive the
    // setting. Kept when the socket is closed and created again.
    void SetDeadline(const Deadline* deadline) { m_pDeadline.store(deadline); }
    [[nodiscard]] const Deadline* GetDeadline() const { return m_pDeadline.load(); }

    [[nodiscard]] bool IsValid() const { return m_nFd.load() >= 0; }
    [[nodiscard]] int Native() const { return m_nFd.load(); }
    // Gives up ownership of the descriptor.
    [[nodiscard]] int Release() { return m_nFd.exchange(-1); }

private:
    // Waits until fd is ready for `events` or the deadline ends (then false, with the reason).
    [[nodiscard]] bool WaitReady(int fd, short events) const;

    std::atomic<int> m_nFd{-1};
    std::atomic<const Deadline*> m_pDeadline{nullptr};
};

// A listening IPv4 TCP socket on `address` (network order) and `port` (0: a free one) for a
// server library that takes the descriptor over and closes it (the relay's HTTP front). The
// descriptor, with the port it got in `boundPort`; -1 when it cannot be made.
[[nodiscard]] int OpenListener(uint32_t address, uint16_t port, int backlog, uint16_t& boundPort);

// A listening socket for simulators and tests: binds an ephemeral port unless told one.
class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket() { Close(); }
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    [[nodiscard]] bool Listen(uint16_t port = 0, bool loopbackOnly = true);
    [[nodiscard]] uint16_t Port() const { return m_nPort; }
    // Waits up to timeoutMs (kInfinite: no limit) for one connection. 0 on time-out or error.
    [[nodiscard]] bool Accept(Socket& out, uint32_t timeoutMs);
    void Close();

private:
    Socket m_Socket;
    uint16_t m_nPort = 0;
};

}  // namespace plat

#pragma once
// A connected local socket whose peer has sent the given bytes and then ended the stream,
// so a reader sees exactly those bytes followed by the end of the connection.
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Socket.h"

class FedSocket {
public:
    // Bytes beyond what the local buffers take are dropped, so feeding never blocks.
    FedSocket(const uint8_t* data, size_t size)
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        m_Near = plat::Socket(fds[0]);
        m_Far = plat::Socket(fds[1]);
        const int room = 1 << 20;
        (void)setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        (void)setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        size_t sent = 0;
        while (sent < size) {
            const ssize_t r = send(fds[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<size_t>(r);
            } else if (r < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        m_nSent = sent;
        (void)shutdown(fds[1], SHUT_WR);
    }

    [[nodiscard]] bool Ok() const { return m_Near.IsValid(); }
    [[nodiscard]] plat::Socket& Near() { return m_Near; }
    [[nodiscard]] size_t Sent() const { return m_nSent; }

private:
    plat::Socket m_Near;
    plat::Socket m_Far;  // kept open so the reader's own sends do not fail
    size_t m_nSent = 0;
};

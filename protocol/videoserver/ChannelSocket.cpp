/*
 * Keeps one socket descriptor in an atomic, so one thread can shut it down while another is
 * blocked on it.
 */
#include "protocol/videoserver/ChannelSocket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace orvela {

void ChannelSocket::Reset(int fd)
{
    Close();
    m_nFd.store(fd);
}

void ChannelSocket::Shutdown() const
{
    const int fd = m_nFd.load();
    if (fd != kInvalid)
        ::shutdown(fd, SHUT_RDWR);
}

void ChannelSocket::Close()
{
    // The exchange leaves kInvalid behind, so a second Close finds nothing to close.
    const int fd = m_nFd.exchange(kInvalid);
    if (fd != kInvalid)
        ::close(fd);
}

}  // namespace orvela

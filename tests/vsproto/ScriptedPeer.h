#pragma once

// A loopback TCP pair for channel tests: the test writes the server's bytes by hand
// (from the protocol's tables, not through the client's encoders) on one end and
// hands the other end to the code under test.

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/kernel/Socket.h"

namespace orvela::test {

class Bytes {
public:
    Bytes& Str(const std::string& s)
    {
        for (char c : s) m_Data.push_back(uint8_t(c));
        return *this;
    }
    Bytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_Data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t v)
    {
        m_Data.push_back(uint8_t(v));
        m_Data.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& U8(uint8_t v)
    {
        m_Data.push_back(v);
        return *this;
    }
    Bytes& Fill(size_t n, uint8_t v = 0)
    {
        for (size_t i = 0; i < n; ++i) m_Data.push_back(v);
        return *this;
    }
    const std::vector<uint8_t>& Data() const { return m_Data; }

private:
    std::vector<uint8_t> m_Data;
};

// A connected pair of TCP sockets on loopback (port 0).
class ScriptedPeer {
public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    [[nodiscard]] bool Ok() const { return m_nServer >= 0 && m_nClient >= 0; }
    // The client end; ownership passes to the caller.
    int TakeClient()
    {
        const int fd = m_nClient;
        m_nClient = -1;
        return fd;
    }
    // The client end as a socket that stays owned here.
    plat::Socket& Client()
    {
        if (!m_Client.IsValid()) m_Client = plat::Socket(TakeClient());
        return m_Client;
    }
    bool Write(const Bytes& b) { return Write(b.Data()); }
    // True once the client end has taken every byte written so far (none left unread in its
    // receive queue), false when that did not happen within the time. For as long as the
    // code under test keeps the client end open.
    [[nodiscard]] bool WaitAllRead(int timeoutMs = 5000) const;
    bool Write(const std::vector<uint8_t>& data);
    // Reads exactly n bytes from the client within a deadline.
    bool Read(std::vector<uint8_t>& out, size_t n, int timeoutMs = 3000);
    void CloseServer();

private:
    int m_nServer = -1;
    int m_nClient = -1;
    int m_nClientFd = -1;  // the client end, also once it was taken
    plat::Socket m_Client;
};

}  // namespace orvela::test

#pragma once

// A minimal Video Server client written for the tests from the packet tables, so that the
// simulator is checked against the bytes rather than against the viewer's code.

#include "sim/videoserver/SimBlowfish.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at);
void PutLe32(Bytes& b, uint32_t v);

// A request: "wQnZ", total size, code, then the body words.
Bytes Request(uint32_t nCode, const std::vector<uint32_t>& body);

class RawVsClient {
public:
    RawVsClient() = default;
    ~RawVsClient();
    RawVsClient(const RawVsClient&) = delete;
    RawVsClient& operator=(const RawVsClient&) = delete;

    bool Connect(int nPort);
    void Close();
    bool Send(const Bytes& b);
    // Exactly n bytes within the deadline; empty when the peer closed or time ran out.
    Bytes Recv(size_t n, int nTimeoutMs = 3000);
    // A reply as framed by its own size word (8 bytes when the size is 0 or below 8).
    Bytes ReadReply(int nTimeoutMs = 3000);
    // True when the peer closed the connection within the deadline.
    bool WaitClosed(int nTimeoutMs = 3000);

    // The CMD road up to a ticket: INIT_IDENTIFY, version, login kind 0. Returns the login
    // reply's result word (0 when a step failed); the key and ticket are kept.
    uint32_t LoginCmd(int nPort, const std::string& szUser, const std::string& szPassword);
    // A login of the given kind with the given ticket and key.
    Bytes Login(uint32_t nKind, uint32_t nTicket, const std::string& szUser,
                const std::string& szPassword);
    // Opens a STA (kind 3) or DATA (kind 1) connection with the kept key and the ticket.
    uint32_t LoginStream(int nPort, uint32_t nKind, uint32_t nTicket, const uint8_t* pKey,
                         const std::string& szUser, const std::string& szPassword);

    uint8_t m_Key[16] = {};
    uint32_t m_nTicket = 0;

private:
    int m_nFd = -1;
};

}  // namespace simtest

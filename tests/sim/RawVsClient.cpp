/*
 * Talks to a simulator on the loopback address over one blocking TCP socket, with each read
 * bounded by a deadline. Requests are built as little-endian words and replies are cut from the
 * stream by their own size word. LoginCmd comes first: it fetches the key and keeps it with the
 * ticket, which a caller then hands to LoginStream on another client. Both go through Login, which
 * encrypts with whatever key is in m_Key at that moment.
 */
#include "RawVsClient.h"

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simtest {

uint32_t Le32(const Bytes& b, size_t at)
{
    // Reading past the end yields a marker value, so a short reply fails a comparison instead of
    // reading outside the buffer.
    if (at + 4 > b.size()) return 0xDEADBEEFu;
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

void PutLe32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes Request(uint32_t nCode, const std::vector<uint32_t>& body)
{
    Bytes b{'w', 'Q', 'n', 'Z'};
    // The size counts the 12 header bytes too: one body word gives 16.
    PutLe32(b, uint32_t(12 + 4 * body.size()));
    PutLe32(b, nCode);
    for (uint32_t w : body) PutLe32(b, w);
    return b;
}

RawVsClient::~RawVsClient() { Close(); }

bool RawVsClient::Connect(int nPort)
{
    // Drops an earlier connection, so one client can connect repeatedly without leaking a
    // descriptor.
    Close();
    m_nFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(nPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_nFd >= 0 && connect(m_nFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void RawVsClient::Close()
{
    if (m_nFd >= 0) close(m_nFd);
    m_nFd = -1;
}

bool RawVsClient::Send(const Bytes& b)
{
    size_t off = 0;
    while (off < b.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the test process. send may take only part of the data, hence the loop.
        const ssize_t s = send(m_nFd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (s <= 0) return false;
        off += size_t(s);
    }
    return true;
}

Bytes RawVsClient::Recv(size_t n, int nTimeoutMs)
{
    Bytes out(n);
    size_t got = 0;
    // One deadline covers the whole read, so a peer that sends byte by byte cannot stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (got < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return {};
        pollfd p{m_nFd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t r = recv(m_nFd, out.data() + got, n - got, 0);
        if (r <= 0) return {};
        got += size_t(r);
    }
    return out;
}

Bytes RawVsClient::ReadReply(int nTimeoutMs)
{
    Bytes head = Recv(8, nTimeoutMs);
    if (head.empty()) return {};
    const uint32_t nSize = Le32(head, 4);
    // The size includes the 8 bytes already read, so 20 means 12 more. Stopping here also keeps
    // the unsigned subtraction below from wrapping.
    if (nSize <= 8) return head;
    Bytes body = Recv(nSize - 8, nTimeoutMs);
    if (body.empty()) return {};
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

// Data that arrives while waiting is read and thrown away, since the close only shows once the
// stream is drained. A receive error counts as closed too.
bool RawVsClient::WaitClosed(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_nFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t r = recv(m_nFd, buf, sizeof buf, 0);
        if (r <= 0) return true;
    }
    return false;
}

Bytes RawVsClient::Login(uint32_t nKind, uint32_t nTicket, const std::string& szUser,
                         const std::string& szPassword)
{
    sim::SimBlowfish bf;
    bf.SetKey(m_Key, sizeof m_Key);
    uint8_t user[32] = {}, pass[32] = {};
    std::memcpy(user, szUser.data(), szUser.size() < 32 ? szUser.size() : 32);
    std::memcpy(pass, szPassword.data(), szPassword.size() < 32 ? szPassword.size() : 32);
    bf.EncryptLe(user, 32);
    bf.EncryptLe(pass, 32);
    Bytes req = Request(1, {nTicket});
    req.insert(req.end(), user, user + 32);
    req.insert(req.end(), pass, pass + 32);
    PutLe32(req, 1);
    PutLe32(req, nKind);
    // Request wrote 16, the size before the names and the last two words were added. The new total
    // is below 256, so the low byte is enough.
    req[4] = uint8_t(req.size());  // 88
    if (!Send(req)) return {};
    return ReadReply();
}

uint32_t RawVsClient::LoginCmd(int nPort, const std::string& szUser, const std::string& szPassword)
{
    if (!Connect(nPort) || Recv(16).empty() || !Send(Request(3, {0}))) return 0;
    const Bytes ver = ReadReply();
    if (ver.size() != 36) return 0;
    // The key must be in place before Login, which encrypts with it; it sits in bytes 16 to 31 of
    // the 36-byte version reply.
    std::memcpy(m_Key, ver.data() + 16, 16);
    const Bytes rep = Login(0, 0, szUser, szPassword);
    if (rep.size() != 20) return 0;
    m_nTicket = Le32(rep, 12);
    return Le32(rep, 16);
}

uint32_t RawVsClient::LoginStream(int nPort, uint32_t nKind, uint32_t nTicket, const uint8_t* pKey,
                                  const std::string& szUser, const std::string& szPassword)
{
    std::memcpy(m_Key, pKey, 16);
    if (!Connect(nPort) || Recv(16).empty()) return 0;
    const Bytes rep = Login(nKind, nTicket, szUser, szPassword);
    return rep.size() == 20 ? Le32(rep, 16) : 0;
}

}  // namespace simtest

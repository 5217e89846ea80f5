/*
 * Speaks a small binary request and reply protocol with a server over two sockets. Connect comes
 * first: it opens both, receives the server's version and a token on the main one, and presents
 * that token on the second. Login, PTZ and I/O calls then each build a byte array for Exchange,
 * which uses the main socket to send it, read one status byte and read a reply of fixed size. One
 * time bound covers both sockets and is restarted for each connection attempt and exchange.
 */
#include "ptz/SideChannelClient.h"

#include <cerrno>
#include <cstring>

#include "platform/kernel/Clock.h"
#include "platform/kernel/Trace.h"

namespace orvela {

namespace {

constexpr uint8_t kLoginRequest = 0x07;
constexpr uint8_t kPtzShort = 0x35;
constexpr uint8_t kPtzLong = 0x36;
constexpr uint8_t kIoRequest = 0x64;

uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Only the low 16 bits count, so 65616 (0x10050) becomes port 80.
uint32_t PortToNetwork(uint32_t port) { return plat::PortToNetworkOrder(uint16_t(port & 0xFFFF)); }

}  // namespace

bool SideChannelPasswordFits(size_t plainBytes)
{
    // Two characters for each plain byte plus a terminating zero: a 10-byte password takes 21
    // bytes.
    return 2 * plainBytes + 1 <= kSideChannelPasswordField;
}

SideChannelBase::SideChannelBase(const char* host, uint32_t mainPort, uint32_t secondPort)
{
    m_MainSocket.SetDeadline(&m_Bound);
    m_SecondSocket.SetDeadline(&m_Bound);
    m_nMainPort = PortToNetwork(mainPort);
    m_nSecondPort = PortToNetwork(secondPort);
    uint32_t a = 0;
    if (host != nullptr && plat::ResolveIPv4(host, a)) m_nAddress = a;
}

SideChannelBase::~SideChannelBase()
{
    m_SecondSocket.Close();
    m_MainSocket.Close();
    if (m_bNetworkStarted) plat::SocketCleanup();
}

void SideChannelBase::SetAddress(const char* host, uint32_t mainPort, uint32_t secondPort)
{
    m_nMainPort = PortToNetwork(mainPort);
    m_nSecondPort = PortToNetwork(secondPort);
    uint32_t a = 0;
    // No name lookup here, unlike the constructor; text that does not parse keeps the former
    // address, although the ports have already been replaced.
    if (plat::ParseDottedIPv4(host, a)) m_nAddress = a;
}

void SideChannelBase::Shutdown()
{
    // Calls that begin later fail at their own check of this flag; the bound and the socket
    // shutdowns are for a call already under way.
    m_bStopped = true;
    m_Bound.Stop();
    (void)m_MainSocket.Shutdown();
    (void)m_SecondSocket.Shutdown();
}

void SideChannelBase::SetDeadline(const plat::Deadline* deadline) { m_Bound.Follow(deadline); }

int SideChannelBase::SendBytes(const uint8_t* bytes, int n)
{
    if (bytes == nullptr) return 0;
    if (n <= 0) return n;
    return m_MainSocket.Send(bytes, size_t(n));
}

int SideChannelBase::RecvExact(uint8_t* buffer, int n)
{
    if (buffer == nullptr) return 0;
    int got = 0;
    while (got < n) {
        const int r = m_MainSocket.Recv(buffer + got, size_t(n - got));
        // Zero means the peer closed, less than zero an error. Part of a reply may have been
        // consumed by then, so the connection is shut down rather than letting leftover bytes pass
        // for the next status.
        if (r <= 0) {
            (void)m_MainSocket.Shutdown();
            return -1;
        }
        got += r;
    }
    return n;
}

bool SideChannelBase::Exchange(const uint8_t* request, int n, uint8_t* rest, int restSize)
{
    // Cleared first so that a true value afterwards means the server answered this request with a
    // status other than 1, as opposed to a failed transfer.
    m_bRefused = false;
    if (m_bStopped.load() || !m_MainSocket.IsValid()) return false;
    m_Bound.Start(m_nExchangeMs != 0 ? m_nExchangeMs : plat::kInfinite);
    // The status is read whatever the send gave: a short send is not continued, and the
    // server answers what it took (a broken connection fails the read at once).
    if (SendBytes(request, n) != n) plat::Trace("side channel: request sent short\n");
    uint8_t status = 0;
    if (RecvExact(&status, 1) != 1) return false;
    m_bRefused = status != 1;
    if (m_bRefused) return false;
    return RecvExact(rest, restSize) == restSize;
}

bool SideChannelBase::Login(const char* first, const char* second, uint16_t& outWord)
{
    const size_t a = first ? std::strlen(first) : 0;
    const size_t b = second ? std::strlen(second) : 0;
    if (a + 1 + b + 1 > kSideChannelLoginMax) {
        plat::Trace("side channel: login of %u bytes refused, more than %u\n", unsigned(a + b + 2),
                    unsigned(kSideChannelLoginMax));
        return false;
    }
    // The zero fill supplies both terminators, and a null string goes out as an empty one. "ab"
    // and "cde" give a length byte of 7 and 9 bytes sent in all.
    uint8_t req[2 + kSideChannelLoginMax] = {};
    req[0] = kLoginRequest;
    req[1] = uint8_t(a + b + 2);
    if (a) std::memcpy(req + 2, first, a);
    if (b) std::memcpy(req + 2 + a + 1, second, b);
    uint8_t rest[2];
    if (!Exchange(req, int(a + b + 4), rest, 2)) return false;
    outWord = uint16_t(rest[0] | (rest[1] << 8));
    return true;
}

bool SideChannelBase::LoginWithPasswordField(const char* passwordField, size_t plainBytes,
                                             const char* user, uint16_t& outWord)
{
    if (!SideChannelPasswordFits(plainBytes)) {
        plat::Trace(
            "side channel: login refused, the password is too long for its encoded field\n");
        return false;
    }
    return Login(passwordField, user, outWord);
}

bool SideChannelBase::PtzRequest(uint8_t code, uint8_t second, uint8_t channel, uint8_t value,
                                 uint8_t& outByte, uint16_t& outWord)
{
    // The short form has no room for `value`, which is dropped for servers below this version.
    if (m_nServerVersion < kSideChannelLongPtzVersion)
        return PtzRequestShort(code, second, channel, outByte, outWord);
    const uint8_t req[5] = {kPtzLong, code, second, channel, value};
    uint8_t rest[3];
    if (!Exchange(req, 5, rest, 3)) return false;
    outByte = rest[0];
    // Low byte first: 0x34 then 0x12 gives 0x1234.
    outWord = uint16_t(rest[1] | (rest[2] << 8));
    return true;
}

bool SideChannelBase::PtzRequestShort(uint8_t code, uint8_t second, uint8_t channel,
                                      uint8_t& outByte, uint16_t& outWord)
{
    const uint8_t req[4] = {kPtzShort, code, second, channel};
    uint8_t rest[3];
    if (!Exchange(req, 4, rest, 3)) return false;
    outByte = rest[0];
    outWord = uint16_t(rest[1] | (rest[2] << 8));
    return true;
}

bool SideChannelBase::IoRequest(uint8_t module, uint8_t output, uint8_t& outByte, uint16_t& outWord)
{
    const uint8_t req[3] = {kIoRequest, module, output};
    uint8_t rest[3];
    if (!Exchange(req, 3, rest, 3)) return false;
    outByte = rest[0];
    outWord = uint16_t(rest[1] | (rest[2] << 8));
    return true;
}

bool SideChannelBase::ConnectSocket(plat::Socket& socket, uint32_t portNetworkOrder,
                                    uint32_t timeoutMs)
{
    m_Bound.Start(timeoutMs);
    if (m_bStopped.load() || !socket.Create()) return false;
    if (!socket.Connect(m_nAddress, plat::PortFromNetworkOrder(uint16_t(portNetworkOrder)))) {
        plat::Trace(plat::LastSocketError() == ETIMEDOUT ? "side channel: connect timed out\n"
                                                         : "side channel: connect failed\n");
        return false;
    }
    // Checked again because Shutdown may have come while the connect was in progress.
    return !m_bStopped.load();
}

// Gives 1 when ready, 0 when both sockets are connected but the final RDY did not come, and -1 for
// earlier failures. An object gets one attempt past network startup: m_bNetworkStarted stays set
// even after a failure, so another call returns -1.
int SideChannelClient::Connect(uint32_t connectTimeoutMs)
{
    if (m_bNetworkStarted || m_nAddress == 0) return -1;
    if (!plat::SocketStartup(0x0202)) return -1;
    m_bNetworkStarted = true;

    if (!ConnectSocket(m_MainSocket, m_nMainPort, connectTimeoutMs)) return -1;
    uint8_t word[4];
    if (RecvExact(word, 4) != 4) return -1;
    m_nServerVersion = ReadLe32(word);
    const uint8_t type[4] = {uint8_t(kSideChannelClientType), 0, 0, 0};
    if (SendBytes(type, 4) != 4) return -1;
    if (RecvExact(word, 4) != 4) return -1;
    m_nToken = int32_t(ReadLe32(word));
    // A token with its top bit set reads as negative and ends the handshake.
    if (m_nToken < 0) return -1;

    m_SecondSocket.Close();
    if (!ConnectSocket(m_SecondSocket, m_nSecondPort, connectTimeoutMs)) return -1;
    const uint8_t token[4] = {uint8_t(m_nToken), uint8_t(m_nToken >> 8), uint8_t(m_nToken >> 16),
                              uint8_t(m_nToken >> 24)};
    if (m_SecondSocket.Send(token, 4) != 4) return -1;
    m_bSecondOpen = true;

    // Four bytes are compared, so the zero after "RDY" must arrive too; it comes on the main
    // socket, not the second.
    if (RecvExact(word, 4) != 4 || std::memcmp(word, "RDY", 4) != 0) {
        plat::Trace("side channel: no RDY\n");
        return 0;
    }
    return 1;
}

}  // namespace orvela

#pragma once

// The side channel of a DVR: PTZ and I/O requests on a TCP link of their own.
//
// Connect opens the main connection, reads the server version, sends the client type,
// reads a token, opens the second connection carrying the token (nothing else is ever sent
// on it) and expects "RDY" with its zero byte on the main connection. Requests are short
// exchanges on the main connection: the request bytes, a status byte (1 = accepted), and then
// the rest of the reply; the out values are written only when the status was 1.
//
// Threads: one caller at a time (the session's ClientMutexPtz serialises them); no lock
// inside. Shutdown may be called from any thread: it ends a connect in progress and wakes a
// blocked receive, and every later exchange fails. A deadline given with SetDeadline ends
// every wait too once it runs out or is stopped from any thread, without touching a
// descriptor. The sockets are closed only by the destructor, after the callers are done.
//
// Bounds: each TCP connection and the handshake steps after it wait at most the connect bound
// given to Connect (by default the bound of every other connect of a live view), and each
// request's exchange at most the exchange bound (SetExchangeBound). An exchange that ran out
// shuts the connection down: its late reply would be taken for the next one's.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Deadline.h"
#include "platform/kernel/Socket.h"
#include "protocol/videoserver/VsSession.h"

namespace orvela {

inline constexpr uint32_t kSideChannelClientType = 2;
// From this server version on, PTZ requests carry a value byte.
inline constexpr uint32_t kSideChannelLongPtzVersion = 6100;
// Login texts with their zero bytes together.
inline constexpr size_t kSideChannelLoginMax = 68;
// The field the encoded password text is kept in (two hex digits per byte and a zero).
inline constexpr size_t kSideChannelPasswordField = 64;
// How long Connect waits for each TCP connection and the handshake after it by default: the
// bound of the live view's other connects.
inline constexpr uint32_t kSideChannelConnectMs = kConnectTimeoutMs;

// Whether a plain password of this many bytes has an encoded text that fits its field.
[[nodiscard]] bool SideChannelPasswordFits(size_t plainBytes);

class SideChannelBase {
public:
    // Host as dotted IPv4 text or a name (looked up; left unresolved when that fails); ports
    // from their low 16 bits.
    SideChannelBase(const char* host, uint32_t mainPort, uint32_t secondPort);
    virtual ~SideChannelBase();
    SideChannelBase(const SideChannelBase&) = delete;
    SideChannelBase& operator=(const SideChannelBase&) = delete;

    // As construction, dotted addresses only.
    virtual void SetAddress(const char* host, uint32_t mainPort, uint32_t secondPort);

    // What one send call returns; 0 for a null pointer. A short send is not continued.
    [[nodiscard]] int SendBytes(const uint8_t* bytes, int n);
    // n, or -1 when the connection failed or closed first (the main socket is then shut
    // down); 0 for a null pointer.
    [[nodiscard]] int RecvExact(uint8_t* buffer, int n);

    // 0x07, L, first text and zero, second text and zero. Refused without sending when the
    // two texts with their zero bytes exceed 68 bytes.
    [[nodiscard]] bool Login(const char* first, const char* second, uint16_t& outWord);
    // Login with the password field first, for a password of plainBytes bytes: a password
    // whose encoded text does not fit its field is refused without sending (its field
    // would be empty), as an over-long login is.
    [[nodiscard]] bool LoginWithPasswordField(const char* passwordField, size_t plainBytes,
                                              const char* user, uint16_t& outWord);
    // 0x36 code second channel value from server version 6100, else 0x35 code second channel.
    [[nodiscard]] bool PtzRequest(uint8_t code, uint8_t second, uint8_t channel, uint8_t value,
                                  uint8_t& outByte, uint16_t& outWord);
    // Always the 4-byte form.
    [[nodiscard]] bool PtzRequestShort(uint8_t code, uint8_t second, uint8_t channel,
                                       uint8_t& outByte, uint16_t& outWord);
    // 0x64 module output.
    [[nodiscard]] bool IoRequest(uint8_t module, uint8_t output, uint8_t& outByte,
                                 uint16_t& outWord);

    // From any thread: ends every wait, now and later.
    void Shutdown();
    // Bounds every later wait of both connections, the connects included, by `deadline`
    // (null: no bound again). By the caller of the moment, before another thread uses the
    // channel; the deadline must outlive the setting.
    void SetDeadline(const plat::Deadline* deadline);
    // How long each later request waits for its whole reply (0: no bound of its own).
    void SetExchangeBound(uint32_t ms) { m_nExchangeMs = ms; }

    // Whether the last exchange was answered with a status other than 1, rather than breaking
    // off or running out of time.
    [[nodiscard]] bool LastRefused() const { return m_bRefused; }

    [[nodiscard]] uint32_t Address() const { return m_nAddress; }
    [[nodiscard]] uint32_t ServerVersion() const { return m_nServerVersion; }
    [[nodiscard]] int32_t Token() const { return m_nToken; }
    [[nodiscard]] bool SecondConnectionOpen() const { return m_bSecondOpen; }

protected:
    // Sends the request, reads the status byte and, when it is 1, `rest` more bytes.
    [[nodiscard]] bool Exchange(const uint8_t* request, int n, uint8_t* rest, int restSize);
    // A TCP connection to the address and the given port (network order) within timeoutMs,
    // which then bounds the steps that follow too; a Shutdown or the end of the deadline ends
    // the wait.
    [[nodiscard]] bool ConnectSocket(plat::Socket& socket, uint32_t portNetworkOrder,
                                     uint32_t timeoutMs);

    plat::Socket m_MainSocket;
    plat::Socket m_SecondSocket;
    uint32_t m_nAddress = 0;     // network order
    uint32_t m_nMainPort = 0;    // network order, low 16 bits
    uint32_t m_nSecondPort = 0;  // network order, low 16 bits
    bool m_bSecondOpen = false;
    int32_t m_nToken = 0;
    uint32_t m_nServerVersion = 0;
    bool m_bNetworkStarted = false;
    std::atomic<bool> m_bStopped{false};
    uint32_t m_nExchangeMs = 0;
    bool m_bRefused = false;
    // The bound of the step in progress; it follows the SetDeadline one, and Shutdown stops it.
    plat::Deadline m_Bound;
};

class SideChannelClient : public SideChannelBase {
public:
    using SideChannelBase::SideChannelBase;

    // 1 on success, 0 when the server did not answer "RDY", -1 on any earlier failure.
    // Each TCP connection waits at most connectTimeoutMs, and every step no longer than the
    // deadline (SetDeadline) allows.
    [[nodiscard]] virtual int Connect(uint32_t connectTimeoutMs = kSideChannelConnectMs);
};

}  // namespace orvela

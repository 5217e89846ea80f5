#pragma once

// A Video Server on loopback for tests, the demo and `orvela sim --vs`.
//
// One accept thread, one thread per connection. A connection takes its role from its first
// request: a login of kind 3 makes it a status (STA) connection, kind 1 a video (DATA)
// connection, anything else the command (CMD) connection. The STA and DATA logins present the
// ticket of a CMD login and are bound to that CMD connection's session, whose login key checks
// their credentials and whose camera selection drives their video.
//
// Every socket wait polls in short slices and watches the stop flag, so Stop() ends every
// thread within a fraction of a second whatever the peers do. Records kept for tests sit under
// one lock and are read through the copying accessors below.

#include "sim/ConnectionCap.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/media/PatternPainter.h"

namespace sim {

struct VsUser {
    std::string m_szName;      // 8-bit text as the client sends it
    std::string m_szPassword;  // plain; the server encrypts it with each login key to compare
};

// What CMD_GET_DOME_INFO answers for a camera.
struct VsDome {
    uint32_t m_nPtzEnabled = 0;
    uint32_t m_nPortWord = 0;  // RS-485 port word the client passes back with CMD_SEND_RS485
    uint32_t m_nAddress = 0;
    std::string m_szProtocol;  // at most 43 bytes are sent
};

struct VsCamera {
    VsCamera() = default;
    VsCamera(std::string szName, bool bHasVideo = true)
        : m_szName(std::move(szName)), m_bHasVideo(bHasVideo)
    {
    }

    std::string m_szName;     // at most 43 bytes are sent
    bool m_bHasVideo = true;  // false: empty frames, which the viewer shows as lost video
    int m_nHeight = 0;        // 144 or 112; 0 takes the server's frame height
    uint8_t m_nSizeCode = 0;  // picture size code in the frame headers; 0 follows the height
    VsDome m_Dome;
};

enum class VsRole { Any, Pending, Cmd, Sta, Data };

// How the frames' payloads are wrapped (the servers' framing variants).
enum class VsFraming {
    Ten,        // prefix 10 11 12 13 x, checksum
    Fifteen,    // prefix 15 .. 19, checksum
    Five,       // prefix 5 .. 9, no checksum
    TenAuth,    // prefix 10 .., authentication block and a text trailer, checksum
    Flip,       // no prefix, flip trailer (pictures coded upright)
    FlipChain,  // no prefix, a chain of trailers ended by a flip trailer
    Zero,       // prefix 0 .. 4, checksum, extended VOL header
    Sum,        // no prefix, checksum, extended VOL header
    Masked,     // as TenAuth, its text trailer carrying a privacy mask block (kVsSimMask)
};

// The rectangle the Masked framing blacks out: pixels, right and bottom exclusive, in the
// decoder's rows (symmetric in a 144-row picture, so it is the same rows shown either way up).
struct VsSimMaskRect {
    int m_nLeft, m_nTop, m_nRight, m_nBottom;
};
inline constexpr VsSimMaskRect kVsSimMask{16, 40, 80, 104};

enum class VsReplyFault {
    None,
    CodeMismatch,  // the code word differs from the request's
    Short,         // 4 bytes shorter than the client expects, consistently framed
    Long,          // 12 bytes longer, consistently framed
    ZeroSize,      // sync and a size word of 0, nothing else
    Withheld,      // no reply at all; the connection stays open
};

struct VsReplyFaultAt {
    uint32_t m_nCode = 0;   // request code whose reply is spoilt
    int m_nLoginKind = -1;  // for CMD_LOGIN: only this login kind; -1 any
    int m_nOccurrence = 1;  // 1-based count of matching replies; 0 spoils every one
    VsReplyFault m_Kind = VsReplyFault::None;
};

// How a hostile server paces what it sends, for clients that must not wait for ever. Each
// applies to every connection.
enum class VsPacing {
    Normal,
    SilentAfterAccept,    // nothing at all, not even the INIT_IDENTIFY; never hangs up
    SilentAfterIdentify,  // the INIT_IDENTIFY, then nothing; never hangs up
    Trickle,              // the INIT_IDENTIFY and every reply a byte at a time, m_nPaceMs apart
    Overstate,            // the first reply announces 64 bytes more than it has, then nothing
    RandomBytes,          // after the INIT_IDENTIFY random bytes without end: 4 KiB every m_nPaceMs
    JustInTime,           // the INIT_IDENTIFY and every reply whole, each held back m_nPaceMs
};

struct VsFaults {
    uint32_t m_nLoginResult = 0;    // nonzero: matching logins get this result word instead
    int m_nLoginResultKind = -1;    // login kind that gets it; -1 every kind
    int m_nTooManyUsersFrom = 0;    // accepted connection number (1-based) from which on the
                                    // INIT_IDENTIFY carries the refusal sync and the server
                                    // hangs up; 0 never
    uint32_t m_nIdentifySync = 0;   // nonzero: the INIT_IDENTIFY sync word instead of "WqNz"
                                    // (0x11223344 is a DVR's; its ports are the device words)
    uint8_t m_nSizeCode = 0;        // nonzero: every frame carries this picture size code
    bool m_bEmptyPayloads = false;  // every frame is a header with no payload
    int m_nKind2Every = 0;          // N > 0: before every Nth picture a kind-2 frame of 500 bytes
    std::vector<VsReplyFaultAt> m_ReplyFaults;
    VsRole m_CloseRole = VsRole::Any;
    int m_nCloseAfterPackets = 0;  // N > 0: a connection of m_CloseRole is closed after the
                                   // server sent its Nth packet (INIT_IDENTIFY is packet 1)
    uint16_t m_nHeaderSlot = 0;    // slot word of VS_SAVED_FILE_HEADER2
    VsPacing m_Pacing = VsPacing::Normal;
    int m_nPaceMs = 1000;
    uint32_t m_nRandomSeed = 1;  // RandomBytes: the same bytes for the same seed
};

struct VsSimConfig {
    std::vector<VsUser> m_Users;    // besides "Guest"
    bool m_bAllowGuest = true;      // "Guest" with an empty password
    std::vector<VsCamera> m_Cameras{// camera i is entry i; at most 30 (the record's room)
                                    {"Camera 1"},
                                    {"Camera 2"},
                                    {"Camera 3"},
                                    {"Camera 4"}};
    uint32_t m_nCameraMask = 0xF;  // bit i: camera i may be viewed
    uint32_t m_nIoRight1 = 1;      // permission words for the two I/O name lists
    uint32_t m_nIoRight2 = 1;
    uint16_t m_nIoPoints = 4;  // I/O points per list as announced (may exceed the names)
    std::vector<std::string> m_IoNames1{"Input 1", "Input 2", "Input 3", "Input 4"};
    std::vector<std::string> m_IoNames2{"Relay 1", "Relay 2", "Relay 3", "Relay 4"};
    int m_nWidth = 176;
    int m_nHeight = 144;  // 144 (size code 21) or 112 (size code 22)
    int m_nFramesPerSecond = 25;
    VsFraming m_Framing = VsFraming::Ten;
    int m_nStatusIntervalMs = 1000;  // status packets now and then
    uint32_t m_nDeviceId = 0x5653;
    uint32_t m_nDeviceVersion = 0x0201;
    VsFaults m_Faults;
    int m_nMaxConnections = kDefaultMaxConnections;  // served at once; more are closed at once
    // Test-only observer for timing: called on a DATA connection's thread just before a frame
    // is written to the socket, with the frame as it goes out (stream header included). Not
    // after the write: the woken reader may run before the writing thread gets its turn back.
    std::function<void(const uint8_t* pFrame, size_t nSize)> m_OnFrameSend;
};

enum class VsEvent {
    Connection,         // a TCP connection was accepted
    ConnectionRefused,  // one was closed at once: m_nMaxConnections were open already
    Login,              // a login was accepted (any kind)
    LoginRefused,
    SelectCamera,
    StartVideo,
    DomeInfo,
    Rs485,
    Output,
    Frame,          // a frame (picture, empty or kind 2) was sent on a DATA connection
    Status,         // a status packet was sent on a STA connection
    ProtocolError,  // a request the server could not accept (see ProtocolErrors())
    Disconnect,     // a connection ended (either side)
    Count_
};

struct VsLoginRecord {
    uint32_t m_nKind = 0;
    uint32_t m_nTicketSent = 0;    // word at offset 12 of the request
    uint32_t m_nTicketIssued = 0;  // ticket in the reply (primary kinds), else 0
    uint32_t m_nResult = 0;
    std::string m_szUser;  // the user name as decrypted, up to its first zero byte
};

struct VsTicketUse {
    uint32_t m_nCode = 0;
    uint32_t m_nTicket = 0;
    bool m_bValid = false;
};

struct VsRs485Record {
    uint32_t m_nPortWord = 0;
    std::vector<uint8_t> m_Bytes;
    // When the request arrived, so that the waits between payloads are seen on the wire.
    std::chrono::steady_clock::time_point m_At;
};

// The set-up of `orvela sim --vs` and the demo: user "admin" with the given password and
// "Guest"; five camera entries of which four may be viewed (camera 3 is left out of the mask).
[[nodiscard]] VsSimConfig VsDemoConfig(const std::string& szAdminPassword);

class VsSimServer;

class VideoServerSim {
public:
    explicit VideoServerSim(VsSimConfig config = {});
    ~VideoServerSim();
    VideoServerSim(const VideoServerSim&) = delete;
    VideoServerSim& operator=(const VideoServerSim&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Returns the bound port or -1.
    [[nodiscard]] int Start(uint16_t nPort = 0);
    // Closes every socket and joins every thread. Safe to call twice.
    void Stop();
    [[nodiscard]] int Port() const;

    // Takes effect for the next request or frame.
    void SetFaults(const VsFaults& faults);
    // Raw bytes sent once on every STA (or DATA) connection at its next turn; on DATA they go
    // between two frames. For hand-made packets a client must cope with.
    void QueueStatusBytes(std::vector<uint8_t> bytes);
    void QueueDataBytes(std::vector<uint8_t> bytes);
    // Cuts every connection of a role (Any: all of them).
    void CloseConnections(VsRole role);

    [[nodiscard]] int Count(VsEvent e) const;
    // True once Count(e) >= nCount; false when the deadline passed first.
    [[nodiscard]] bool WaitFor(VsEvent e, int nCount, int nTimeoutMs) const;

    [[nodiscard]] std::vector<VsLoginRecord> Logins() const;
    [[nodiscard]] std::vector<uint32_t> IssuedTickets() const;
    [[nodiscard]] std::vector<VsTicketUse> TicketsSeen() const;
    [[nodiscard]] std::vector<uint32_t> SelectedMasks() const;  // every CMD_SELECT_CAMERA
    [[nodiscard]] uint32_t SelectedCameraMask() const;          // the last one, 0 at first
    [[nodiscard]] std::vector<uint32_t> DomeRequests() const;   // camera numbers asked for
    [[nodiscard]] std::vector<VsRs485Record> Rs485Payloads() const;
    // Where camera n's dome looks now, as its pictures show it (moved by the Pelco-D and
    // Pelco-P commands that reached the RS-485 port).
    [[nodiscard]] testmedia::PatternView ViewOf(uint32_t nCamera) const;
    [[nodiscard]] std::vector<uint32_t> OutputWords() const;
    [[nodiscard]] std::vector<std::string> ProtocolErrors() const;
    // Steps of the connect sequence a client skipped, repeated or took out of turn, and fields
    // it sent that a real server would refuse (see VsSimSequence.h). Empty for a sound client.
    [[nodiscard]] std::vector<std::string> SequenceViolations() const;
    [[nodiscard]] const VsSimConfig& Config() const;

private:
    std::unique_ptr<VsSimServer> m_pServer;
};

}  // namespace sim

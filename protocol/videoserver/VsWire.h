#pragma once

// The Video Server protocol's records: constants, request builders and decoders
// over byte buffers. Everything here is pure; sockets live in VsTransport.

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvela {

// "wQnZ" opens every request and reply; "WqNz" opens a video server's INIT_IDENTIFY.
inline constexpr uint8_t kVsPacketSync[4] = {'w', 'Q', 'n', 'Z'};
inline constexpr uint8_t kVsIdentifySync[4] = {'W', 'q', 'N', 'z'};
inline constexpr uint32_t kDvrSync = 0x11223344;           // bytes 44 33 22 11
inline constexpr uint32_t kTooManyUsersSync = 0x44332211;  // bytes 11 22 33 44

enum VsCommand : uint32_t {
    CMD_LOGIN = 1,
    CMD_GET_VERSION = 3,
    CMD_GET_PERMISSION = 7,
    CMD_QUERY_CAPABILITIES2 = 8,
    CMD_CONNECT_VIDEO = 18,
    CMD_START_VIDEO = 19,
    CMD_SELECT_CAMERA = 32,
    CMD_SEND_RS485 = 50,
    CMD_GET_DOME_INFO = 56,
    CMD_SET_OUTPUT = 68,
    CMD_CONNECT_STATUS = 176,
    CMD_GET_CLIENT_DATA_INFO = 226,
};

// Expected reply sizes, as handed to ReadReply.
inline constexpr uint32_t kReplyLogin = 20;
inline constexpr uint32_t kReplyVersion = 36;
inline constexpr uint32_t kReplyPermission = 64;
inline constexpr uint32_t kReplyCapabilities = 2664;
inline constexpr uint32_t kReplyConnectVideo = 24;
inline constexpr uint32_t kReplyStartVideo = 20;
inline constexpr uint32_t kReplySelectCamera = 20;
inline constexpr uint32_t kReplyRs485 = 20;
inline constexpr uint32_t kReplyDomeInfo = 84;
inline constexpr uint32_t kReplySetOutput = 20;
inline constexpr uint32_t kReplyConnectStatus = 24;
inline constexpr uint32_t kReplyClientDataInfo = 84;
inline constexpr uint32_t kLargestReply = kReplyCapabilities;

inline constexpr size_t kVsHeaderSize = 12;  // sync, size, code
inline constexpr size_t kVsRequestArea = 5120;
inline constexpr size_t kRs485MaxBytes = 5100;  // 20-byte header + ticket + port word
inline constexpr size_t kLoginRequestSize = 88;
inline constexpr size_t kLoginFieldSize = 64;   // user and password fields
inline constexpr size_t kLoginCipherSize = 32;  // bytes of each field that are encrypted
inline constexpr size_t kLoginKeySize = 16;
static_assert(20 + kRs485MaxBytes == kVsRequestArea);
static_assert(kVsHeaderSize + 4 + 2 * kLoginCipherSize + 8 == kLoginRequestSize);

// A request as built: the packet area and the length to send.
struct VsRequest {
    std::array<uint8_t, kVsRequestArea> m_Packet{};
    uint32_t m_nLength = 0;
};

// Login kinds (word at offset 84 of CMD_LOGIN).
inline constexpr uint32_t kLoginCmd = 0;
inline constexpr uint32_t kLoginData = 1;
inline constexpr uint32_t kLoginStatus = 3;

// Login result words.
inline constexpr uint32_t kLoginAccepted = 0xF0000000;
inline constexpr uint32_t kLoginAcceptedAlt = 0xF0000004;
inline constexpr uint32_t kLoginRefused = 0xF0000001;
inline constexpr uint32_t kLoginTooManyClients = 0xF0000002;
inline constexpr uint32_t kLoginRefusedOther = 0xF0000003;

// Connect result codes (first word of m_VsInfo).
inline constexpr int kConnectNone = 0;
inline constexpr int kConnectTcpFailed = 2;
inline constexpr int kConnectLoginRefused = 3;
inline constexpr int kConnectNoSocket = 4;
inline constexpr int kConnectTooManyClients = 6;
inline constexpr int kConnectLoginRefusedOther = 7;

[[nodiscard]] bool IsPrimaryLoginKind(uint32_t kind);
[[nodiscard]] bool PresentsTicket(uint32_t kind);
// Maps a refusing result word to its connect result code; 0 for the accepting words.
[[nodiscard]] int LoginResultCode(uint32_t result);

// Builders: each clears the buffer, writes the packet and returns its length,
// or 0 when the body does not fit.
uint32_t BuildRequest(VsRequest& req, uint32_t code, const uint32_t* words, size_t count);
uint32_t BuildWordRequest(VsRequest& req, uint32_t code, uint32_t word);              // 16 bytes
uint32_t BuildTwoWordRequest(VsRequest& req, uint32_t code, uint32_t a, uint32_t b);  // 20 bytes
uint32_t BuildLoginRequest(VsRequest& req, uint32_t ticket, const uint8_t* userCipher,
                           const uint8_t* passwordCipher, uint32_t kind);
uint32_t BuildRs485Request(VsRequest& req, uint32_t ticket, uint32_t port, const uint8_t* bytes,
                           size_t count);

// INIT_IDENTIFY, 16 bytes: sync, size, device id, device version.
inline constexpr size_t kInitIdentifySize = 16;
struct InitIdentify {
    uint32_t m_nSync = 0;
    uint32_t m_nSize = 0;
    uint32_t m_nDeviceId = 0;  // a DVR's first side channel port (low 16 bits)
    uint32_t m_nVersion = 0;   // a DVR's second side channel port (low 16 bits)

    [[nodiscard]] bool IsVideoServer() const;
};
InitIdentify DecodeInitIdentify(const uint8_t* bytes);

// The encoded password text: byte i becomes (n - i + p[i]) mod 256 as two
// lowercase hex digits. Writes at most out_size - 1 characters and a terminator;
// returns false (and an empty text) when it does not fit.
[[nodiscard]] bool EncodePasswordText(const uint8_t* password, size_t n, char* out,
                                      size_t out_size);

// Permission record: reply bytes 16..63 of CMD_GET_PERMISSION.
inline constexpr size_t kPermissionSize = 48;
struct VsPermission {
    uint32_t m_nCameraMask = 0;
    uint32_t m_nIoRight1 = 0;
    uint32_t m_nIoRight2 = 0;
    std::array<uint8_t, 36> m_Further{};
};
static_assert(12 + 36 == kPermissionSize);
VsPermission DecodePermission(const uint8_t* record);

// Capabilities record: reply bytes 16..2663 of CMD_QUERY_CAPABILITIES2.
inline constexpr size_t kCapabilitiesSize = 2648;
inline constexpr size_t kCapIoCountOffset = 14;
inline constexpr size_t kCapCameraOffset = 40;
inline constexpr size_t kCapCameraEntry = 44;
inline constexpr size_t kCapIoNames1Offset = 1372;
inline constexpr size_t kCapIoNames2Offset = 1900;
inline constexpr size_t kCapIoNameSize = 32;
inline constexpr int kMaxVsCameras = 32;
// Entries of cameras 30 and 31 overlap the first I/O names; both are read as laid out.
static_assert(kCapCameraOffset + kMaxVsCameras * kCapCameraEntry <= kCapabilitiesSize);
static_assert(kCapIoNames2Offset + 16 * kCapIoNameSize <= kCapabilitiesSize);
static_assert(kCapabilitiesSize + 16 == kReplyCapabilities);

// SrvDome, the 64-byte dome record at reply bytes 20..83 of CMD_GET_DOME_INFO.
inline constexpr size_t kSrvDomeSize = 64;
inline constexpr size_t kDomeProtocolNameSize = 44;
struct SrvDome {
    uint32_t m_nPtzEnabled = 0;
    uint32_t m_nRs485Port = 0;
    uint32_t address = 0;
    std::array<uint8_t, 8> m_Reserved{};
    std::array<char, kDomeProtocolNameSize> m_szProtocol{};  // always zero-terminated
};
static_assert(20 + kDomeProtocolNameSize == kSrvDomeSize);
static_assert(20 + kSrvDomeSize == kReplyDomeInfo);
SrvDome DecodeSrvDome(const uint8_t* record);
[[nodiscard]] bool SameDome(const SrvDome& a, const SrvDome& b);  // protocol name and address

// Status packet header (STA connection).
inline constexpr size_t kStatusHeaderSize = 16;
inline constexpr size_t kStatusBodyArea = 8192;
inline constexpr uint32_t kStatusVideoLost = 32776;
inline constexpr uint32_t kStatusQuiet = 32946;

// stmHeader in front of every frame on the DATA connection.
inline constexpr size_t kStreamHeaderSize = 36;
inline constexpr uint32_t kMaxFrameTotal = 716800;
inline constexpr uint32_t kMaxFramePayload = kMaxFrameTotal - kStreamHeaderSize;
// The DATA connection's receive buffer: the largest frame whole, and room to take what
// follows it in the same receive.
inline constexpr size_t kDataBufferSize = kMaxFrameTotal + 65536;
inline constexpr uint8_t kStreamMagic[4] = {'e', 'S', 'o', 'R'};
inline constexpr uint8_t kSizeCode176x144 = 21;
inline constexpr uint8_t kSizeCode176x112 = 22;
struct StreamHeader {
    bool m_bMagicOk = false;
    uint32_t m_nTotal = 0;
    uint8_t m_nSizeCode = 0;
    uint8_t m_nKind = 0;
};
StreamHeader DecodeStreamHeader(const uint8_t* bytes);

// VS_SAVED_FILE_HEADER2, sent once at the start of the DATA stream.
inline constexpr size_t kSavedFileHeaderSize = 1200;
inline constexpr size_t kSavedFileHeaderSlots = 8;

}  // namespace orvela

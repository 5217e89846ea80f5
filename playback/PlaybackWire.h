#pragma once

// The recording server's playback protocol: envelope, message header, the request and reply
// records and their sizes. Every field is little-endian and read or written through the
// helpers of WireBytes.h; nothing is cast onto a buffer.

#include <cstddef>
#include <cstdint>

#include "protocol/WireBytes.h"

namespace orvela {

// Envelope: type byte (always 0) and the u32 length of the message behind it.
inline constexpr size_t kRpbEnvelopeSize = 5;
inline constexpr size_t kRpbHeaderSize = 64;
inline constexpr uint32_t kRpbMinMessage = 64;
inline constexpr uint32_t kRpbMaxMessage = 0x1fff8;
inline constexpr size_t kRpbBufferSize = 131072;
// The receive buffer keeps a lead so that a message starts at this offset.
inline constexpr size_t kRpbReceiveLead = 8;
static_assert(kRpbReceiveLead + kRpbMaxMessage == kRpbBufferSize);

inline constexpr uint8_t kRpbRequestLevel = 2;
inline constexpr uint8_t kRpbServerLevel = 5;

// Header offsets.
inline constexpr size_t kRpbLevelAt = 0;
inline constexpr size_t kRpbClassAt = 1;
inline constexpr size_t kRpbCommandAt = 2;
inline constexpr size_t kRpbFlagAt = 3;
inline constexpr size_t kRpbThreadAt = 4;
inline constexpr size_t kRpbLengthAt = 8;

// Classes and commands (class, command).
inline constexpr uint8_t kRpbClassFile = 0;
inline constexpr uint8_t kRpbClassConnection = 4;
inline constexpr uint8_t kRpbClassCatalogue = 5;
inline constexpr uint8_t kRpbCmdHello = 0;        // class 4
inline constexpr uint8_t kRpbCmdLogin = 4;        // class 4
inline constexpr uint8_t kRpbCmdNotice = 7;       // any class: header only on the wire
inline constexpr uint8_t kRpbCmdCameraInfo = 17;  // class 5
inline constexpr uint8_t kRpbCmdDayListing = 2;   // class 5
inline constexpr uint8_t kRpbCmdFileName = 8;     // class 5
inline constexpr uint8_t kRpbCmdOpenFile = 0;     // class 0
inline constexpr uint8_t kRpbCmdReadFrames = 3;   // class 0

// Request lengths (header included).
inline constexpr uint32_t kRpbHelloLength = 64;
inline constexpr uint32_t kRpbLoginFixed = 72;
inline constexpr uint32_t kRpbCameraInfoLength = 112;
inline constexpr uint32_t kRpbDayListingLength = 76;
inline constexpr uint32_t kRpbFileNameLength = 88;
inline constexpr uint32_t kRpbOpenFileFixed = 72;
inline constexpr uint32_t kRpbReadFramesFixed = 96;
inline constexpr int kRpbMaxBatch = 10;

// Request fields behind the header (offsets from the message's start).
inline constexpr size_t kRpbLoginModeAt = 65;       // u8 1
inline constexpr size_t kRpbLoginTextLengthAt = 68;  // u32 n
inline constexpr size_t kRpbQueryCameraAt = 64;      // u8 camera number
inline constexpr size_t kRpbQueryServerTypeAt = 66;  // u8
inline constexpr size_t kRpbListDayAt = 64;          // u32 day value
inline constexpr size_t kRpbListCameraIdAt = 68;     // u32 camera identifier
inline constexpr size_t kRpbListServerTypeAt = 72;   // u8
inline constexpr size_t kRpbNameCameraIdAt = 64;     // u32 camera identifier
inline constexpr size_t kRpbNameKeyAt = 68;          // PlaybackTimeKey
inline constexpr size_t kRpbNameServerTypeAt = 84;   // u8
inline constexpr size_t kRpbOpenNameLengthAt = 68;   // u32 n, the name behind the fixed part
inline constexpr size_t kRpbReadModeAt = 64;         // u8 1, u8 1
inline constexpr size_t kRpbReadCountAt = 66;        // u16 c
inline constexpr size_t kRpbReadHandleAt = 72;       // u32 file handle
inline constexpr size_t kRpbReadKeyAt = 80;          // PlaybackTimeKey

// Reply records as the client keeps them.
inline constexpr size_t kRpbHelloRecordSize = 68;
inline constexpr size_t kRpbLoginRecordSize = 104;
inline constexpr size_t kRpbLoginAcceptedAt = 64;
inline constexpr size_t kRpbCameraInfoRecordSize = 65600;
inline constexpr size_t kRpbCameraInfoFixed = 128;
inline constexpr size_t kRpbCameraTextLengthAt = 64;
inline constexpr size_t kRpbCameraDayCountAt = 66;
inline constexpr size_t kRpbCameraNameAt = 72;
inline constexpr size_t kRpbCameraNameRoom = 64;
inline constexpr size_t kRpbCameraIdAt = 108;
inline constexpr size_t kRpbDayListingRecordSize = 131140;
inline constexpr size_t kRpbListCountAt = 66;
inline constexpr size_t kRpbListValuesAt = 68;
inline constexpr size_t kRpbDayListingCapacity = (kRpbDayListingRecordSize - kRpbListValuesAt) / 4;
inline constexpr size_t kRpbOpenFileRecordSize = 2049;
inline constexpr size_t kRpbOpenCountAt = 64;
inline constexpr size_t kRpbOpenHandleAt = 68;
inline constexpr size_t kRpbOpenWidthAt = 76;
inline constexpr size_t kRpbOpenHeightAt = 80;
inline constexpr size_t kRpbOpenFramesAt = 144;
inline constexpr size_t kRpbOpenValuesAt = 148;
inline constexpr size_t kRpbFileNameSize = 256;
inline constexpr size_t kRpbFrameHeaderSize = 128;
inline constexpr size_t kRpbFrameLengthAt = 72;
static_assert(kRpbDayListingCapacity == 32768);
static_assert(kRpbOpenValuesAt == 72 + 76);

inline constexpr int kRpbCameraCount = 16;

// Result codes kept in the client.
inline constexpr int kRpbNothingYet = 0;
inline constexpr int kRpbNoSocket = 1;
inline constexpr int kRpbNoHost = 2;
inline constexpr int kRpbConnectFailed = 3;
inline constexpr int kRpbHelloFailed = 4;
inline constexpr int kRpbWrongLevel = 5;
inline constexpr int kRpbLoginFailed = 6;
inline constexpr int kRpbCameraFailed = 7;
inline constexpr int kRpbLoggedIn = 8;

// A recording as the server names it: year, month, 0, day, hour, minute, second, camera.
struct PlaybackTimeKey {
    uint16_t m_nYear = 0;
    uint16_t m_nMonth = 0;
    uint16_t m_nZero = 0;
    uint16_t m_nDay = 0;
    uint16_t m_nHour = 0;
    uint16_t m_nMinute = 0;
    uint16_t m_nSecond = 0;
    uint16_t m_nCamera = 0;
};
inline constexpr size_t kPlaybackTimeKeySize = 16;

static_assert(sizeof(uint16_t) * 8 == kPlaybackTimeKeySize);

// Writes the 64-byte header of a request of `length` bytes (zeroing the rest of it).
void WriteRpbHeader(uint8_t* p, uint8_t cls, uint8_t cmd, uint8_t flag, uint32_t threadId,
                    uint32_t length);

// The login text "user:password" encoded as the server expects: byte i of the m bytes
// becomes (byte + m - i) mod 256 in two lowercase hex digits. Writes 2m characters (no
// terminator) and returns 2m, or -1 when out has less room.
[[nodiscard]] int EncodeRpbCredentials(const char* text, size_t m, char* out, size_t room);

}  // namespace orvela

#pragma once

// The DVR packet and the records carried in it. Every packet, in both directions, is a
// 32-bit code (command from the client, result from the DVR), a 32-bit data length and the
// data; all words little-endian. The records here are decoded from a received data area of
// a known length, so a short reply never reads past what arrived.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Clock.h"

namespace orvela {

inline constexpr size_t kDvrHeaderSize = 8;
inline constexpr uint32_t kDvrMaxData = 40951;
// How long a command (or a side channel request) after the login waits for its reply by default.
inline constexpr uint32_t kDvrReplyMs = 15000;
// The receiver keeps a zero byte after the data, so text data is always terminated.
inline constexpr size_t kDvrDataArea = kDvrMaxData + 1;

// Result codes.
inline constexpr uint32_t kDvrResultOk = 255;
inline constexpr uint32_t kDvrResultVideo = 41;
inline constexpr uint32_t kDvrResultAudio = 40;
inline constexpr uint32_t kDvrResultNone = 0xFFFFFFFFu;  // preset before every read

// Command codes.
inline constexpr int kDvrCameraList = 5;
inline constexpr int kDvrPassword = 6;
inline constexpr int kDvrGetKey = 13;
inline constexpr int kDvrSelectCamera = 14;
inline constexpr int kDvrIoModuleCount = 15;
inline constexpr int kDvrIoFirstLength = 16;
inline constexpr int kDvrIoOutputLength = 17;
inline constexpr int kDvrIoFirstNames = 18;
inline constexpr int kDvrIoOutputNames = 19;
inline constexpr int kDvrQuality = 22;
inline constexpr int kDvrPictureSize = 26;
inline constexpr int kDvrRotate = 27;
inline constexpr int kDvrRecordAll = 28;
inline constexpr int kDvrRecordCurrent = 29;
inline constexpr int kDvrStopAll = 30;
inline constexpr int kDvrStopCurrent = 31;
inline constexpr int kDvrCameraStatus = 32;
inline constexpr int kDvrStartStream = 36;
inline constexpr int kDvrReady = 37;

// The command block of the window's mailbox: code, body length, 120 body bytes.
struct DvrCommand {
    int32_t nCode = 0;
    int32_t nLength = 0;
    std::array<uint8_t, 120> body{};
};
inline constexpr size_t kDvrCommandSize = 128;
static_assert(4 + 4 + 120 == kDvrCommandSize);

// The camera list reply (command 5): 32 names of 64 bytes, 32 presence words (1 = the
// camera exists), one more word.
inline constexpr int kDvrChannels = 32;
inline constexpr size_t kDvrCameraNameSize = 64;
inline constexpr size_t kDvrPresenceOffset = kDvrChannels * kDvrCameraNameSize;
inline constexpr size_t kDvrCameraListSize = 2180;
static_assert(kDvrPresenceOffset + 4 * kDvrChannels + 4 == kDvrCameraListSize);

// The login's password packet (command 6): 64 encrypted bytes as 32-bit words.
inline constexpr size_t kDvrLoginBlockSize = 64;
inline constexpr size_t kDvrPasswordPacketSize = 4 * kDvrLoginBlockSize;
inline constexpr size_t kDvrIoMaxModules = 8;
inline constexpr size_t kDvrIoNameBytes = 272;  // 16 names of 17 bytes per list

// The 8-byte packet header.
struct DvrHeader {
    uint32_t nCode = 0;
    uint32_t nLength = 0;
};
void EncodeDvrHeader(uint8_t* out, const DvrHeader& h);
[[nodiscard]] DvrHeader DecodeDvrHeader(const uint8_t* in);

// The seven words of the camera-select reply (command 14).
inline constexpr size_t kDvrCameraSelectSize = 28;
struct DvrCameraSelect {
    int32_t nChannel = -1;
    int32_t bCameraPtz = 0;
    std::array<int32_t, 2> nChannelExtra{-1, -1};
    int32_t nChannelStatus = 0;
    uint32_t nPtzMenuBitMask = 0;
    uint32_t nPresetCount = 0;
};
static_assert(7 * 4 == kDvrCameraSelectSize);
// False (and out untouched) when fewer than the seven words arrived.
[[nodiscard]] bool DecodeDvrCameraSelect(const uint8_t* data, size_t length, DvrCameraSelect& out);

// Start of a video frame in the stream (result 41): frame length, capture time, the
// camera's recording state (3 = recording). Start of an audio block (result 40): its length.
inline constexpr size_t kDvrFrameStartSize = 24;
inline constexpr int kDvrRecording = 3;
struct DvrFrameStart {
    uint32_t nLength = 0;
    plat::SystemTime captureTime;
    uint32_t nRecordState = 0;
};
// Words a short packet does not hold read as zero (a frame of length 0 adds nothing).
[[nodiscard]] DvrFrameStart DecodeDvrFrameStart(const uint8_t* data, size_t length);
[[nodiscard]] uint32_t DecodeDvrAudioStart(const uint8_t* data, size_t length);
// The 16-byte system time record: eight 16-bit fields.
[[nodiscard]] plat::SystemTime DecodeDvrSystemTime(const uint8_t* p);

// The camera list: whether channel ch is present, and its name (up to the first zero byte,
// at most 63 bytes, always terminated in out).
[[nodiscard]] bool DvrCameraPresent(const uint8_t* list, int ch);
void DvrCameraName(const uint8_t* list, int ch, char (&out)[kDvrCameraNameSize]);
// The channel of camera box entry `index` counted over the present channels; kDvrChannels
// when there are not that many.
[[nodiscard]] int DvrChannelOfEntry(const uint8_t* list, int index);

// Picture size of a size code (0: 320 x 240, 1: 176 x 144, 2: 160 x 120), exchanged when
// rotated. False, and width and height untouched, for any other code.
[[nodiscard]] bool DvrPictureSize(uint32_t code, bool rotated, int& width, int& height);

}  // namespace orvela

/*
 * Turns the records of the Video Server protocol into bytes and back, independent of the host's
 * byte order. The constants fix where fields lie inside the records, and the static_asserts stop
 * the build when an edited offset or size makes neighbouring fields overlap or leaves a gap in the
 * login request. VsPacket grows a message by appending, so callers write fields in the order they
 * go on the wire and fill gaps with Zeros.
 */
#pragma once

// Byte-level helpers for the simulator's own encoding of the Video Server records.
// Little-endian, byte by byte, widened before shifting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Reads exactly four bytes, so the caller checks the length first. Bytes 78 56 34 12 (hex) give
// 0x12345678. Without the casts a top byte of 0x80 or more would be shifted into the sign bit of
// an int.
inline uint32_t VsGetLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void VsPutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void VsPutLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Sizes and codes of the records the server speaks.
inline constexpr uint8_t kVsReplySync[4] = {'w', 'Q', 'n', 'Z'};
inline constexpr uint8_t kVsServerSync[4] = {'W', 'q', 'N', 'z'};
inline constexpr uint8_t kVsRefusalSync[4] = {0x11, 0x22, 0x33, 0x44};
inline constexpr uint8_t kVsFrameMagic[4] = {'e', 'S', 'o', 'R'};

inline constexpr size_t kVsIdentifySize = 16;
inline constexpr size_t kVsHeaderSize = 12;    // sync, size, code
inline constexpr size_t kVsMaxRequest = 5120;  // the client's request buffer
inline constexpr size_t kVsLoginRequestSize = 88;
// Fields of the login request.
inline constexpr size_t kVsLoginTicketAt = 12;
inline constexpr size_t kVsLoginUserAt = 16;
inline constexpr size_t kVsLoginPasswordAt = 48;
inline constexpr size_t kVsLoginCipherSize = 32;
inline constexpr size_t kVsLoginConstantAt = 80;
inline constexpr size_t kVsLoginKindAt = 84;
// The fields touch without gaps: 16 + 32 = 48, 48 + 32 = 80, and 84 + 4 = 88 ends the request.
static_assert(kVsLoginUserAt + kVsLoginCipherSize == kVsLoginPasswordAt);
static_assert(kVsLoginPasswordAt + kVsLoginCipherSize == kVsLoginConstantAt);
static_assert(kVsLoginKindAt + 4 == kVsLoginRequestSize);
inline constexpr size_t kVsPermissionRecord = 48;
inline constexpr size_t kVsCapabilitiesRecord = 2648;
inline constexpr size_t kVsCameraEntry = 44;
inline constexpr size_t kVsCameraEntriesAt = 40;
inline constexpr size_t kVsIoNamesAt1 = 1372;
inline constexpr size_t kVsIoNamesAt2 = 1900;
inline constexpr size_t kVsIoNameSize = 32;
inline constexpr size_t kVsIoPointsAt = 14;
inline constexpr size_t kVsMaxIoNames = 16;
// Whole entries that fit before the first name table: (1372 - 40) / 44 = 30, with 12 bytes left
// over.
inline constexpr size_t kVsMaxCameras = (kVsIoNamesAt1 - kVsCameraEntriesAt) / kVsCameraEntry;
inline constexpr size_t kVsDomeRecord = 64;
inline constexpr size_t kVsFileHeader2Size = 1200;
inline constexpr size_t kVsFrameHeaderSize = 36;
inline constexpr size_t kVsStatusHeaderSize = 16;
static_assert(kVsMaxCameras == 30);
// The first name table ends at 1372 + 16 * 32 = 1884, before 1900; the second ends at 2412, inside
// the 2648 bytes of the record.
static_assert(kVsIoNamesAt1 + kVsMaxIoNames * kVsIoNameSize <= kVsIoNamesAt2);
static_assert(kVsIoNamesAt2 + kVsMaxIoNames * kVsIoNameSize <= kVsCapabilitiesRecord);

enum : uint32_t {
    kVsCmdLogin = 1,
    kVsCmdGetVersion = 3,
    kVsCmdGetPermission = 7,
    kVsCmdQueryCapabilities2 = 8,
    kVsCmdConnectVideo = 18,
    kVsCmdStartVideo = 19,
    kVsCmdSelectCamera = 32,
    kVsCmdSendRs485 = 50,
    kVsCmdGetDomeInfo = 56,
    kVsCmdSetOutput = 68,
    kVsCmdConnectStatus = 176,
    kVsCmdGetClientDataInfo = 226,
};

// The fixed unsigned type matters here: these values do not fit a 32-bit signed int.
enum : uint32_t {
    kVsLoginAccepted = 0xF0000000u,
    kVsLoginRefused = 0xF0000001u,
};

// A packet under construction; writes are appended in wire order.
class VsPacket {
public:
    void Clear() { m_Bytes.clear(); }
    void Le32(uint32_t v)
    {
        uint8_t b[4];
        VsPutLe32(b, v);
        Raw(b, 4);
    }
    // p must not point into this packet, because the insert may move the bytes it reads from.
    void Raw(const uint8_t* p, size_t n) { m_Bytes.insert(m_Bytes.end(), p, p + n); }
    void Zeros(size_t n) { m_Bytes.resize(m_Bytes.size() + n, 0); }
    // Text in a fixed field: cut so that a terminating zero always fits.
    void Text(const std::string& s, size_t nField)
    {
        // nField must be at least 1, as nField - 1 would wrap at 0. "camera" in a field of 4
        // becomes "cam" and one zero; "ab" becomes "ab" and two zeros.
        const size_t n = s.size() < nField ? s.size() : nField - 1;
        Raw(reinterpret_cast<const uint8_t*>(s.data()), n);
        Zeros(nField - n);
    }
    [[nodiscard]] size_t Size() const { return m_Bytes.size(); }
    // The pointer allows a field to be patched afterwards, but an append may invalidate it.
    [[nodiscard]] uint8_t* Data() { return m_Bytes.data(); }
    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
};

}  // namespace sim

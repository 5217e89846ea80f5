/*
 * Provides the fixed values of the DVR protocol and helpers that read and append its integers
 * independently of the host's byte order and alignment.
 */
#pragma once

// The simulator's own byte helpers and constants for the DVR records (little-endian, byte by
// byte), kept apart from the viewer's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline uint32_t DvrGetLe32(const uint8_t* p)
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not reach the sign
    // bit of an int. Bytes 44 33 22 11 give 0x11223344.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint16_t DvrGetLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline void DvrAddLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void DvrAddLe16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline constexpr uint32_t kDvrSimSync = 0x11223344;
// The same four bytes as kDvrSimSync in reverse order.
inline constexpr uint32_t kDvrSimRefusalSync = 0x44332211;
inline constexpr uint32_t kDvrSimMaxData = 40951;
inline constexpr uint32_t kDvrSimOk = 255;
inline constexpr uint32_t kDvrSimVideo = 41;
inline constexpr uint32_t kDvrSimAudio = 40;
inline constexpr size_t kDvrSimSlot = 16384;
inline constexpr int kDvrSimChannels = 32;
inline constexpr size_t kDvrSimNameSize = 64;
inline constexpr size_t kDvrSimIoName = 17;
inline constexpr size_t kDvrSimIoNames = 16;

}  // namespace sim

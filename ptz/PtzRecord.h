#pragma once

// What a camera protocol definition file holds once read: finished command bytes, preset
// strings, the values the placeholders took theirs from, and the capability flags. Every
// count is kept within what its table holds, so nothing that reads a record can index past
// it whatever the file declared.

#include <cstdint>
#include <optional>

#include "ptz/PtzChecksum.h"

namespace orvela {

inline constexpr int kPtzCommandsPerTable = 5;
inline constexpr int kPtzByteSlots = 40;
inline constexpr int kPtzAddrCount = 16;
inline constexpr int kPtzPresetCount = 16;
inline constexpr int kPtzSpeedCount = 5;
inline constexpr int kPtzBaudCount = 10;
inline constexpr int kPtzSupportCount = 14;

struct PtzCommand {
    int8_t nCount = 0;  // 0 or less: no bytes; at most kPtzByteSlots
    uint8_t Bytes[kPtzByteSlots] = {};
};

struct PresetString {
    int32_t nLength = 0;
    uint8_t Bytes[kPtzByteSlots] = {};
};

struct PtzCommandTable {
    PtzCommand Commands[kPtzCommandsPerTable];
    int nCount = 0;  // 0 or less: no command; at most kPtzCommandsPerTable
};

enum class PtzTable {
    PanRightStart,
    PanLeftStart,
    TiltUpStart,
    TiltDownStart,
    ZoomInStart,
    ZoomOutStart,
    FocusFarStart,
    FocusNearStart,
    Auto,
    AutoFocus,
    PanStop,
    TiltStop,
    ZoomStop,
    FocusStop,
    Home,
};

// Entries of m_Supports, in the order of the [Is SUPPLE] keys.
enum PtzSupport {
    kPtzSupportZoom,
    kPtzSupportFocus,
    kPtzSupportHome,
    kPtzSupportAutoFocus,
    kPtzSupportAux,
    kPtzSupportPosition,
    kPtzSupportOsd,
    kPtzSupportPtSpeed,
    kPtzSupportAutoSpeed,
    kPtzSupportZoomSpeed,
    kPtzSupportPreset,
    kPtzSupportAuto,
    kPtzSupportTilt,
    kPtzSupportPan,
};

// Lists indexed 1-based in the file ("ADDR VALUE 1") are 0-based here.
struct PtzRecord {
    std::optional<PtzChecksum> m_pChecksum;  // only for a non-zero "Sel"

    PtzCommandTable m_PanRightStart;
    PtzCommandTable m_PanLeftStart;
    PtzCommandTable m_TiltUpStart;
    PtzCommandTable m_TiltDownStart;
    PtzCommandTable m_ZoomInStart;
    PtzCommandTable m_ZoomOutStart;
    PtzCommandTable m_FocusFarStart;
    PtzCommandTable m_FocusNearStart;
    PtzCommandTable m_Auto;
    PtzCommandTable m_AutoFocus;
    PtzCommandTable m_PanStop;
    PtzCommandTable m_TiltStop;
    PtzCommandTable m_ZoomStop;
    PtzCommandTable m_FocusStop;
    PtzCommandTable m_Home;

    PresetString m_PresetGo[kPtzPresetCount];
    PresetString m_PresetSet[kPtzPresetCount];

    uint8_t m_AddrValues[kPtzAddrCount] = {};
    uint8_t m_PresetValues[kPtzPresetCount] = {};
    uint8_t m_PanSpeeds[kPtzSpeedCount] = {};
    uint8_t m_TiltSpeeds[kPtzSpeedCount] = {};
    uint8_t m_ZoomSpeeds[kPtzSpeedCount] = {};
    int32_t m_PtStopTimes[kPtzSpeedCount] = {};    // units of 10 ms
    int32_t m_ZoomStopTimes[kPtzSpeedCount] = {};  // units of 10 ms
    int32_t m_nPanSpeeds = 0;
    int32_t m_nTiltSpeeds = 0;
    int32_t m_nZoomSpeeds = 0;
    int32_t m_BaudRates[kPtzBaudCount] = {};
    int32_t m_nAddrCount = 0;
    int32_t m_nPresetCount = 0;
    int32_t m_Supports[kPtzSupportCount] = {};
    int32_t m_nBaudCount = 0;
    int32_t m_nAddrIndex = 0;  // 1-based, as given at construction
    int32_t m_nChecksumSel = 0;
    int32_t m_nChecksumFirst = 0;

    [[nodiscard]] PtzCommandTable& Table(PtzTable table);
    [[nodiscard]] const PtzCommandTable& Table(PtzTable table) const;

    // The address byte of the address index; 0 outside 1..16.
    [[nodiscard]] uint8_t AddrByte() const;
};

}  // namespace orvela

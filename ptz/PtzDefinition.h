#pragma once

// The definition of one camera protocol, found through PtzProto\Info.ini in the program
// folder and read whole at construction; afterwards it is only read. The builders join the
// finished bytes of one command table into a work area the definition owns: callers
// serialise them (the PTZ lock) and send the bytes before the next builder call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ptz/PtzRecord.h"

namespace orvela {

// Device-side path of a definition ("PtzProto\" and the file name): longer fails it.
inline constexpr size_t kPtzMaxPath = 79;
inline constexpr char kPtzInfoIniPath[] = "PtzProto\\Info.ini";
// Definition files are a few kilobytes; a larger file is not taken for one.
inline constexpr size_t kPtzMaxFileSize = size_t{1} << 20;

// Gives the whole text of the file at a device-side path below the program folder (8-bit
// text, backslashes); false when it cannot be read.
using PtzFileReader = std::function<bool(std::string_view devicePath, std::string& text)>;

// The program folder through the platform: code page path, letter case ignored.
[[nodiscard]] bool ReadPtzProgramFile(std::string_view devicePath, std::string& text);

class PtzDefinition {
public:
    // `protocolName` is the dome record's protocol name (8-bit text), `nAddrIndex` the
    // dome record's address plus 1. Always gives a definition; IsFailed tells whether
    // Info.ini named a file that could be read.
    PtzDefinition(std::string_view protocolName, int nAddrIndex);
    PtzDefinition(std::string_view protocolName, int nAddrIndex, const PtzFileReader& reader);
    PtzDefinition(const PtzDefinition&) = delete;
    PtzDefinition& operator=(const PtzDefinition&) = delete;

    [[nodiscard]] bool IsFailed() const { return m_bFailed != 0; }

    // True only for an [Is SUPPLE] value of exactly 1.
    [[nodiscard]] bool SupportsHome() const { return Supports(kPtzSupportHome); }
    [[nodiscard]] bool SupportsAutoFocus() const { return Supports(kPtzSupportAutoFocus); }
    [[nodiscard]] bool SupportsTilt() const { return Supports(kPtzSupportTilt); }
    [[nodiscard]] bool SupportsPan() const { return Supports(kPtzSupportPan); }
    [[nodiscard]] bool SupportsZoom() const { return Supports(kPtzSupportZoom); }
    [[nodiscard]] bool SupportsFocus() const { return Supports(kPtzSupportFocus); }
    [[nodiscard]] bool SupportsAuto() const { return Supports(kPtzSupportAuto); }
    [[nodiscard]] bool SupportsPreset() const { return Supports(kPtzSupportPreset); }

    // The [PRESET] count (at most 16), 0 when negative.
    [[nodiscard]] int GetPresetCount() const;

    // Builders: the table's commands joined, their total byte count (or -1), and the stop
    // time (units of 10 ms) of the address index, left as it was for a table without
    // commands. `pBytes` points into the work area and stays valid until the next builder.
    // They fail for a failed definition, an address index below 1, or a command of 40 bytes
    // or more.
    [[nodiscard]] int Build(PtzTable table, int& nCount, const uint8_t*& pBytes, int& nStopTime);
    [[nodiscard]] int BuildPanLeft(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::PanLeftStart, n, p, t);
    }
    [[nodiscard]] int BuildPanRight(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::PanRightStart, n, p, t);
    }
    [[nodiscard]] int BuildTiltUp(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::TiltUpStart, n, p, t);
    }
    [[nodiscard]] int BuildTiltDown(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::TiltDownStart, n, p, t);
    }
    [[nodiscard]] int BuildZoomIn(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::ZoomInStart, n, p, t);
    }
    [[nodiscard]] int BuildZoomOut(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::ZoomOutStart, n, p, t);
    }
    [[nodiscard]] int BuildFocusFar(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::FocusFarStart, n, p, t);
    }
    [[nodiscard]] int BuildFocusNear(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::FocusNearStart, n, p, t);
    }
    [[nodiscard]] int BuildPanStop(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::PanStop, n, p, t);
    }
    [[nodiscard]] int BuildTiltStop(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::TiltStop, n, p, t);
    }
    [[nodiscard]] int BuildZoomStop(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::ZoomStop, n, p, t);
    }
    [[nodiscard]] int BuildFocusStop(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::FocusStop, n, p, t);
    }
    [[nodiscard]] int BuildAuto(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::Auto, n, p, t);
    }
    [[nodiscard]] int BuildHome(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::Home, n, p, t);
    }
    // For the "AutoFocus" item, which sends [Auto Focus] like Home.
    [[nodiscard]] int BuildAutoFocus(int& n, const uint8_t*& p, int& t)
    {
        return Build(PtzTable::AutoFocus, n, p, t);
    }

    // The go string of preset index + 1 (index 0..15); any other index gives 0 bytes.
    // Never fails: a failed or preset-less definition gives 0 bytes. Returns nCount.
    int GetPresetGo(int index, int& nCount, const uint8_t*& pBytes) const;

    // What was read, as read.
    [[nodiscard]] const PtzRecord& Record() const { return m_Record; }
    // Device-side path of the definition file; empty when Info.ini named none.
    [[nodiscard]] const char* Path() const { return m_szPath; }

private:
    [[nodiscard]] bool Supports(int entry) const { return m_Record.m_Supports[entry] == 1; }
    void Load(std::string_view protocolName, const PtzFileReader& reader);

    PtzRecord m_Record;
    int m_bFailed = 0;
    char m_szPath[256] = {};
    uint8_t m_OutBuf[256] = {};
};

static_assert(kPtzCommandsPerTable * (kPtzByteSlots - 1) <= 256,
              "a joined table fits the work area");

// The capability bits of the "Control" menu (bit 0 home, 1 auto focus, 2 tilt, 3 pan,
// 4 zoom, 5 focus, 6 auto, 7 presets; no other bit) and the preset count.
struct PtzMenuBits {
    uint32_t nMask = 0;
    int nPresetCount = 0;
};
[[nodiscard]] PtzMenuBits ComputePtzMenuBitMask(const PtzDefinition& definition);

}  // namespace orvela

#include "ptz/PtzRecordReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ptz/PtzDerivedCode.h"
#include "ptz/PtzLineReader.h"

namespace orvela {

namespace {

using Find = PtzLineReader::Find;

enum class SectionKind { Command, Preset };

// Numbered keys ("CMD 3", "PRESET 12"); the number never makes them long.
std::string NumberedKey(const char* format, int n)
{
    char key[64];
    (void)std::snprintf(key, sizeof key, format, n);
    return key;
}

// Counts the file declares, kept within the record's room; what lies beyond is not read.
int Clamp(int value, int most) { return std::min(value, most); }

class Reader {
public:
    Reader(std::string_view text, PtzRecord& record) : m_Lines(text), m_Rec(record) {}

    void ReadAll()
    {
        ReadChecksum();
        ReadSupports();
        (void)ReadAddr();
        (void)ReadPtSpeed();
        (void)ReadZoomSpeed();
        (void)ReadBaudRate();
        (void)ReadPresets();
        static constexpr struct {
            const char* name;
            PtzTable table;
        } kStarts[] = {
            {"[Pan Right Start]", PtzTable::PanRightStart},
            {"[Pan Left Start]", PtzTable::PanLeftStart},
            {"[Tilt Up Start]", PtzTable::TiltUpStart},
            {"[Tilt Down Start]", PtzTable::TiltDownStart},
            {"[Zoom In Start]", PtzTable::ZoomInStart},
            {"[Zoom Out Start]", PtzTable::ZoomOutStart},
            {"[Focus Near Start]", PtzTable::FocusNearStart},
            {"[Focus Far Start]", PtzTable::FocusFarStart},
            {"[Auto Focus]", PtzTable::AutoFocus},
            {"[Home]", PtzTable::Home},
        };
        for (const auto& s : kStarts) (void)ReadCommandSection(s.name, m_Rec.Table(s.table));
        (void)ReadAutoGo();
        static constexpr struct {
            const char* name;
            PtzTable table;
        } kStops[] = {
            {"[Pan Stop]", PtzTable::PanStop},
            {"[Tilt Stop]", PtzTable::TiltStop},
            {"[Zoom Stop]", PtzTable::ZoomStop},
            {"[Focus Stop]", PtzTable::FocusStop},
        };
        // A stop section that fails anywhere holds no command at all.
        for (const auto& s : kStops)
            if (!ReadCommandSection(s.name, m_Rec.Table(s.table))) m_Rec.Table(s.table).nCount = 0;
    }

private:
    bool SectionKey(std::string_view key, std::string_view& value)
    {
        return m_Lines.FindSectionKey(key, value) == Find::Found;
    }

    // Reads key lines after the header until one that is not a key line or whose key
    // begins with '['; `take` sees each of them.
    template <typename Take>
    void ReadKeyLines(std::string_view section, Take take)
    {
        if (!m_Lines.FindSection(section)) return;
        PtzLine line;
        while (m_Lines.Next(line) && line.bKeyLine && line.key.front() != '[') take(line);
    }

    void ReadChecksum()
    {
        ReadKeyLines("[CHECKSUM]", [this](const PtzLine& line) {
            if (PtzEqualNoCase(line.key, "Sel"))
                m_Rec.m_nChecksumSel = PtzParseDecimal(line.value);
            else if (PtzEqualNoCase(line.key, "First"))
                m_Rec.m_nChecksumFirst = PtzParseDecimal(line.value);
            // "First 2" and "Subtract" are part of the format but change nothing.
        });
        if (m_Rec.m_nChecksumSel != 0) m_Rec.m_pChecksum.emplace(m_Rec.m_nChecksumSel);
    }

    void ReadSupports()
    {
        static constexpr const char* kKeys[kPtzSupportCount] = {
            "ZOOM",     "FOCUS",      "HOME",        "AUTO FOCUS", "AUX",  "POSITION", "OSD",
            "PT SPEED", "AUTO SPEED", "ZOOM SPEEDD", "PRESET",     "AUTO", "TILT",     "PAN",
        };
        ReadKeyLines("[Is SUPPLE]", [this](const PtzLine& line) {
            for (int i = 0; i < kPtzSupportCount; ++i)
                if (PtzEqualNoCase(line.key, kKeys[i]))
                    m_Rec.m_Supports[i] = PtzParseDecimal(line.value);
        });
    }

    // A count key of the section, kept within `room`.
    bool ReadCount(std::string_view section, std::string_view key, int room, int32_t& count)
    {
        std::string_view v;
        if (!m_Lines.FindSection(section) || !SectionKey(key, v)) return false;
        count = Clamp(PtzParseDecimal(v), room);
        return true;
    }

    // The numbered keys 1..count of the open section, each searched from its header;
    // `store` takes entry n - 1 and may fail the section too.
    template <typename Store>
    bool ReadNumbered(const char* format, int count, Store store)
    {
        std::string_view v;
        for (int n = 1; n <= count; ++n)
            if (!SectionKey(NumberedKey(format, n), v) || !store(n - 1, v)) return false;
        return true;
    }

    bool ReadAddr()
    {
        return ReadCount("[ADDR]", "No", kPtzAddrCount, m_Rec.m_nAddrCount) &&
               ReadNumbered("ADDR VALUE %d", m_Rec.m_nAddrCount, [this](int i, std::string_view v) {
                   m_Rec.m_AddrValues[i] = static_cast<uint8_t>(PtzParseHex(v));
                   return true;
               });
    }

    // A speed loop of [REMOTE PT SPEED]: a key beginning with '[' ends the loop only.
    bool ReadSpeedLoop(const char* format, int count, uint8_t* speeds)
    {
        std::string_view v;
        for (int n = 1; n <= count; ++n) {
            const Find found = m_Lines.FindSectionKey(NumberedKey(format, n), v);
            if (found == Find::Bracket) return true;
            if (found == Find::Failed) return false;
            speeds[n - 1] = static_cast<uint8_t>(PtzParseHex(v));
        }
        return true;
    }

    bool ReadPtSpeed()
    {
        std::string_view v;
        if (!m_Lines.FindSection("[REMOTE PT SPEED]") || !SectionKey("Speed No", v)) return false;
        const int count = Clamp(PtzParseDecimal(v), kPtzSpeedCount);
        if (!SectionKey("Cmd Byte No", v) || PtzParseDecimal(v) == 0) return false;
        m_Rec.m_nPanSpeeds = count;
        if (!ReadSpeedLoop("PAN SPEED %d CMD 1", count, m_Rec.m_PanSpeeds)) return false;
        m_Rec.m_nTiltSpeeds = count;
        if (!ReadSpeedLoop("TILT SPEED %d CMD 1", count, m_Rec.m_TiltSpeeds)) return false;
        return ReadNumbered("STOP TIME %d", count, [this](int i, std::string_view t) {
            m_Rec.m_PtStopTimes[i] = PtzParseDecimal(t);
            return true;
        });
    }

    bool ReadZoomSpeed()
    {
        // Each level's stop time is searched after its speed, from the header again.
        return ReadCount("[REMOTE ZOOM SPEED]", "Speed No", kPtzSpeedCount, m_Rec.m_nZoomSpeeds) &&
               ReadNumbered("ZOOM SPEED %d CMD 1", m_Rec.m_nZoomSpeeds,
                            [this](int i, std::string_view v) {
                                m_Rec.m_ZoomSpeeds[i] = static_cast<uint8_t>(PtzParseHex(v));
                                std::string_view t;
                                if (!SectionKey(NumberedKey("STOP TIME %d", i + 1), t))
                                    return false;
                                m_Rec.m_ZoomStopTimes[i] = PtzParseDecimal(t);
                                return true;
                            });
    }

    bool ReadBaudRate()
    {
        return ReadCount("[BAUD RATE]", "No", kPtzBaudCount, m_Rec.m_nBaudCount) &&
               ReadNumbered("BAUD %d", m_Rec.m_nBaudCount, [this](int i, std::string_view v) {
                   m_Rec.m_BaudRates[i] = PtzParseDecimal(v);
                   return true;
               });
    }

    bool ReadPresets()
    {
        const bool values =
            ReadCount("[PRESET]", "No", kPtzPresetCount, m_Rec.m_nPresetCount) &&
            ReadNumbered("PRESET %d", m_Rec.m_nPresetCount, [this](int i, std::string_view v) {
                m_Rec.m_PresetValues[i] = static_cast<uint8_t>(PtzParseHex(v));
                return true;
            });
        // Only a set section read whole lets the go section be read.
        return values && ReadPresetSection("[Preset Set]", m_Rec.m_PresetSet) &&
               ReadPresetSection("[Preset Go]", m_Rec.m_PresetGo);
    }

    // The value of one byte key. `cmd` holds the bytes before position `pos` (1-based);
    // `isPreset` tells whether it was the "P" placeholder.
    uint8_t Evaluate(std::string_view v, SectionKind kind, const PtzCommand& cmd, int pos,
                     bool& isPreset)
    {
        isPreset = false;
        if (PtzEqualNoCase(v, "Addr")) return m_Rec.m_nAddrIndex >= 1 ? m_Rec.AddrByte() : 0;
        if (kind == SectionKind::Command && v.size() == 3 && v[2] >= '1' && v[2] <= '5') {
            const int level = v[2] - '1';
            if (PtzEqualNoCase(v.substr(0, 2), "PS")) return m_Rec.m_PanSpeeds[level];
            if (PtzEqualNoCase(v.substr(0, 2), "TS")) return m_Rec.m_TiltSpeeds[level];
            if (PtzEqualNoCase(v.substr(0, 2), "ZS")) return m_Rec.m_ZoomSpeeds[level];
        }
        if (PtzEqualNoCase(v, "Sum")) {
            if (!m_Rec.m_pChecksum) return 0;
            return m_Rec.m_pChecksum->Compute(cmd.Bytes, std::max(m_Rec.m_nChecksumFirst, 1),
                                              pos - 1);
        }
        if (kind == SectionKind::Preset && PtzEqualNoCase(v, "P")) {
            isPreset = true;
            return m_Rec.m_PresetValues[0];
        }
        if (v.size() >= 3 && PtzEqualNoCase(v.substr(0, 3), "ADV")) {
            if (v.size() == 3 || m_Rec.m_nAddrIndex <= 0) return 0xFF;
            const PtzCodeInputs in{m_Rec.AddrByte(), m_Rec.m_PresetValues[0], m_Rec.m_PanSpeeds[0],
                                   m_Rec.m_TiltSpeeds[0]};
            return PtzDerivedCode(PtzParseDecimal(v.substr(3)), in);
        }
        return static_cast<uint8_t>(PtzParseHex(v));
    }

    // Command n of the open section. Its byte count is kept even when a byte key is
    // missing; the bytes not found stay 0. `presetPos` is the position of its last "P".
    bool ReadCommand(int n, SectionKind kind, PtzCommand& cmd, int& presetPos)
    {
        const std::string key = NumberedKey("CMD %d", n);
        std::string_view v;
        if (!SectionKey(key, v)) return false;
        cmd.nCount = static_cast<int8_t>(std::clamp(PtzParseDecimal(v), -128, kPtzByteSlots));
        for (int j = 1; j <= cmd.nCount; ++j) {
            // Byte keys follow each other: each is searched after the one before.
            if (m_Lines.FindKey(key + "_" + std::to_string(j), v) != Find::Found) return false;
            bool isPreset = false;
            cmd.Bytes[j - 1] = Evaluate(v, kind, cmd, j, isPreset);
            if (isPreset) presetPos = j;
        }
        return true;
    }

    bool ReadCommandSection(std::string_view name, PtzCommandTable& table)
    {
        std::string_view v;
        if (!m_Lines.FindSection(name) || !SectionKey("Cmd No", v)) return false;
        table.nCount = Clamp(PtzParseHex(v), kPtzCommandsPerTable);
        for (int n = 1; n <= table.nCount; ++n) {
            int unused = 0;
            if (!ReadCommand(n, SectionKind::Command, table.Commands[n - 1], unused)) return false;
        }
        return true;
    }

    // The commands of a preset section joined into the string of preset 1, then the
    // strings of presets 2 and up made from it.
    bool ReadPresetSection(std::string_view name, PresetString (&strings)[kPtzPresetCount])
    {
        std::string_view v;
        if (!m_Lines.FindSection(name) || !SectionKey("Cmd No", v)) return false;
        const int count = Clamp(PtzParseDecimal(v), kPtzCommandsPerTable);

        struct Piece {
            int start = 0;  // 0-based offset in the string
            int length = 0;
        } pieces[kPtzCommandsPerTable];
        int nPieces = 0;
        int presetPos = 0;  // 1-based in the string; 0: no "P" read
        int holder = -1;    // the piece holding it
        PresetString& first = strings[0];
        for (int n = 1; n <= count; ++n) {
            PtzCommand cmd;
            int pos = 0;
            const bool ok = ReadCommand(n, SectionKind::Preset, cmd, pos);
            const int start = first.nLength;
            const int length = std::clamp<int>(cmd.nCount, 0, kPtzByteSlots - start);
            std::memcpy(first.Bytes + start, cmd.Bytes, static_cast<size_t>(length));
            first.nLength += length;
            if (length > 0) pieces[nPieces++] = {start, length};
            if (pos > 0 && pos <= length) {
                presetPos = start + pos;
                holder = nPieces - 1;
            }
            if (!ok) return false;
        }

        for (int k = 2; k <= m_Rec.m_nPresetCount; ++k) {
            PresetString& s = strings[k - 1];
            s = first;
            if (presetPos > 0) s.Bytes[presetPos - 1] = m_Rec.m_PresetValues[k - 1];
            if (m_Rec.m_pChecksum && nPieces > 0) {
                // The checksum that follows the changed preset byte is that of its own command.
                const Piece& p = pieces[holder >= 0 ? holder : nPieces - 1];
                const int last = p.start + p.length;
                s.Bytes[last - 1] = m_Rec.m_pChecksum->Compute(
                    std::span<const uint8_t>(s.Bytes + p.start, static_cast<size_t>(p.length)),
                    std::max(m_Rec.m_nChecksumFirst, 1), p.length - 1);
            }
        }
        return true;
    }

    bool ReadAutoGo()
    {
        std::string_view v;
        if (!m_Lines.FindSection("[Auto Go]") || !SectionKey("No", v)) return false;
        const std::string wanted = NumberedKey("StrMap %d", PtzParseDecimal(v));
        m_Lines.RewindSection();
        PtzLine line;
        bool chosen = false;
        while (!chosen && m_Lines.Next(line)) {
            if (line.key.empty()) continue;
            chosen = PtzEqualNoCase(line.key, wanted) ||
                     (line.bKeyLine && (PtzEqualNoCase(line.value, "Auto") ||
                                        PtzEqualNoCase(line.value, "Auto Pan") ||
                                        PtzEqualNoCase(line.value, "Auto Scan")));
            if (!chosen && line.key.front() == '[') return false;
        }
        if (!chosen) return false;
        const std::string section = "[Advance " + std::string(PtzLastWord(line.key, 2)) + "]";
        m_Rec.m_Auto.nCount = 0;
        return ReadCommandSection(section, m_Rec.m_Auto);
    }

    PtzLineReader m_Lines;
    PtzRecord& m_Rec;
};

}  // namespace

void ReadPtzRecord(std::string_view text, PtzRecord& record) { Reader(text, record).ReadAll(); }

}  // namespace orvela

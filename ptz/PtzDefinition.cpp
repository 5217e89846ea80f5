/*
 * Turns a protocol name into a parsed definition and joins its command bytes for sending. Loading
 * runs in the constructor: Info.ini gives the name of the definition file, and that file is then
 * read and parsed into the record. Build copies commands from the record into the shared work
 * area, which the next Build overwrites, while GetPresetGo points straight into the record.
 */
#include "ptz/PtzDefinition.h"

#include <cstring>

#include "platform/kernel/Files.h"
#include "platform/kernel/Text.h"
#include "ptz/PtzInfoIni.h"
#include "ptz/PtzRecordReader.h"

namespace orvela {

bool ReadPtzProgramFile(std::string_view devicePath, std::string& text)
{
    text.clear();
    // File names in Info.ini are in the code page; host names are UTF-8.
    char16_t wide[kPtzMaxPath + 1];
    if (devicePath.size() > kPtzMaxPath || plat::CodePageToWide(devicePath, wide) < 0) return false;
    const std::string host = plat::ProgramFile(plat::ToUtf8(plat::TextView(wide)));
    plat::File file;
    if (host.empty() || !file.OpenHost(host, plat::FileMode::OpenExisting)) return false;
    const int64_t size = file.Size();
    if (size < 0 || static_cast<uint64_t>(size) > kPtzMaxFileSize) return false;
    text.resize(static_cast<size_t>(size));
    // An empty file counts as read and gives empty text; after a short read the text is cut to the
    // bytes that arrived.
    const int64_t got = size == 0 ? 0 : file.Read(text.data(), text.size());
    if (got < 0) return false;
    text.resize(static_cast<size_t>(got));
    return true;
}

PtzDefinition::PtzDefinition(std::string_view protocolName, int nAddrIndex)
    : PtzDefinition(protocolName, nAddrIndex, ReadPtzProgramFile)
{
}

PtzDefinition::PtzDefinition(std::string_view protocolName, int nAddrIndex,
                             const PtzFileReader& reader)
{
    m_Record.m_nAddrIndex = nAddrIndex;
    Load(protocolName, reader);
}

void PtzDefinition::Load(std::string_view protocolName, const PtzFileReader& reader)
{
    // Failure is assumed until the definition file has been read, so each early return leaves the
    // object failed. The path is already set when only that last read fails.
    m_bFailed = 1;
    std::string info;
    std::string name;
    if (!reader(kPtzInfoIniPath, info) || !FindPtzDefinitionName(info, protocolName, name)) return;
    const std::string path = "PtzProto\\" + name;
    if (path.size() > kPtzMaxPath) return;
    plat::CopyText(m_szPath, path);
    std::string text;
    if (!reader(path, text)) return;
    m_bFailed = 0;
    ReadPtzRecord(text, m_Record);
}

int PtzDefinition::GetPresetCount() const
{
    return m_Record.m_nPresetCount < 0 ? 0 : m_Record.m_nPresetCount;
}

int PtzDefinition::Build(PtzTable table, int& nCount, const uint8_t*& pBytes, int& nStopTime)
{
    nCount = 0;
    pBytes = m_OutBuf;
    // Checked before the empty table, so a failed definition never gives bytes to send.
    if (m_bFailed) return -1;
    const PtzCommandTable& t = m_Record.Table(table);
    if (t.nCount <= 0) return 0;
    const bool zoom = table == PtzTable::ZoomInStart || table == PtzTable::ZoomOutStart ||
                      table == PtzTable::ZoomStop;
    // Zoom tables have stop times of their own; the other tables, focus included, share
    // m_PtStopTimes.
    const int32_t* stopTimes = zoom ? m_Record.m_ZoomStopTimes : m_Record.m_PtStopTimes;
    const int index = m_Record.m_nAddrIndex;

    int total = 0;
    for (int i = 0; i < t.nCount && i < kPtzCommandsPerTable; ++i) {
        const PtzCommand& c = t.Commands[i];
        // A table without commands has already returned 0, whatever the address index. Failing
        // here leaves nCount at 0 even if earlier commands were copied.
        if (index <= 0 || c.nCount >= kPtzByteSlots) return -1;
        if (c.nCount > 0) {
            std::memcpy(m_OutBuf + total, c.Bytes, static_cast<size_t>(c.nCount));
            total += c.nCount;
        }
        // Five stop times: an address index past them has none.
        nStopTime = index <= kPtzSpeedCount ? stopTimes[index - 1] : 0;
    }
    nCount = total;
    return total;
}

int PtzDefinition::GetPresetGo(int index, int& nCount, const uint8_t*& pBytes) const
{
    nCount = 0;
    pBytes = m_Record.m_PresetGo[0].Bytes;
    if (index >= 0 && index < kPtzPresetCount && m_Record.m_PresetGo[index].nLength >= 0) {
        nCount = m_Record.m_PresetGo[index].nLength;
        pBytes = m_Record.m_PresetGo[index].Bytes;
    }
    return nCount;
}

PtzMenuBits ComputePtzMenuBitMask(const PtzDefinition& definition)
{
    const bool bits[] = {
        definition.SupportsHome(), definition.SupportsAutoFocus(), definition.SupportsTilt(),
        definition.SupportsPan(),  definition.SupportsZoom(),      definition.SupportsFocus(),
        definition.SupportsAuto(), definition.SupportsPreset(),
    };
    PtzMenuBits out;
    // The position in the list is the bit number, so reordering it would change the mask: tilt and
    // pan alone give 0x04 | 0x08 = 0x0C.
    for (size_t i = 0; i < std::size(bits); ++i)
        if (bits[i]) out.nMask |= 1u << i;
    out.nPresetCount = definition.GetPresetCount();
    return out;
}

}  // namespace orvela

/*
 * Searches the same text twice: first for a key line whose value is the protocol name, then from
 * the top for the file name under the number in that key.
 */
#include "ptz/PtzInfoIni.h"

#include "ptz/PtzLineReader.h"

namespace orvela {

bool FindPtzDefinitionName(std::string_view infoText, std::string_view protocolName,
                           std::string& fileName)
{
    fileName.clear();
    protocolName = protocolName.substr(0, protocolName.find('\0'));
    PtzLineReader lines(infoText);
    PtzLine line;
    bool found = false;
    while (!found && lines.Next(line))
        found = line.bKeyLine && PtzEqualNoCase(line.value, protocolName);
    if (!found) return false;

    // The entry number is the last word of the key ("Short 3" gives 3).
    const std::string wanted =
        "Ini Name " + std::to_string(PtzParseDecimal(PtzLastWord(line.key, 3)));
    // Starting over lets the file name line stand before the line that names the protocol.
    lines.Rewind();
    while (lines.Next(line)) {
        if (line.bKeyLine && PtzEqualNoCase(line.key, wanted)) {
            fileName = std::string(line.value) + ".ini";
            return true;
        }
    }
    return false;
}

}  // namespace orvela

#pragma once

// Info.ini maps the protocol names a server reports to definition files, one pair of lines
// per protocol: "Short n=<protocol name>" and "Ini Name n=<file name without .ini>".

#include <string>
#include <string_view>

namespace orvela {

// The definition file's name for `protocolName` (letter case ignored): the upper-cased
// value of the "Ini Name n" line, followed by ".ini". False when there is none.
[[nodiscard]] bool FindPtzDefinitionName(std::string_view infoText, std::string_view protocolName,
                                         std::string& fileName);

}  // namespace orvela

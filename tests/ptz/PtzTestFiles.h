#pragma once
// Definitions from texts kept in the test: Info.ini maps "TEST" to the file TEST.ini.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ptz/PtzDefinition.h"

namespace orvela::testing {

inline const std::string kTestInfo = "Short 1=TEST\nIni Name 1=Test\n";

inline std::unique_ptr<PtzDefinition> LoadText(const std::string& definition, int addrIndex = 1,
                                               const std::string& info = kTestInfo,
                                               const std::string& protocol = "TEST")
{
    auto reader = [&](std::string_view path, std::string& text) {
        if (path == kPtzInfoIniPath)
            text = info;
        else if (path == "PtzProto\\TEST.ini")
            text = definition;
        else
            return false;
        return true;
    };
    return std::make_unique<PtzDefinition>(protocol, addrIndex, reader);
}

// "FF 01 25" as bytes.
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::istringstream in(text);
    std::vector<uint8_t> out;
    unsigned v = 0;
    while (in >> std::hex >> v) out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline std::vector<uint8_t> Built(PtzDefinition& d, PtzTable table, int* stopTime = nullptr)
{
    int n = -2;
    const uint8_t* p = nullptr;
    int t = -777;
    const int r = d.Build(table, n, p, t);
    if (stopTime) *stopTime = t;
    if (r < 0) return {0xEE, 0xEE};  // marks a failed build, never a frame of these tests
    return std::vector<uint8_t>(p, p + n);
}

inline std::vector<uint8_t> PresetGo(const PtzDefinition& d, int index)
{
    int n = -2;
    const uint8_t* p = nullptr;
    (void)d.GetPresetGo(index, n, p);
    return std::vector<uint8_t>(p, p + n);
}

// A command section of one command with the given byte values.
inline std::string Section(const std::string& name, const std::vector<std::string>& bytes,
                           const std::string& cmdNo = "1")
{
    std::string s = name + "\nCmd No=" + cmdNo + "\nCmd 1=" + std::to_string(bytes.size()) + "\n";
    for (size_t i = 0; i < bytes.size(); ++i)
        s += "Cmd 1_" + std::to_string(i + 1) + "=" + bytes[i] + "\n";
    return s;
}

}  // namespace orvela::testing

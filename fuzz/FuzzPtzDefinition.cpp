// A camera protocol definition and the Info.ini that names it, from any bytes. Up to the
// first zero byte the input is Info.ini and the rest the definition file; an input without
// a zero byte is a definition that a fixed Info.ini names. Whatever they say, the record
// and the builders stay within their room.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "ptz/PtzDefinition.h"
#include "tests/ptz/PtzRecordBounds.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view info =
        zero == std::string_view::npos ? "Short 1=FUZZ\nIni Name 1=Fuzz\n" : input.substr(0, zero);
    const std::string_view file = zero == std::string_view::npos ? input : input.substr(zero + 1);

    auto reader = [&](std::string_view path, std::string& text) {
        FUZZ_CHECK(path.size() <= kPtzMaxPath);
        text = path == kPtzInfoIniPath ? info : file;
        return true;
    };
    // Address indices below, inside and past the record's lists.
    const int addrIndex = static_cast<int>(size % 20) - 2;
    PtzDefinition d("FUZZ", addrIndex, reader);
    const char* fault = testing::PtzBoundsFault(d);
    if (fault) std::fprintf(stderr, "bounds: %s\n", fault);
    FUZZ_CHECK(fault == nullptr);
    return 0;
}

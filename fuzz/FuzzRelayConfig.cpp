// The relay's configuration file as `orvela relay --config` reads it: any bytes. Either it is
// refused with the file named first, or every device it gives has a name fit for a URL, a
// port and a host, and no name twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "bridge/RelayConfig.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvela::bridge;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RelayConfig config;
    std::string error;
    if (!ParseRelayConfig(text, "f.toml", "", config, error)) {
        FUZZ_CHECK(error.rfind("f.toml:", 0) == 0);
        return 0;
    }
    FUZZ_CHECK(CheckRelayConfig(config, error));
    std::set<std::string> names;
    for (const RelayDevice& d : config.m_Devices) {
        FUZZ_CHECK(ValidDeviceName(d.m_szName));
        FUZZ_CHECK(names.insert(d.m_szName).second);
        FUZZ_CHECK(d.m_nPort >= 1 && d.m_nPort <= 65535);
        FUZZ_CHECK(!d.m_szHost.empty() && d.m_szHost.size() <= size_t(kMaxConnectFieldLength));
        FUZZ_CHECK(d.m_Password.m_szEnv.empty() || d.m_Password.m_szFile.empty());
    }
    FUZZ_CHECK(config.m_nListenPort >= 0 && config.m_nListenPort <= 65535);
    return 0;
}

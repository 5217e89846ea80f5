// A request path as the relay's HTTP front gets it: any bytes. A camera route always names a
// device fit for a URL and a camera in range, and printing it back gives the same path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/CameraHub.h"
#include "bridge/RelayConfig.h"
#include "bridge/RequestPath.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace orvela::bridge;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const RequestPath r = ParseRequestPath(path);
    using Kind = RequestPath::Kind;
    if (r.m_Kind == Kind::Stream || r.m_Kind == Kind::Snapshot) {
        FUZZ_CHECK(ValidDeviceName(r.m_szDevice));
        FUZZ_CHECK(r.m_nCamera >= 1 && r.m_nCamera <= kMaxRelayCameras);
        const std::string back = "/" + r.m_szDevice + "/" + std::to_string(r.m_nCamera) +
                                 (r.m_Kind == Kind::Stream ? "/mjpeg" : "/snapshot.jpg");
        FUZZ_CHECK(back == path);
    } else {
        FUZZ_CHECK(r.m_szDevice.empty() && r.m_nCamera == 0);
    }
    return 0;
}

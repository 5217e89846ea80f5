#pragma once

// What a request's path asks the relay for: "/", "/status", "/metrics",
// "/DEVICE/CAMERA/mjpeg" or "/DEVICE/CAMERA/snapshot.jpg", with DEVICE a device's name (letters,
// digits, '-', '_') and CAMERA its 1-based entry without leading zeros. Anything else is
// NotFound; nothing of the path is ever used as a file name.
#include <string>
#include <string_view>

namespace orvela::bridge {

struct RequestPath {
    enum class Kind { NotFound, Index, Status, Metrics, Stream, Snapshot };
    Kind m_Kind = Kind::NotFound;
    std::string m_szDevice;  // Stream and Snapshot
    int m_nCamera = 0;       // Stream and Snapshot: 1 ... kMaxRelayCameras
};

[[nodiscard]] RequestPath ParseRequestPath(std::string_view path);

}  // namespace orvela::bridge

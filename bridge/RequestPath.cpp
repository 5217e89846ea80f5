/*
 * Splits a request path into a fixed page, or into a device name, camera number and picture kind.
 * ParseRequestPath fills in the device and camera only after the last check, so a refused path
 * leaves both at their defaults.
 */
#include "bridge/RequestPath.h"

#include "bridge/CameraHub.h"
#include "bridge/RelayConfig.h"

namespace orvela::bridge {

RequestPath ParseRequestPath(std::string_view path)
{
    RequestPath r;
    if (path == "/") r.m_Kind = RequestPath::Kind::Index;
    if (path == "/status") r.m_Kind = RequestPath::Kind::Status;
    if (path == "/metrics") r.m_Kind = RequestPath::Kind::Metrics;
    if (r.m_Kind != RequestPath::Kind::NotFound || path.size() < 2 || path[0] != '/') return r;

    path.remove_prefix(1);
    const size_t first = path.find('/');
    if (first == std::string_view::npos) return r;
    const std::string_view device = path.substr(0, first);
    const std::string_view rest = path.substr(first + 1);
    const size_t second = rest.find('/');
    if (second == std::string_view::npos) return r;
    const std::string_view camera = rest.substr(0, second);
    // Takes all that is left, further slashes included, so "mjpeg/" or "mjpeg/x" matches neither
    // name below.
    const std::string_view what = rest.substr(second + 1);

    if (!ValidDeviceName(device)) return r;
    // Two characters at most keep number far from overflow, and refusing a leading zero gives each
    // camera one spelling: "07" and "100" both end here.
    if (camera.empty() || camera.size() > 2 || camera[0] == '0') return r;
    int number = 0;
    for (char c : camera) {
        if (c < '0' || c > '9') return r;
        number = number * 10 + (c - '0');
    }
    if (number > kMaxRelayCameras) return r;
    RequestPath::Kind kind = RequestPath::Kind::NotFound;
    if (what == "mjpeg") kind = RequestPath::Kind::Stream;
    if (what == "snapshot.jpg") kind = RequestPath::Kind::Snapshot;
    if (kind == RequestPath::Kind::NotFound) return r;
    r.m_Kind = kind;
    r.m_szDevice = std::string(device);
    r.m_nCamera = number;
    return r;
}

}  // namespace orvela::bridge

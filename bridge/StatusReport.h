#pragma once

// The relay's pages made from the hub's status: `/status` (JSON), `/metrics` (Prometheus
// text format 0.0.4) and the index page. No secret is ever part of what they are made from.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/CameraHub.h"

namespace orvela::bridge {

struct FrontCounters {
    uint64_t m_nAuthFailures = 0;  // requests without the right user and password
    uint64_t m_nRefused = 0;       // 503 for a cap
    uint64_t m_nRequests = 0;
};

[[nodiscard]] std::string StatusJson(const std::vector<DeviceStatus>& devices,
                                     const FrontCounters& counters);
[[nodiscard]] std::string MetricsText(const std::vector<DeviceStatus>& devices,
                                      const FrontCounters& counters);
[[nodiscard]] std::string IndexHtml(const std::vector<DeviceStatus>& devices);
// Text safe inside HTML elements and attribute values.
[[nodiscard]] std::string HtmlEscape(const std::string& text);

}  // namespace orvela::bridge

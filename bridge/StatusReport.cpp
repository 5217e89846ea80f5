/*
 * Turns one list of device states, and for two of the pages the front's counters, into JSON,
 * Prometheus text or an HTML index. Each function walks devices and cameras in list order and
 * builds its whole answer as a string, with no state kept between calls. The zero-based position
 * in the camera list becomes the 1-based number in labels, captions and links. CameraPath makes
 * the links for both the JSON and the HTML, in the form ParseRequestPath takes apart again.
 */
#include "bridge/StatusReport.h"

#include <nlohmann/json.hpp>

namespace orvela::bridge {

namespace {

// The device name goes in unescaped, so it has to keep to the letters, digits, '-' and '_' that
// the URL allows. Index 0 of device "hall" with "mjpeg" gives "/hall/1/mjpeg".
std::string CameraPath(const DeviceStatus& d, size_t index, const char* what)
{
    return "/" + d.m_szName + "/" + std::to_string(index + 1) + "/" + what;
}

}  // namespace

// Works in a single pass over the input, so the ampersand that begins a replacement is not escaped
// a second time. Quotes are replaced as well because IndexHtml puts camera names inside a quoted
// alt value. The bytes of a multi-byte UTF-8 character match no case and pass unchanged.
std::string HtmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string StatusJson(const std::vector<DeviceStatus>& devices, const FrontCounters& counters)
{
    nlohmann::json root;
    root["devices"] = nlohmann::json::array();
    // Summed while the cameras are written, so the total agrees with the per-camera figures of the
    // same document.
    int clients = 0;
    for (const DeviceStatus& d : devices) {
        nlohmann::json device;
        device["name"] = d.m_szName;
        device["cameras_known"] = d.m_bCamerasKnown;
        device["cameras"] = nlohmann::json::array();
        for (size_t i = 0; i < d.m_Cameras.size(); ++i) {
            const CameraStatus& c = d.m_Cameras[i];
            clients += c.m_nClients;
            device["cameras"].push_back({
                {"camera", i + 1},
                {"name", c.m_szName},
                {"state", CameraStateName(c.m_State)},
                {"message", c.m_szMessage},
                {"last_error", c.m_szLastError},
                {"clients", c.m_nClients},
                {"frames_in", c.m_nFramesIn},
                {"frames_out", c.m_nFramesOut},
                {"sessions", c.m_nSessions},
                {"width", c.m_nWidth},
                {"height", c.m_nHeight},
                {"mjpeg", CameraPath(d, i, "mjpeg")},
                {"snapshot", CameraPath(d, i, "snapshot.jpg")},
            });
        }
        root["devices"].push_back(std::move(device));
    }
    root["clients"] = clients;
    root["auth_failures"] = counters.m_nAuthFailures;
    root["refused"] = counters.m_nRefused;
    root["requests"] = counters.m_nRequests;
    // Names from a device may hold any bytes: replaced, never a failure.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string MetricsText(const std::vector<DeviceStatus>& devices, const FrontCounters& counters)
{
    // One row for each per-camera metric. The lambdas capture nothing, which lets them convert to
    // the plain function pointer in value and the table be static.
    struct Family {
        const char* name;
        const char* type;
        const char* help;
        uint64_t (*value)(const CameraStatus&);
    };
    static const Family kFamilies[] = {
        {"orvela_relay_camera_clients", "gauge", "Stream clients of the camera.",
         [](const CameraStatus& c) { return uint64_t(c.m_nClients); }},
        {"orvela_relay_camera_frames_in_total", "counter", "Pictures the camera's sessions showed.",
         [](const CameraStatus& c) { return c.m_nFramesIn; }},
        {"orvela_relay_camera_frames_out_total", "counter", "Pictures sent to stream clients.",
         [](const CameraStatus& c) { return c.m_nFramesOut; }},
        {"orvela_relay_camera_sessions_total", "counter", "Upstream sessions started.",
         [](const CameraStatus& c) { return c.m_nSessions; }},
        {"orvela_relay_camera_streaming", "gauge", "1 while the upstream session streams.",
         [](const CameraStatus& c) { return uint64_t(c.m_State == CameraState::Streaming); }},
    };
    std::string out;
    // The metric is the outer loop because the text format wants all samples of one metric
    // together, below its HELP and TYPE lines. The second camera of "hall" with three clients
    // gives orvela_relay_camera_clients{device="hall",camera="2"} 3.
    for (const Family& f : kFamilies) {
        out += std::string("# HELP ") + f.name + " " + f.help + "\n";
        out += std::string("# TYPE ") + f.name + " " + f.type + "\n";
        for (const DeviceStatus& d : devices)
            for (size_t i = 0; i < d.m_Cameras.size(); ++i)
                out += std::string(f.name) + "{device=\"" + d.m_szName + "\",camera=\"" +
                       std::to_string(i + 1) + "\"} " + std::to_string(f.value(d.m_Cameras[i])) +
                       "\n";
    }
    // The two front counters carry no labels and are written once, even when there are no devices.
    out += "# HELP orvela_relay_auth_failures_total Requests refused for a missing or wrong "
           "password.\n# TYPE orvela_relay_auth_failures_total counter\n"
           "orvela_relay_auth_failures_total " +
           std::to_string(counters.m_nAuthFailures) + "\n";
    out += "# HELP orvela_relay_refused_total Requests refused for a client cap.\n"
           "# TYPE orvela_relay_refused_total counter\norvela_relay_refused_total " +
           std::to_string(counters.m_nRefused) + "\n";
    return out;
}

std::string IndexHtml(const std::vector<DeviceStatus>& devices)
{
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Orvela relay</title>"
        "<style>figure{display:inline-block;margin:8px}</style></head><body>\n"
        "<h1>Orvela relay</h1>\n";
    for (const DeviceStatus& d : devices) {
        out += "<h2>" + HtmlEscape(d.m_szName) + "</h2>\n";
        if (d.m_Cameras.empty()) out += "<p>No camera known yet.</p>\n";
        for (size_t i = 0; i < d.m_Cameras.size(); ++i) {
            // Escaped once for both uses below, the alt value and the caption. The image source is
            // the live stream itself, so a browser that opens the page requests the stream of each
            // camera listed.
            const std::string name = HtmlEscape(d.m_Cameras[i].m_szName);
            out += "<figure><img src=\"" + CameraPath(d, i, "mjpeg") + "\" alt=\"" + name +
                   "\"><figcaption><a href=\"" + CameraPath(d, i, "snapshot.jpg") + "\">" +
                   std::to_string(i + 1) + ": " + name + "</a></figcaption></figure>\n";
        }
    }
    out += "<p><a href=\"/status\">Status</a> | <a href=\"/metrics\">Metrics</a></p>\n"
           "</body></html>\n";
    return out;
}

}  // namespace orvela::bridge

#include "bridge/RelayConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "platform/kernel/Files.h"
#include "platform/kernel/Socket.h"

// The reader is compiled here, without exceptions, so a bad file is a result and not a throw.
#define TOML_EXCEPTIONS 0
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace orvela::bridge {

namespace {

constexpr int64_t kMaxIdleSeconds = 86400;
constexpr int64_t kMaxClientsLimit = 4096;

// Collects the first error: "FILE:LINE: KEY: REASON".
class Reader {
public:
    Reader(const std::string& fileName, const std::string& baseDir, std::string& error)
        : m_szFile(fileName), m_szBase(baseDir), m_Error(error)
    {
    }

    [[nodiscard]] bool Failed() const { return m_bFailed; }

    void Fail(const toml::source_region& where, std::string_view key, const std::string& why)
    {
        if (m_bFailed) return;
        m_bFailed = true;
        m_Error = m_szFile + ":" + std::to_string(where.begin.line) + ": " + std::string(key) +
                  ": " + why;
    }

    // Every key of `table` must be one of `known`.
    void OnlyKnown(const toml::table& table, std::string_view prefix,
                   std::initializer_list<std::string_view> known)
    {
        for (auto&& [k, v] : table) {
            if (std::find(known.begin(), known.end(), k.str()) != known.end()) continue;
            const bool secret = k.str() == "password" &&
                                std::find(known.begin(), known.end(), "password_env") != known.end();
            Fail(k.source(), Qualified(prefix, k.str()),
                 secret ? "never the password itself: name it with password_env or password_file"
                        : "unknown key");
        }
    }

    void String(const toml::table& table, std::string_view prefix, std::string_view key,
                std::string& out, size_t maxLength, bool required,
                const std::function<bool(std::string_view)>& valid = {},
                const char* rule = nullptr)
    {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) Fail(table.source(), Qualified(prefix, key), "missing");
            return;
        }
        const auto* text = node->as_string();
        const std::string& value = text ? text->get() : std::string();
        if (!text || value.empty() || value.size() > maxLength ||
            value.find('\0') != std::string::npos || (valid && !valid(value))) {
            Fail(node->source(), Qualified(prefix, key),
                 rule ? rule
                      : "must be a text of 1 to " + std::to_string(maxLength) + " characters");
            return;
        }
        out = value;
    }

    void Integer(const toml::table& table, std::string_view prefix, std::string_view key, int& out,
                 int64_t low, int64_t high, bool required)
    {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) Fail(table.source(), Qualified(prefix, key), "missing");
            return;
        }
        const auto* number = node->as_integer();
        if (!number || number->get() < low || number->get() > high) {
            Fail(node->source(), Qualified(prefix, key),
                 "must be a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
            return;
        }
        out = static_cast<int>(number->get());
    }

    // A file name, taken from the configuration's folder when relative.
    void FileName(const toml::table& table, std::string_view prefix, std::string_view key,
                  std::string& out, bool required)
    {
        String(table, prefix, key, out, 4096, required);
        if (out.empty() || m_szBase.empty() || std::filesystem::path(out).is_absolute()) return;
        out = (std::filesystem::path(m_szBase) / out).string();
    }

    void Secret(const toml::table& table, std::string_view prefix, SecretRef& secret)
    {
        String(table, prefix, "password_env", secret.m_szEnv, 255, false);
        FileName(table, prefix, "password_file", secret.m_szFile, false);
        if (!secret.m_szEnv.empty() && !secret.m_szFile.empty())
            Fail(table.get("password_file")->source(), Qualified(prefix, "password_file"),
                 "give password_env or password_file, not both");
    }

    static std::string Qualified(std::string_view prefix, std::string_view key)
    {
        return prefix.empty() ? std::string(key) : std::string(prefix) + "." + std::string(key);
    }

private:
    std::string m_szFile;
    std::string m_szBase;
    std::string& m_Error;
    bool m_bFailed = false;
};

const toml::table* SubTable(Reader& r, const toml::table& root, std::string_view key)
{
    const toml::node* node = root.get(key);
    if (!node) return nullptr;
    const toml::table* table = node->as_table();
    if (!table) r.Fail(node->source(), key, "must be a table ([" + std::string(key) + "])");
    return table;
}

void ReadDevice(Reader& r, const toml::table& t, RelayDevice& d)
{
    constexpr std::string_view p = "device";
    r.OnlyKnown(t, p, {"name", "host", "port", "user", "password_env", "password_file"});
    r.String(t, p, "name", d.m_szName, kMaxDeviceNameLength, true, ValidDeviceName,
             "must be 1 to 32 letters, digits, '-' or '_'");
    r.String(t, p, "host", d.m_szHost, kMaxConnectFieldLength, true);
    r.Integer(t, p, "port", d.m_nPort, 1, 65535, true);
    r.String(t, p, "user", d.m_szUser, kMaxConnectFieldLength, false);
    r.Secret(t, p, d.m_Password);
}

}  // namespace

bool ValidDeviceName(std::string_view name)
{
    if (name.empty() || name.size() > size_t(kMaxDeviceNameLength)) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

bool ParseListenAddress(std::string_view text, std::string& host, int& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    const std::string address(text.substr(0, colon));
    uint32_t parsed = 0;
    if (!plat::ParseDottedIPv4(address.c_str(), parsed)) return false;
    const std::string_view digits = text.substr(colon + 1);
    if (digits.size() > 5) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    host = address;
    port = value;
    return true;
}

bool IsLoopbackAddress(const std::string& host)
{
    uint32_t parsed = 0;
    if (!plat::ParseDottedIPv4(host.c_str(), parsed)) return false;
    // Network order: the first byte in memory is the first number of the address.
    uint8_t first = 0;
    std::memcpy(&first, &parsed, 1);
    return first == 127;
}

bool CheckRelayConfig(const RelayConfig& config, std::string& error)
{
    if (config.m_Devices.empty()) {
        error = "no device to relay";
        return false;
    }
    std::set<std::string> names;
    for (const RelayDevice& d : config.m_Devices) {
        if (!ValidDeviceName(d.m_szName)) {
            error = "device name '" + d.m_szName + "' must be 1 to 32 letters, digits, '-' or '_'";
            return false;
        }
        if (!names.insert(d.m_szName).second) {
            error = "device name '" + d.m_szName + "' is given twice";
            return false;
        }
    }
    if (config.m_nMaxClientsPerCamera < 1 || config.m_nMaxClients < 1 ||
        config.m_nMaxClientsPerCamera > kMaxClientsLimit || config.m_nMaxClients > kMaxClientsLimit) {
        error = "the client caps must be from 1 to " + std::to_string(kMaxClientsLimit);
        return false;
    }
    if (config.m_nIdleSeconds < 0 || config.m_nIdleSeconds > kMaxIdleSeconds) {
        error = "the idle time must be from 0 to " + std::to_string(kMaxIdleSeconds) + " seconds";
        return false;
    }
    return true;
}

bool ParseRelayConfig(std::string_view text, const std::string& fileName,
                      const std::string& baseDir, RelayConfig& config, std::string& error)
{
    config = RelayConfig{};
    toml::parse_result parsed = toml::parse(text, fileName);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        error = fileName + ":" + std::to_string(e.source().begin.line) + ": " +
                std::string(e.description());
        return false;
    }
    const toml::table& root = parsed.table();
    Reader r(fileName, baseDir, error);
    r.OnlyKnown(root, "",
                {"listen", "idle_seconds", "max_clients_per_camera", "max_clients", "auth", "tls",
                 "device"});
    std::string listen;
    r.String(root, "", "listen", listen, 64, false,
             [&config](std::string_view v) {
                 return ParseListenAddress(v, config.m_szListenHost, config.m_nListenPort);
             },
             "must be \"IPV4-ADDRESS:PORT\" with a port from 0 to 65535");
    r.Integer(root, "", "idle_seconds", config.m_nIdleSeconds, 0, kMaxIdleSeconds, false);
    r.Integer(root, "", "max_clients_per_camera", config.m_nMaxClientsPerCamera, 1,
              kMaxClientsLimit, false);
    r.Integer(root, "", "max_clients", config.m_nMaxClients, 1, kMaxClientsLimit, false);

    if (const toml::table* auth = SubTable(r, root, "auth")) {
        config.m_Auth.m_bEnabled = true;
        r.OnlyKnown(*auth, "auth", {"user", "password_env", "password_file"});
        r.String(*auth, "auth", "user", config.m_Auth.m_szUser, 255, true,
                 [](std::string_view v) { return v.find(':') == std::string_view::npos; },
                 "must be a text of 1 to 255 characters without ':'");
        r.Secret(*auth, "auth", config.m_Auth.m_Password);
        if (!r.Failed() && config.m_Auth.m_Password.m_szEnv.empty() &&
            config.m_Auth.m_Password.m_szFile.empty())
            r.Fail(auth->source(), "auth", "needs password_env or password_file");
    }
    if (const toml::table* tls = SubTable(r, root, "tls")) {
        config.m_Tls.m_bEnabled = true;
        r.OnlyKnown(*tls, "tls", {"cert_file", "key_file"});
        r.FileName(*tls, "tls", "cert_file", config.m_Tls.m_szCertFile, true);
        r.FileName(*tls, "tls", "key_file", config.m_Tls.m_szKeyFile, true);
    }

    if (const toml::node* devices = root.get("device")) {
        const toml::array* list = devices->as_array();
        if (!list || !list->is_array_of_tables()) {
            r.Fail(devices->source(), "device", "must be tables ([[device]])");
        } else {
            std::set<std::string> names;
            for (const toml::node& entry : *list) {
                RelayDevice d;
                ReadDevice(r, *entry.as_table(), d);
                if (r.Failed()) break;
                if (!names.insert(d.m_szName).second) {
                    r.Fail(entry.as_table()->get("name")->source(), "device.name",
                           "'" + d.m_szName + "' is given twice");
                    break;
                }
                config.m_Devices.push_back(std::move(d));
            }
        }
    }
    if (!r.Failed() && config.m_Devices.empty())
        r.Fail(root.source(), "device", "no [[device]] to relay");
    return !r.Failed();
}

bool LoadRelayConfig(const std::string& path, RelayConfig& config, std::string& error)
{
    plat::File in;
    if (!in.OpenHost(path, plat::FileMode::OpenExisting)) {
        error = "cannot read the configuration file " + path;
        return false;
    }
    std::string text(kMaxRelayConfigBytes + 1, '\0');
    const int64_t got = in.Read(text.data(), text.size());
    if (got < 0) {
        error = "cannot read the configuration file " + path;
        return false;
    }
    if (size_t(got) > kMaxRelayConfigBytes) {
        error = path + ": longer than " + std::to_string(kMaxRelayConfigBytes) + " bytes";
        return false;
    }
    text.resize(size_t(got));
    const std::string base = std::filesystem::path(path).parent_path().string();
    return ParseRelayConfig(text, path, base, config, error);
}

}  // namespace orvela::bridge

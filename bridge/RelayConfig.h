#pragma once

// The relay's configuration: what `orvela relay --config FILE` reads (TOML) and what its short
// form builds from options. Secrets are named, never held: a password is an environment
// variable or a private file, read when the relay starts.
#include <string>
#include <string_view>
#include <vector>

namespace orvela::bridge {

inline constexpr int kRelayDefaultPort = 8090;
inline constexpr int kMaxDeviceNameLength = 32;
// The live session's connection fields hold 39 units and a terminating zero.
inline constexpr int kMaxConnectFieldLength = 39;

// Where a password comes from: one of the two, or neither for an empty password.
struct SecretRef {
    std::string m_szEnv;
    std::string m_szFile;
};

struct RelayDevice {
    std::string m_szName;  // the URL's DEVICE: letters, digits, '-', '_'
    std::string m_szHost;
    int m_nPort = 0;
    std::string m_szUser;  // empty: the guest account
    SecretRef m_Password;
};

struct RelayAuth {
    bool m_bEnabled = false;
    std::string m_szUser;
    SecretRef m_Password;
};

struct RelayTls {
    bool m_bEnabled = false;
    std::string m_szCertFile;
    std::string m_szKeyFile;
};

struct RelayConfig {
    std::string m_szListenHost = "127.0.0.1";  // an IPv4 address
    int m_nListenPort = kRelayDefaultPort;     // 0: a free port
    int m_nIdleSeconds = 10;
    int m_nMaxClientsPerCamera = 16;
    int m_nMaxClients = 64;
    RelayAuth m_Auth;
    RelayTls m_Tls;
    std::vector<RelayDevice> m_Devices;
};

// Reads the configuration from `text`, naming `fileName` in messages. False with `error` set
// to "FILE:LINE: key: reason" for the first unknown key, bad value, duplicate name, missing
// key, or a TOML syntax error; `config` is then unspecified. Relative file names in [auth],
// [tls] and the devices are taken from `baseDir` (empty: as written).
[[nodiscard]] bool ParseRelayConfig(std::string_view text, const std::string& fileName,
                                    const std::string& baseDir, RelayConfig& config,
                                    std::string& error);

// Reads and parses a configuration file (at most kMaxRelayConfigBytes).
inline constexpr size_t kMaxRelayConfigBytes = 1 << 20;
[[nodiscard]] bool LoadRelayConfig(const std::string& path, RelayConfig& config,
                                   std::string& error);

// "ADDR:PORT" with an IPv4 address and a port 0 ... 65535.
[[nodiscard]] bool ParseListenAddress(std::string_view text, std::string& host, int& port);

// Whether `name` may be a device's name in a URL.
[[nodiscard]] bool ValidDeviceName(std::string_view name);

// Whether the address is a loopback one (127.0.0.0/8), where no one else can listen in.
[[nodiscard]] bool IsLoopbackAddress(const std::string& host);

// The checks a configuration from options or a file must pass before the relay starts
// (ranges, unique device names, at least one device). False with `error` set.
[[nodiscard]] bool CheckRelayConfig(const RelayConfig& config, std::string& error);

}  // namespace orvela::bridge

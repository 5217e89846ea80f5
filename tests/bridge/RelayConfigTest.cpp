/*
 * Tests the reading of the relay's TOML configuration from texts held in memory: a full example, a
 * minimal one and a table of refused ones, then the parsing of listen addresses. ParseRelayConfig
 * gets the text, the file name to show in messages and the directory that relative file names are
 * joined to, and fills either the config or the error. The refusal table fixes the start of each
 * message, line number included, so moving a line in its texts changes what is expected.
 */
#include "bridge/RelayConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace orvela::bridge {
namespace {

// The plain keys stand first because in TOML a key after a [table] header belongs to that table.
// The test below compares these values one by one, so the two change together.
constexpr const char* kIssueExample = R"(listen = "127.0.0.1:8090"
idle_seconds = 10
max_clients_per_camera = 16
max_clients = 64
[auth]
user = "viewer"
password_file = "relay.pw"
[tls]
cert_file = "relay.crt"
key_file = "relay.key"
[[device]]
name = "gate"
host = "127.0.0.1"
port = 5000
user = "admin"
password_env = "GATE_PW"
)";

TEST(RelayConfig, ReadsEveryKeyOfTheExample)
{
    RelayConfig c;
    std::string error;
    ASSERT_TRUE(ParseRelayConfig(kIssueExample, "relay.toml", "/etc/orvela", c, error)) << error;
    EXPECT_EQ(c.m_szListenHost, "127.0.0.1");
    EXPECT_EQ(c.m_nListenPort, 8090);
    EXPECT_EQ(c.m_nIdleSeconds, 10);
    EXPECT_EQ(c.m_nMaxClientsPerCamera, 16);
    EXPECT_EQ(c.m_nMaxClients, 64);
    EXPECT_TRUE(c.m_Auth.m_bEnabled);
    EXPECT_EQ(c.m_Auth.m_szUser, "viewer");
    EXPECT_EQ(c.m_Auth.m_Password.m_szFile, "/etc/orvela/relay.pw");  // beside the file
    EXPECT_TRUE(c.m_Tls.m_bEnabled);
    EXPECT_EQ(c.m_Tls.m_szCertFile, "/etc/orvela/relay.crt");
    EXPECT_EQ(c.m_Tls.m_szKeyFile, "/etc/orvela/relay.key");
    ASSERT_EQ(c.m_Devices.size(), 1u);
    EXPECT_EQ(c.m_Devices[0].m_szName, "gate");
    EXPECT_EQ(c.m_Devices[0].m_szHost, "127.0.0.1");
    EXPECT_EQ(c.m_Devices[0].m_nPort, 5000);
    EXPECT_EQ(c.m_Devices[0].m_szUser, "admin");
    // The config keeps the name of the environment variable, not its value.
    EXPECT_EQ(c.m_Devices[0].m_Password.m_szEnv, "GATE_PW");
}

TEST(RelayConfig, DefaultsWithOnlyADevice)
{
    RelayConfig c;
    std::string error;
    // The second device takes the edges of what is allowed: a name with a hyphen, a digit, an
    // underscore and a capital, and the highest port.
    ASSERT_TRUE(ParseRelayConfig("[[device]]\nname=\"a\"\nhost=\"h\"\nport=1\n[[device]]\n"
                                 "name=\"b-2_X\"\nhost=\"h\"\nport=65535\n",
                                 "r.toml", "", c, error))
        << error;
    EXPECT_EQ(c.m_szListenHost, "127.0.0.1");
    EXPECT_EQ(c.m_nListenPort, 8090);
    EXPECT_EQ(c.m_nIdleSeconds, 10);
    EXPECT_FALSE(c.m_Auth.m_bEnabled);
    EXPECT_FALSE(c.m_Tls.m_bEnabled);
    ASSERT_EQ(c.m_Devices.size(), 2u);
    // A device may leave out its user and its password source; both then stay empty.
    EXPECT_TRUE(c.m_Devices[1].m_szUser.empty());
    EXPECT_TRUE(c.m_Devices[1].m_Password.m_szEnv.empty());
}

// Each bad file is refused with the file, the line and the key named.
TEST(RelayConfig, RefusesBadFilesNamingLineAndKey)
{
    const std::string dev = "[[device]]\nname = \"gate\"\nhost = \"h\"\nport = 5000\n";
    struct Case {
        std::string text;
        std::string expected;  // the start of the message
        const char* why;
    } cases[] = {
        {"lisen = \"127.0.0.1:1\"\n" + dev, "r.toml:1: lisen: unknown key", "a misspelt key"},
        {dev + "colour = 1\n", "r.toml:5: device.colour: unknown key", "unknown device key"},
        {"[auth]\nuser=\"u\"\npassword_env=\"E\"\nsalt=1\n" + dev, "r.toml:4: auth.salt: unknown",
         "unknown auth key"},
        {"[tls]\ncert_file=\"c\"\nkey_file=\"k\"\nca=1\n" + dev, "r.toml:4: tls.ca: unknown",
         "unknown tls key"},
        {"idle_seconds = \"10\"\n" + dev, "r.toml:1: idle_seconds: must be a whole number",
         "a text where a number belongs"},
        {"idle_seconds = -1\n" + dev, "r.toml:1: idle_seconds: must be", "negative idle time"},
        {"max_clients = 0\n" + dev, "r.toml:1: max_clients: must be", "a cap of nothing"},
        {"max_clients_per_camera = 1.5\n" + dev, "r.toml:1: max_clients_per_camera: must be",
         "a fraction"},
        {"listen = \"0.0.0.0\"\n" + dev, "r.toml:1: listen: must be", "no port"},
        {"listen = \"127.0.0.1:65536\"\n" + dev, "r.toml:1: listen: must be", "port too large"},
        {"listen = \"localhost:80\"\n" + dev, "r.toml:1: listen: must be", "not an address"},
        {"[[device]]\nname = \"ga te\"\nhost = \"h\"\nport = 5000\n",
         "r.toml:2: device.name: must be 1 to 32 letters", "a space cannot be in a URL"},
        {"[[device]]\nname = \"g/../x\"\nhost = \"h\"\nport = 5000\n",
         "r.toml:2: device.name: must be", "a path in a name"},
        {"[[device]]\nname = \"gate\"\nhost = \"h\"\nport = 0\n", "r.toml:4: device.port: must be",
         "port 0 of a device"},
        {"[[device]]\nname = \"gate\"\nport = 5000\n", "r.toml:1: device.host: missing",
         "no host"},
        {"[[device]]\nname = \"gate\"\nhost = \"" + std::string(40, 'h') + "\"\nport = 5000\n",
         "r.toml:3: device.host: must be a text of 1 to 39", "longer than the field"},
        {dev + dev, "r.toml:6: device.name: 'gate' is given twice", "a duplicate device name"},
        {dev + "password = \"secret\"\n", "r.toml:5: device.password: never the password",
         "a password in the file"},
        {dev + "password_env = \"A\"\npassword_file = \"f\"\n",
         "r.toml:6: device.password_file: give password_env or password_file, not both",
         "two sources"},
        {"[auth]\nuser = \"viewer\"\n" + dev, "r.toml:1: auth: needs password_env",
         "auth without a password"},
        {"[auth]\nuser = \"a:b\"\npassword_env = \"E\"\n" + dev, "r.toml:2: auth.user: must be",
         "a colon cannot be in a Basic user"},
        {"[tls]\ncert_file = \"c\"\n" + dev, "r.toml:1: tls.key_file: missing", "no key"},
        {"auth = 1\n" + dev, "r.toml:1: auth: must be a table", "auth not a table"},
        {"device = 1\n", "r.toml:1: device: must be tables", "device not tables"},
        {"idle_seconds = 3\n", "r.toml:1: device: no [[device]]", "nothing to relay"},
        {"idle_seconds = 1\nidle_seconds = 2\n" + dev, "r.toml:2: ", "a duplicate key"},
        {"listen = \"127.0.0.1:1\n" + dev, "r.toml:1: ", "an unterminated text"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that nothing left by an earlier text can satisfy the checks.
        RelayConfig config;
        std::string error;
        EXPECT_FALSE(ParseRelayConfig(c.text, "r.toml", "", config, error)) << c.why;
        // rfind with position 0 can match only at the start, so this is a prefix test: the rest of
        // a message may change freely.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.why << ": " << error;
    }
}

TEST(RelayConfig, ListenAddresses)
{
    // The port column counts only where ok is true. Port 0 is accepted here, though it is refused
    // for a device: a listener on port 0 gets a free port from the system.
    struct Case {
        const char* text;
        bool ok;
        int port;
    } cases[] = {
        {"127.0.0.1:0", true, 0},      {"0.0.0.0:8090", true, 8090}, {"10.1.2.3:65535", true, 65535},
        {"127.0.0.1:", false, 0},      {":80", false, 0},            {"127.0.0.1:8a", false, 0},
        {"127.0.0.1:999999", false, 0}, {"[::1]:80", false, 0},
    };
    for (const Case& c : cases) {
        std::string host;
        // Starts at -1 so that a port left unset cannot pass for the expected 0 of the first case.
        int port = -1;
        EXPECT_EQ(ParseListenAddress(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.8.0.1"));
    EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackAddress("192.168.1.2"));
}

}  // namespace
}  // namespace orvela::bridge

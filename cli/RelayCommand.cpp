/*
 * Turns the relay's command line, or the file it names, into a running HTTP server and holds the
 * main thread until a stop signal comes. The options become one RelayConfig, which is then split
 * into device addresses for the camera hub and FrontOptions for the HTTP front; the hub makes
 * camera sources from the addresses, and the front serves from the hub. The order matters: secrets
 * are read before anything listens, stop signals are blocked before the hub and the front start,
 * and the secrets are wiped once both are gone.
 */
#include "cli/RelayCommand.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>

#include <CLI/CLI.hpp>

#include "app/Resources.h"
#include "bridge/CameraHub.h"
#include "bridge/HttpFront.h"
#include "bridge/LiveCameraSource.h"
#include "bridge/PrivateFile.h"
#include "bridge/RelayConfig.h"
#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "platform/kernel/Text.h"

namespace orvela::cli {

namespace {

using namespace orvela::bridge;

struct RelayOptions {
    std::string m_szConfig;
    std::string m_szHost;
    // 0 stands for "not given": BuildConfig then refuses the short form.
    int m_nPort = 0;
    std::string m_szUser;
    std::string m_szPasswordEnv;
    std::string m_szPasswordFile;
    std::string m_szName = "device";
    std::string m_szListen;
    int m_nMaxClientsPerCamera = 16;
    int m_nMaxClients = 64;
    // In seconds; the hub's limit is in milliseconds.
    int m_nIdle = 10;
    bool m_bAllowUnauthenticated = false;
};

// The configuration the options give: the file's, or one device from the short form.
bool BuildConfig(const RelayOptions& o, RelayConfig& config, std::string& error)
{
    // The file stands alone: this returns before any short-form option is read, so --listen,
    // --name or --idle beside --config change nothing.
    if (!o.m_szConfig.empty()) return LoadRelayConfig(o.m_szConfig, config, error);
    if (o.m_szHost.empty() || o.m_nPort == 0) {
        error = "give --config FILE, or --host and --port of one device (see --help)";
        return false;
    }
    // Without --listen the host and port that RelayConfig starts with stay as they are.
    if (!o.m_szListen.empty() &&
        !ParseListenAddress(o.m_szListen, config.m_szListenHost, config.m_nListenPort)) {
        error = "--listen must be IPV4-ADDRESS:PORT, not " + o.m_szListen;
        return false;
    }
    config.m_nMaxClientsPerCamera = o.m_nMaxClientsPerCamera;
    config.m_nMaxClients = o.m_nMaxClients;
    config.m_nIdleSeconds = o.m_nIdle;
    RelayDevice d;
    d.m_szName = o.m_szName;
    d.m_szHost = o.m_szHost;
    d.m_nPort = o.m_nPort;
    d.m_szUser = o.m_szUser;
    // Only the names of the variable and the file go into the configuration; the password itself
    // is read later, in RunRelayCommand.
    d.m_Password.m_szEnv = o.m_szPasswordEnv;
    d.m_Password.m_szFile = o.m_szPasswordFile;
    config.m_Devices.push_back(d);
    return CheckRelayConfig(config, error);
}

// Blocks the stop signals in every thread started from here on; the main thread takes them
// with sigtimedwait, so no handler runs on another thread.
class StopSignals {
public:
    // Threads inherit the mask of the thread that starts them, so this object must exist before
    // the first of them. The former mask and SIGPIPE handler are kept for the destructor.
    StopSignals()
    {
        sigemptyset(&m_Set);
        sigaddset(&m_Set, SIGINT);
        sigaddset(&m_Set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_Set, &m_Old);
        // A client that goes away mid-write must not end the relay.
        m_OldPipe = std::signal(SIGPIPE, SIG_IGN);
    }
    ~StopSignals()
    {
        std::signal(SIGPIPE, m_OldPipe);
        pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
    }
    // The mask and the handler belong to the thread and the process; a copy would restore them a
    // second time.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The signal that came within a second, or 0.
    int Wait()
    {
        const timespec second{1, 0};
        // Yields the signal's number, such as 2 for SIGINT, or -1 when the second is over or the
        // wait was interrupted. Both of the latter become 0, so the caller simply waits again.
        const int got = sigtimedwait(&m_Set, nullptr, &second);
        return got > 0 ? got : 0;
    }

private:
    sigset_t m_Set{};
    sigset_t m_Old{};
    void (*m_OldPipe)(int) = nullptr;
};

void Wipe(std::u16string& text) { std::fill(text.begin(), text.end(), u'\0'); }
void Wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

}  // namespace

// Up to the StopSignals object each failure returns at once with kExitUsage. After it a failure
// only sets rc, so that the stops and the wipes at the end still run.
int RunRelayCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Serves the cameras of Video Servers and DVRs over HTTP for browsers, recorders and\n"
        "home-automation hubs: GET / lists them, /DEVICE/CAMERA/mjpeg streams one as MJPEG,\n"
        "/DEVICE/CAMERA/snapshot.jpg gives its newest picture, /status (JSON) and /metrics\n"
        "(Prometheus) tell how every session fares. One session per watched camera, however\n"
        "many clients, started by the first and stopped after the idle time.\n"
        "Either --config FILE (TOML: listen, idle_seconds, max_clients_per_camera, max_clients,\n"
        "[auth], [tls], [[device]]) or the short form for one device (--host, --port, ...).\n"
        "Passwords are never taken from the command line or the file itself: name an\n"
        "environment variable or a private file (mode 600).\n"
        "Prints \"Relay on http://ADDR:PORT/\" first once it listens; SIGINT or SIGTERM stop it\n"
        "(status 0); a bad configuration ends it with 1, an address it cannot listen on with 10.",
        "orvela relay"};
    RelayOptions o;
    auto* config = app.add_option("--config", o.m_szConfig, "The relay's configuration (TOML)");
    auto* host = app.add_option("--host", o.m_szHost, "Host name or IPv4 address of the device");
    app.add_option("--port", o.m_nPort, "TCP port of the device")->check(PortCheck());
    app.add_option("--user", o.m_szUser, "User name on the device (default: Guest)");
    auto* env = app.add_option("--password-env", o.m_szPasswordEnv,
                               "Environment variable holding the device's password");
    auto* file = app.add_option("--password-file", o.m_szPasswordFile,
                                "File whose first line is the device's password");
    // Giving both is a parse error, so no precedence between the two is needed.
    env->excludes(file);
    app.add_option("--name", o.m_szName, "The device's name in the URLs (default: device)");
    app.add_option("--listen", o.m_szListen, "ADDR:PORT to listen on (default 127.0.0.1:8090; "
                                             "port 0 takes a free one)");
    app.add_option("--max-clients-per-camera", o.m_nMaxClientsPerCamera,
                   "Stream clients of one camera (default 16)")
        ->check(CLI::Range(1, 4096));
    app.add_option("--max-clients", o.m_nMaxClients, "Stream clients in all (default 64)")
        ->check(CLI::Range(1, 4096));
    app.add_option("--idle", o.m_nIdle,
                   "Seconds a session with no client is kept (default 10)")
        ->check(CLI::Range(0, 86400));
    app.add_flag("--allow-unauthenticated", o.m_bAllowUnauthenticated,
                 "Listen on a non-loopback address without [auth]");
    config->excludes(host);
    // A false return ends the command: rc 0 stays 0, and any other code becomes kExitUsage, the
    // same status a bad configuration gives.
    if (int rc = 0; !ParseCommandLine(app, argc, argv, rc)) return rc == 0 ? 0 : kExitUsage;

    RelayConfig c;
    std::string error;
    if (!BuildConfig(o, c, error)) {
        PrintError(error);
        return kExitUsage;
    }
    const bool loopback = IsLoopbackAddress(c.m_szListenHost);
    if (!c.m_Auth.m_bEnabled && !loopback && !o.m_bAllowUnauthenticated) {
        PrintError("refusing to listen on " + c.m_szListenHost +
                   " without [auth]: anyone there could watch; add [auth] or give "
                   "--allow-unauthenticated");
        return kExitUsage;
    }
    if (c.m_Auth.m_bEnabled && !c.m_Tls.m_bEnabled && !loopback)
        PrintError("warning: without [tls] the relay's password crosses the network in the clear");

    // Every secret is read now, once; none is ever printed.
    std::vector<LiveDeviceAddress> addresses(c.m_Devices.size());
    std::vector<std::string> names;
    // Addresses and names both keep the order of m_Devices, because the hub knows a device by its
    // index alone. One unreadable password stops the whole relay before it listens.
    for (size_t i = 0; i < c.m_Devices.size(); ++i) {
        const RelayDevice& d = c.m_Devices[i];
        if (!ReadPassword(d.m_Password.m_szEnv, d.m_Password.m_szFile, addresses[i].m_Password,
                          error)) {
            PrintError("device " + d.m_szName + ": " + error);
            return kExitUsage;
        }
        addresses[i].m_szHost = d.m_szHost;
        addresses[i].m_nPort = d.m_nPort;
        addresses[i].m_szUser = d.m_szUser;
        names.push_back(d.m_szName);
    }
    FrontOptions front;
    front.m_szHost = c.m_szListenHost;
    front.m_nPort = c.m_nListenPort;
    // The default of 64 stream clients gives 96 connections.
    front.m_nMaxConnections = c.m_nMaxClients + 32;  // room for snapshots and status pages
    if (c.m_Auth.m_bEnabled) {
        std::u16string password;
        if (!ReadPassword(c.m_Auth.m_Password.m_szEnv, c.m_Auth.m_Password.m_szFile, password,
                          error)) {
            PrintError("[auth]: " + error);
            return kExitUsage;
        }
        front.m_bAuth = true;
        front.m_szUser = c.m_Auth.m_szUser;
        front.m_szPassword = plat::ToUtf8(password);
        // The front now holds the UTF-8 copy, which is wiped after the front has stopped.
        Wipe(password);
    }
    if (c.m_Tls.m_bEnabled) {
        front.m_bTls = true;
        // The key is not read when the certificate fails, so error tells of the first failure.
        if (!ReadSmallFile(c.m_Tls.m_szCertFile, false, front.m_szCertPem, error) ||
            !ReadSmallFile(c.m_Tls.m_szKeyFile, true, front.m_szKeyPem, error)) {
            PrintError("[tls]: " + error);
            return kExitUsage;
        }
    }

    StopSignals signals;
    HubLimits limits;
    limits.m_nMaxClientsPerCamera = c.m_nMaxClientsPerCamera;
    limits.m_nMaxClients = c.m_nMaxClients;
    // The default of 10 s becomes 10000 ms; the largest --idle, 86400 s, becomes 86400000 ms,
    // which still fits a 32-bit int.
    limits.m_nIdleMs = c.m_nIdleSeconds * 1000;
    int rc = kExitOk;
    {
        // The factory holds the addresses by reference and indexes them by device, so they must
        // outlive the hub and keep their passwords until it is gone. The enclosing block sees to
        // that.
        CameraHub hub(
            names,
            [&addresses](int device, int camera) -> std::unique_ptr<CameraSource> {
                // A DVR's errors in the window's words.
                return std::make_unique<LiveCameraSource>(
                    addresses[size_t(device)], camera,
                    [](int id) { return FindString(plat::UINT(id)); });
            },
            limits);
        // State changes go to stderr: a service's journal.
        hub.SetLog([](const std::string& line) { PrintError("relay: " + line); });
        // Declared after the hub it uses, so it is also destroyed before it.
        HttpFront http(hub, front);
        if (!http.Start(error)) {
            PrintError(error);
            rc = kExitCannotRun;
        } else if (!hub.Start()) {
            PrintError("cannot start a thread");
            rc = kExitCannotRun;
        } else {
            // The port comes from the front and not from the configuration: with port 0 only the
            // front knows which one it got.
            std::printf("Relay on %s://%s:%d/\n", front.m_bTls ? "https" : "http",
                        c.m_szListenHost.c_str(), http.Port());
            // Into a pipe stdout is buffered in blocks; without the flush a program waiting for
            // this line would not see it while the relay runs.
            std::fflush(stdout);
            while (signals.Wait() == 0) {
            }
        }
        // Clients first, so no stream holds a session; then every session logs out.
        http.Stop();
        // Both stops also run after a failed start. If the front could not start, the hub is
        // stopped without ever having been started, and Stop must bear that.
        hub.Stop();
    }
    for (LiveDeviceAddress& a : addresses) Wipe(a.m_Password);
    Wipe(front.m_szPassword);
    Wipe(front.m_szKeyPem);
    // Printed only after a real run, so a failed start never reports a stop.
    if (rc == kExitOk) {
        std::printf("Stopped.\n");
        std::fflush(stdout);
    }
    return rc;
}

}  // namespace orvela::cli

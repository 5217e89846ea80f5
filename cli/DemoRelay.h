#pragma once

// `orvela demo --relay`: the relay beside the demo's Video Server simulator, as a program of
// its own (`orvela relay` in a child process), so its sessions share nothing with the window's.
#include <string>

#include <sys/types.h>

namespace orvela::cli {

class DemoRelay {
public:
    DemoRelay() = default;
    ~DemoRelay() { Stop(); }
    DemoRelay(const DemoRelay&) = delete;
    DemoRelay& operator=(const DemoRelay&) = delete;

    // Starts the relay on a free loopback port for the simulator on `simPort` (user "admin"
    // with `password`, handed over in the child's environment) and waits at most 10 s for it
    // to listen; its first line ("Relay on http://...") in `line`, or false with `error`.
    bool Start(int simPort, const std::string& password, std::string& line, std::string& error);
    // SIGTERM, then at most 3 s for it to log out and end (SIGKILL after that). Safe to repeat.
    void Stop();

private:
    pid_t m_nPid = -1;
    int m_nOut = -1;  // the read end of its standard output
};

}  // namespace orvela::cli

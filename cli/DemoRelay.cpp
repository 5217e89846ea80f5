#include "cli/DemoRelay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/kernel/Files.h"

extern char** environ;

namespace orvela::cli {

namespace {

constexpr const char* kPasswordVariable = "ORVELA_DEMO_RELAY_PASSWORD";
using Clock = std::chrono::steady_clock;

}  // namespace

bool DemoRelay::Start(int simPort, const std::string& password, std::string& line,
                      std::string& error)
{
    Stop();
    line.clear();
    const std::string program = plat::ModuleFileName();
    int pipeEnds[2] = {-1, -1};
    // Only our end is non-blocking, so the relay writes its output as to any pipe.
    if (program.empty() || pipe2(pipeEnds, O_CLOEXEC) != 0 ||
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK) != 0) {
        if (pipeEnds[0] >= 0) close(pipeEnds[0]);
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);
        error = "cannot start the relay";
        return false;
    }
    std::vector<std::string> words = {program, "relay", "--host", "127.0.0.1", "--port",
                                      std::to_string(simPort), "--user", "admin",
                                      "--password-env", kPasswordVariable, "--name", "demo",
                                      "--listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The environment as it is, with the password under the name given on the command line
    // (never on the command line itself, where every user could read it).
    std::vector<std::string> variables;
    const std::string prefix = std::string(kPasswordVariable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).rfind(prefix, 0) != 0) variables.emplace_back(*e);
    variables.push_back(prefix + password);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    // Forked rather than spawned so that the relay is told to stop when the demo dies however
    // it dies; between fork and exec only calls safe in a child of a threaded process.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent ||
            dup2(pipeEnds[1], STDOUT_FILENO) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    const int spawned = child > 0 ? 0 : -1;
    m_nPid = child;
    for (std::string& v : variables) std::fill(v.begin(), v.end(), '\0');
    close(pipeEnds[1]);
    m_nOut = pipeEnds[0];
    if (spawned != 0) {
        m_nPid = -1;
        error = "cannot start the relay";
        Stop();
        return false;
    }

    // Its first line, once it listens.
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::string text;
    while (text.find('\n') == std::string::npos) {
        char buffer[256];
        const ssize_t n = read(m_nOut, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        // Nothing yet (the end is non-blocking), or it ended.
        if (n == 0 || errno != EAGAIN || Clock::now() >= until) {
            error = "the relay did not start";
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    line = text.substr(0, text.find('\n'));
    if (line.rfind("Relay on ", 0) != 0) {
        error = "the relay did not start: " + line;
        line.clear();
        Stop();
        return false;
    }
    return true;
}

void DemoRelay::Stop()
{
    if (m_nPid > 0) {
        kill(m_nPid, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(3);
        while (waitpid(m_nPid, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= until) {
                kill(m_nPid, SIGKILL);
                (void)waitpid(m_nPid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_nPid = -1;
    }
    if (m_nOut >= 0) {
        close(m_nOut);
        m_nOut = -1;
    }
}

}  // namespace orvela::cli

/*
 * Runs a program as a child process for tests and cleans up after it. Spawn forks and sends the
 * output to two files, Exited polls for the end, Stop asks for it with SIGTERM, and the destructor
 * kills what is left. They share m_nPid, which is positive while there is a child to wait for and
 * -1 once it was reaped. RelayProcess puts the relay's command line together and learns the port
 * from the first line of the output file.
 */
#pragma once

// A program in a child process, its output in files, stopped by SIGTERM like a service;
// `orvela relay` the usual one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace orvela::bridge::test {

// A file that does not exist yet reads as an empty text, which WaitListening relies on while the
// child is still starting.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChildProcess {
public:
    // Its output goes to DIR/STEM.out and DIR/STEM.err.
    ChildProcess(std::string dir, std::string stem)
        : m_szDir(std::move(dir)), m_szStem(std::move(stem))
    {
    }
    ~ChildProcess()
    {
        // SIGKILL cannot be caught, so the wait after it ends and no zombie stays behind.
        if (m_nPid > 0) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }
    // A copy would hold the same pid and kill or reap the child a second time.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs words[0] (a path) with the words as its arguments.
    bool Spawn(std::vector<std::string> words)
    {
        // The pointers lead into `words`, which is this function's own copy and is not changed
        // after this.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // Built before the fork: in a program with threads the child may only make
        // async-signal-safe calls until execv, and building strings allocates.
        const std::string out = Out(), err = Err();
        m_nPid = fork();
        if (m_nPid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // _exit skips the exit handlers and buffered output inherited from the parent. 126
            // means that the output files could not be opened, 127 that the program could not be
            // run.
            if (o < 0 || e < 0) _exit(126);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // True says only that the fork worked; a program that cannot be run shows later as exit
        // code 127.
        return m_nPid > 0;
    }

    // True once it ended by itself within `bound`, with its exit code.
    bool Exited(int& code, std::chrono::milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            int status = 0;
            // With WNOHANG waitpid returns 0 while the child runs. The check comes before the one
            // for time, so a bound of 0 still looks once.
            if (m_nPid > 0 && waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
                // Once reaped, the pid may be given to another process, so Stop and the destructor
                // must not signal it any more.
                m_nPid = -1;
                // A child ended by a signal has no exit code and gives -1.
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // SIGTERM; the exit code, or -1 when it took longer than `bound`.
    int Stop(std::chrono::milliseconds bound = std::chrono::seconds(2))
    {
        if (m_nPid <= 0) return -1;
        kill(m_nPid, SIGTERM);
        int code = -1;
        // When the time runs out the pid is kept, and the destructor still kills the child.
        return Exited(code, bound) ? code : -1;
    }

    [[nodiscard]] int Pid() const { return m_nPid; }
    [[nodiscard]] std::string Out() const { return m_szDir + "/" + m_szStem + ".out"; }
    [[nodiscard]] std::string Err() const { return m_szDir + "/" + m_szStem + ".err"; }
    // Threads and open descriptors of the running child.
    [[nodiscard]] int Threads() const { return Count("/task"); }
    [[nodiscard]] int Descriptors() const { return Count("/fd"); }

private:
    int Count(const char* what) const
    {
        // With an error code instead of exceptions, a child that is gone counts as 0.
        std::error_code ec;
        int n = 0;
        for (auto it = std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(m_nPid) + what, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    std::string m_szDir;
    std::string m_szStem;
    pid_t m_nPid = -1;
};

class RelayProcess : public ChildProcess {
public:
    explicit RelayProcess(std::string dir) : ChildProcess(std::move(dir), "relay") {}

    bool Start(const std::vector<std::string>& args)
    {
        const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
        // execv does not search PATH, so the program needs a directory: the one from the
        // environment, or else the current one.
        std::vector<std::string> words = {std::string(bin ? bin : ".") + "/orvela", "relay"};
        words.insert(words.end(), args.begin(), args.end());
        return Spawn(std::move(words));
    }

    // The port of "Relay on http://ADDR:PORT/", the first line; -1 when it did not come.
    int WaitListening(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            const std::string text = ReadAll(Out());
            const size_t eol = text.find('\n');
            // Waits for the whole line, since a half-written one could show only part of the port.
            if (eol != std::string::npos) {
                const std::string first = text.substr(0, eol);
                const size_t colon = first.rfind(':');
                if (first.rfind("Relay on http", 0) != 0 || colon == std::string::npos) return -1;
                return std::atoi(first.c_str() + colon + 1);
            }
            int code = 0;
            // Serves as the pause between two reads and ends the wait early when the child has
            // died.
            if (Exited(code, std::chrono::milliseconds(20))) return -1;
        }
        return -1;
    }
};

}  // namespace orvela::bridge::test

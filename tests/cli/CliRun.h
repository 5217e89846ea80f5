#pragma once

// Runs the program itself in a child process with its own storage root, for the tests of
// the command-line faces.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orvela::test {

class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvela-cli-XXXXXX").string();
        // mkdtemp replaces the X's in place. If it fails, the path stays empty.
        if (mkdtemp(pattern.data()) != nullptr) m_Path = pattern;
    }
    ~TempDir()
    {
        // The overload with an error code does not throw for file errors, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

struct Result {
    // Stays -1 when the program did not end normally.
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Runs `orvela <args>` with its own storage root; environment additions go in front. With
// a file-size limit (bytes) the child runs under it, as on a disk that is full; with a folder
// it runs there.
inline Result RunOrvela(const TempDir& dir, const std::string& env, const std::string& args,
                        rlim_t fileSizeLimit = RLIM_INFINITY, const std::string& cwd = {})
{
    const char* bin = std::getenv("ORVELA_PROGRAM_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/orvela";
    const std::string out = dir.Path() + "/stdout";
    const std::string err = dir.Path() + "/stderr";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ORVELA_HOME='" + dir.Path() +
                                "/home' ORVELA_CREDENTIALS=file " + env + " timeout 60 '" +
                                program + "' " + args + " >'" + out + "' 2>'" + err + "'";
    Result r;
    int status = -1;
    if (fileSizeLimit == RLIM_INFINITY && cwd.empty()) {
        status = std::system(command.c_str());
    } else {
        // The output files are made before the limit holds.
        std::ofstream(out).flush();
        std::ofstream(err).flush();
        const pid_t pid = fork();
        if (pid == 0) {
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(125);
            rlimit limit{fileSizeLimit, fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) (void)waitpid(pid, &status, 0);
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

}  // namespace orvela::test

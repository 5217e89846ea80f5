#pragma once
// A program folder of a test's own, with the shipped PtzProto files and definitions the test
// adds: its Info.ini lists the shipped protocol names and the test's ones. While it lives,
// ORVELA_PROGRAM_DIR names it (for child processes too) unless the test passes it on itself;
// the old setting comes back after.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace orvela::test {

// A dome protocol whose pan waits ten seconds (stop time 1000 at every speed) between its
// start command (0x51 for left) and its stop command (0x50).
inline constexpr const char* kSlowDomeDefinition =
    "[Is SUPPLE]\nPAN=1\n[ADDR]\nNo=2\nAddr Value 1=00\nAddr Value 2=01\n"
    "[REMOTE PT SPEED]\nSpeed No=2\nCmd Byte No=1\n"
    "Pan Speed 1 Cmd 1=08\nPan Speed 2 Cmd 1=10\nTilt Speed 1 Cmd 1=08\nTilt Speed 2 Cmd 1=10\n"
    "Stop Time 1=1000\nStop Time 2=1000\n"
    "[Pan Left Start]\nCmd No=1\nCmd 1=1\nCmd 1_1=51\n"
    "[Pan Stop]\nCmd No=1\nCmd 1=1\nCmd 1_1=50\n";

class PtzProgramFolder {
public:
    // `definitions`: protocol name -> the text of its file.
    explicit PtzProgramFolder(const std::map<std::string, std::string>& definitions,
                              bool setEnvironment = true)
    {
        const char* old = std::getenv("ORVELA_PROGRAM_DIR");
        m_szOld = old ? old : "";
        static int serial = 0;
        m_Path = std::filesystem::temp_directory_path() /
                 ("orvela-ptz-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path / "PtzProto");
        std::string info;
        if (!m_szOld.empty()) {
            for (const auto& entry :
                 std::filesystem::directory_iterator(std::filesystem::path(m_szOld) / "PtzProto"))
                std::filesystem::copy_file(entry.path(),
                                           m_Path / "PtzProto" / entry.path().filename());
            std::ifstream in(std::filesystem::path(m_szOld) / "PtzProto" / "Info.ini");
            info.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        int n = 100;
        for (const auto& [name, text] : definitions) {
            const std::string file = "Test" + std::to_string(n);
            info += "\nShort " + std::to_string(n) + "=" + name + "\nIni Name " +
                    std::to_string(n) + "=" + file + "\n";
            std::ofstream(m_Path / "PtzProto" / (file + ".ini")) << text;
            m_Files[name] = m_Path / "PtzProto" / (file + ".ini");
            ++n;
        }
        std::ofstream(m_Path / "PtzProto" / "Info.ini", std::ios::trunc) << info;
        if (setEnvironment) ::setenv("ORVELA_PROGRAM_DIR", m_Path.c_str(), 1);
    }
    ~PtzProgramFolder()
    {
        if (m_szOld.empty())
            ::unsetenv("ORVELA_PROGRAM_DIR");
        else
            ::setenv("ORVELA_PROGRAM_DIR", m_szOld.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    PtzProgramFolder(const PtzProgramFolder&) = delete;
    PtzProgramFolder& operator=(const PtzProgramFolder&) = delete;

    // The file of a protocol name given, to change it under a loaded definition.
    [[nodiscard]] std::filesystem::path File(const std::string& name) const
    {
        return m_Files.at(name);
    }
    [[nodiscard]] std::string Path() const { return m_Path.string(); }

private:
    std::string m_szOld;
    std::filesystem::path m_Path;
    std::map<std::string, std::filesystem::path> m_Files;
};

}  // namespace orvela::test

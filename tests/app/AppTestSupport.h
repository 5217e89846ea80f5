/*
 * Gives tests a clean start and plain file access. A TempHome has to exist before code under test
 * touches storage and must outlive it, since its destructor deletes the directory; ResetShellState
 * resets values in memory and leaves files alone, so the two together can imitate a restart of the
 * program.
 */
#pragma once

// A private storage root per test, the credential file instead of any desktop keyring, and a
// fresh copy of the shell's process-wide values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ConnectSettings.h"
#include "platform/kernel/Files.h"

namespace orvela::test {

class TempHome {
public:
    TempHome()
    {
        setenv("ORVELA_CREDENTIALS", "file", 1);
        // mkdtemp replaces the six X characters in place, so pattern holds the real name
        // afterwards. If it fails, m_Path stays empty.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvela-app-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_Path = pattern;
        plat::SetStorageRoot(m_Path);
    }
    ~TempHome()
    {
        // With an error_code the removal reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
    }
    // A copy would remove the same directory a second time, possibly while the first is still in
    // use.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

inline void ResetShellState()
{
    ConnectSettings = tConnectSettings{};
    g_nServerType = kServerTypeDvr;
    g_nSelectedDate = -1;
    g_nSelectedTime = 0;
    g_bPlaybackMode = 0;
    g_bWithTime = 0;
    g_bConnectCancelled = 0;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no whitespace, so bytes such as 0x20 and 0x0A survive. A file
    // that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A fixture of hex bytes under tests/app/data; '#' starts a comment.
inline std::vector<std::uint8_t> HexFixture(const std::string& name)
{
    std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/tests/app/data/" + name);
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find gives npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) {
            // A word that does not start as a hex number makes stoul throw, which fails the test.
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}

}  // namespace orvela::test

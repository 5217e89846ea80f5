#include "cli/CliSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/kernel/Text.h"

namespace orvela::cli {

bool ReadPassword(const std::string& envName, const std::string& file, std::u16string& password,
                  std::string& error)
{
    password.clear();
    std::string text;
    if (!envName.empty()) {
        const char* value = std::getenv(envName.c_str());
        if (value == nullptr) {
            error = "the environment variable " + envName + " is not set";
            return false;
        }
        text = value;
    } else if (!file.empty()) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            error = "cannot read the password file " + file;
            return false;
        }
        std::getline(in, text);
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    password = plat::FromUtf8(text);
    return true;
}

void PrintError(const std::u16string& text) { PrintError(plat::ToUtf8(text)); }

void PrintError(const std::string& text)
{
    std::fprintf(stderr, "orvela: %s\n", text.c_str());
}

}  // namespace orvela::cli

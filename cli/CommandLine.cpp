/*
 * Checks a command line in two passes, a search for unknown options and then CLI11's own parse,
 * and checks port numbers digit by digit. ParseCommandLine prints what went wrong itself and
 * leaves its caller only an exit code.
 */
#include "cli/CommandLine.h"

#include <cstdio>
#include <string>

#include "cli/ExitCodes.h"

namespace orvela::cli {

namespace {

// The first word that looks like an option but is none of app's, skipping option values.
std::string UnknownOption(CLI::App& app, int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const CLI::Option* opt = app.get_option_no_throw(name);
        if (!opt) return name;
        // Steps over the value, which could itself begin with '-'. "--port 80" skips a word,
        // "--port=80" carries its value along, and a flag has type size 0 and skips nothing.
        if (eq == std::string::npos && opt->get_type_size() > 0) ++i;  // its value
    }
    return {};
}

}  // namespace

bool ParseCommandLine(CLI::App& app, int argc, const char* const* argv, int& exitCode)
{
    const std::string help = "'" + app.get_name() + " --help'";
    const std::string unknown = UnknownOption(app, argc, argv);
    if (!unknown.empty()) {
        std::fprintf(stderr, "orvela: unknown option %s; see %s\n", unknown.c_str(), help.c_str());
        exitCode = kExitUsage;
        return false;
    }
    std::string footer = app.get_footer();
    // The test keeps the table from being added twice to the same app.
    if (footer.find("Exit status:") == std::string::npos)
        app.footer(footer + (footer.empty() ? "" : "\n\n") + ExitCodeHelp());
    app.failure_message([help](const CLI::App*, const CLI::Error& e) {
        return "orvela: " + std::string(e.what()) + "; see " + help + "\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's own codes are not the program's: every fault of the line is a usage error.
        exitCode = app.exit(e) == 0 ? kExitOk : kExitUsage;
        return false;
    }
    return true;
}

bool ParsePortNumber(std::string_view text, bool zeroMeansAny, int& port)
{
    port = 0;
    // Five digits reach 99999 at most, so value can't overflow. Leading zeros are allowed: "00080"
    // is 80. On failure port stays 0.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535 || (value == 0 && !zeroMeansAny)) return false;
    port = value;
    return true;
}

CLI::Validator PortCheck(bool zeroMeansAny)
{
    const std::string range = zeroMeansAny ? "0 to 65535" : "1 to 65535";
    // CLI11 takes an empty string as a pass and any other as the error text. The captures are
    // copies because the validator outlives this call.
    return CLI::Validator(
        [zeroMeansAny, range](std::string& text) -> std::string {
            int port = 0;
            if (ParsePortNumber(text, zeroMeansAny, port)) return {};
            return "a port is a number from " + range + ", not \"" + text + "\"";
        },
        "PORT");
}

}  // namespace orvela::cli

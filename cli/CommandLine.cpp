/*
 * Looks for an unknown option before CLI11 parses, so that it is named even when the parse would
 * first complain of something else, such as a missing required option.
 */
#include "cli/CommandLine.h"

#include <cstdio>
#include <string>

namespace orvela::cli {

namespace {

// The first word that looks like an option but is none of app's, skipping option values.
std::string UnknownOption(CLI::App& app, int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        // Positional words and a lone "-" are passed over.
        if (word.size() < 2 || word[0] != '-') continue;
        const std::size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const CLI::Option* opt = app.get_option_no_throw(name);
        if (!opt) return name;
        // In "--user -x" the "-x" is a value and must not be looked up; "--user=-x" carries its
        // value in the same word, so nothing is skipped.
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
        exitCode = static_cast<int>(CLI::ExitCodes::ExtrasError);
        return false;
    }
    // The lambda stays in app after this function returns, so it holds its own copy of help.
    app.failure_message([help](const CLI::App*, const CLI::Error& e) {
        return "orvela: " + std::string(e.what()) + "; see " + help + "\n";
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Prints the help or the failure message and returns the code, 0 for --help.
        exitCode = app.exit(e);
        return false;
    }
    return true;
}

}  // namespace orvela::cli

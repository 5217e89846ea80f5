// orvela [--headless] [--home DIR] [--scale N]: the viewer. Further faces of the program
// (sim, demo, snapshot, ptz, ...) are subcommands named by the first argument.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/ProgramEntry.h"
#include "cli/CommandLine.h"
#include "cli/DemoCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ExportCommand.h"
#include "cli/PtzCommand.h"
#include "cli/RecordingsCommand.h"
#include "cli/RelayCommand.h"
#include "cli/SimCommand.h"
#include "cli/SnapshotCommand.h"
#include "platform/kernel/Files.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Ui.h"

namespace {

struct Subcommand {
    const char* name;
    // argv[0] is the subcommand's own name.
    int (*run)(int argc, const char* const* argv);
    bool takesGlobals;  // declares --home, --headless and --scale itself
};

// Each face registers here with its entry routine.
constexpr std::array<Subcommand, 7> kSubcommands = {{
    {"demo", orvela::cli::RunDemoCommand, true},
    {"export", orvela::cli::RunExportCommand, false},
    {"ptz", orvela::cli::RunPtzCommand, false},
    {"recordings", orvela::cli::RunRecordingsCommand, false},
    {"relay", orvela::cli::RunRelayCommand, false},
    {"sim", orvela::cli::RunSimCommand, false},
    {"snapshot", orvela::cli::RunSnapshotCommand, false},
}};

int RunGui(int argc, const char* const* argv)
{
    CLI::App cli{
        "Orvela, viewer for Video Servers and DVRs: live view with camera switching, "
        "pan-tilt-zoom, JPEG snapshots, a DVR's recording and outputs, remote playback",
        "orvela"};
    bool headless = false;
    std::string home;
    int scale = 2;
    cli.footer(
        "Other faces (each takes --help):\n"
        "  orvela demo [--out DIR]\n"
        "  orvela sim [--vs PORT] [--dvr PORT] [--playback PORT]   (at least one)\n"
        "  orvela snapshot --host H --port P [--camera N] [--count K] [--out DIR]\n"
        "  orvela ptz --host H --port P [--camera N] --action ACTION\n"
        "  orvela recordings --host H --port P [--server dvr|vs] [--camera N]\n"
        "  orvela export --host H --port P [--server dvr|vs] [--camera N]\n"
        "         --recording \"YYYY-MM-DD HH:MM:SS\" (--out FILE.m4v | --jpeg DIR)\n"
        "  orvela relay --config FILE | --host H --port P [--listen ADDR:PORT]\n"
        "The options above may also follow a subcommand. Without a display the window has\n"
        "nowhere to show: the program says so and ends; --headless keeps it on the in-memory\n"
        "screen, which takes no input (a later start of the program brings it to the front)\n"
        "and ends on Ctrl-C.\n"
        "Program data (recording marks, camera definitions): " +
        plat::ProgramDir());
    cli.set_version_flag("--version", "orvela " ORVELA_VERSION);
    cli.add_flag("--headless", headless, "Run on an in-memory screen, without a window");
    cli.add_option("--home", home, "Storage root for settings and snapshots");
    cli.add_option("--scale", scale, "Size of a screen pixel on the desktop")
        ->check(CLI::Range(1, 8));
    if (int rc = 0; !orvela::cli::ParseCommandLine(cli, argc, argv, rc)) return rc;

    if (!home.empty()) plat::SetStorageRoot(home);

    plat::BackendOptions options;
    options.scale = scale;
    options.kind = headless ? plat::BackendKind::Headless : plat::BackendKind::Sdl;
    if (!plat::StartBackend(options)) {
        // Nothing could reach the window on the in-memory screen: an endless run helps no one.
        std::fprintf(stderr,
                     headless ? "orvela: the in-memory screen could not be started\n"
                              : "orvela: no display to show the window on (DISPLAY and "
                                "WAYLAND_DISPLAY are unset, or no video driver answered); run "
                                "it on a desktop, or try 'orvela demo' for a visit without one\n");
        return orvela::cli::kExitCannotRun;
    }
    if (headless)
        std::fprintf(stderr,
                     "orvela: on the in-memory screen, which takes no input; Ctrl-C ends it\n");
    const int rc = orvela::WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
    plat::StopBackend();
    return rc;
}

// The options every face of the program shares, taken from anywhere on the command line, so
// `orvela --home DIR demo` and `orvela demo --home DIR` mean the same.
struct GlobalOptions {
    std::vector<std::string> m_Args;  // as given, each option with its value
    std::string m_szHome;
};

// Whether arg is a global option; its value is taken from arg ("--home=DIR") or the next word.
bool TakeGlobal(const std::vector<std::string>& words, std::size_t& i, GlobalOptions& g)
{
    const std::string& arg = words[i];
    if (arg == "--headless") {
        g.m_Args.push_back(arg);
        return true;
    }
    for (const char* name : {"--home", "--scale"}) {
        const std::string_view n(name);
        std::string value;
        if (arg == n) {
            if (i + 1 >= words.size()) return false;  // the parser names the missing value
            value = words[++i];
        } else if (arg.size() > n.size() && arg.compare(0, n.size(), n) == 0 &&
                   arg[n.size()] == '=') {
            value = arg.substr(n.size() + 1);
        } else {
            continue;
        }
        g.m_Args.push_back(std::string(n));
        g.m_Args.push_back(value);
        if (n == "--home") g.m_szHome = value;
        return true;
    }
    return false;
}

int RunWords(const std::vector<std::string>& words, int (*run)(int, const char* const*))
{
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return run(static_cast<int>(words.size()), argv.data());
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit then fails the write that reaches it, which the writers report and
    // clean up after, instead of killing the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    GlobalOptions globals;
    std::vector<std::string> rest;
    const Subcommand* chosen = nullptr;
    const std::vector<std::string> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--") {
            rest.insert(rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        if (TakeGlobal(words, i, globals)) continue;
        if (!chosen && rest.empty()) {
            for (const Subcommand& command : kSubcommands)
                if (words[i] == command.name) chosen = &command;
            if (chosen) continue;
            // The window takes no words of its own: a word here is a command misspelt.
            if (words[i].empty() || words[i][0] != '-') {
                std::fprintf(stderr, "orvela: unknown command %s; see 'orvela --help'\n",
                             words[i].c_str());
                return orvela::cli::kExitUsage;
            }
        }
        rest.push_back(words[i]);
    }

    if (!chosen) {
        std::vector<std::string> gui = {argc > 0 ? argv[0] : "orvela"};
        gui.insert(gui.end(), globals.m_Args.begin(), globals.m_Args.end());
        gui.insert(gui.end(), rest.begin(), rest.end());
        return RunWords(gui, RunGui);
    }
    std::vector<std::string> sub = {chosen->name};
    if (chosen->takesGlobals) {
        sub.insert(sub.end(), globals.m_Args.begin(), globals.m_Args.end());
    } else if (!globals.m_szHome.empty()) {
        plat::SetStorageRoot(
            globals.m_szHome);  // the tools draw nothing: only the storage root counts
    }
    sub.insert(sub.end(), rest.begin(), rest.end());
    return RunWords(sub, chosen->run);
}

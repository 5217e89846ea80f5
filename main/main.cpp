// orvela [--headless] [--home DIR] [--scale N]: the viewer. Further faces of the program
// (sim, demo, snapshot, ptz, ...) are subcommands named by the first argument.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include <CLI/CLI.hpp>

#include "app/ProgramEntry.h"
#include "cli/DemoCommand.h"
#include "cli/PtzCommand.h"
#include "cli/SnapshotCommand.h"
#include "platform/kernel/Files.h"
#include "platform/sdl/Backend.h"
#include "platform/ui/Ui.h"
#include "sim/SimCommand.h"

namespace {

struct Subcommand {
    const char* name;
    // argv[0] is the subcommand's own name.
    int (*run)(int argc, const char* const* argv);
};

// Each face registers here with its entry routine.
constexpr std::array<Subcommand, 4> kSubcommands = {{
    {"demo", orvela::cli::RunDemoCommand},
    {"ptz", orvela::cli::RunPtzCommand},
    {"sim", sim::RunSimCommand},
    {"snapshot", orvela::cli::RunSnapshotCommand},
}};

int RunGui(int argc, char** argv)
{
    CLI::App cli{"Orvela, viewer for video servers and DVRs"};
    bool headless = false;
    std::string home;
    int scale = 2;
    cli.footer("Other faces: orvela demo | orvela sim --vs PORT | orvela snapshot --host H --port P |\n"
               "orvela ptz --host H --port P --action ACTION (each takes --help).");
    cli.add_flag("--headless", headless, "Run on an in-memory screen, without a window");
    cli.add_option("--home", home, "Storage root for settings and snapshots");
    cli.add_option("--scale", scale, "Size of a screen pixel on the desktop")
        ->check(CLI::Range(1, 8));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }

    if (!home.empty()) plat::SetStorageRoot(home);

    plat::BackendOptions options;
    options.scale = scale;
    options.kind = headless ? plat::BackendKind::Headless : plat::BackendKind::Sdl;
    if (!plat::StartBackend(options)) {
        std::fprintf(stderr, "orvela: no display, running headless\n");
        options.kind = plat::BackendKind::Headless;
        if (!plat::StartBackend(options)) return 1;
    }
    const int rc = orvela::WinMain(plat::HINSTANCE(1), nullptr, u"", plat::SW_SHOW);
    plat::StopBackend();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        for (const Subcommand& command : kSubcommands) {
            if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
        }
    }
    return RunGui(argc, argv);
}

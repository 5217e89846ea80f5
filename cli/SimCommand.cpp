/*
 * Checks the command line and the password of the simulated servers, then hands both to
 * sim::RunSimulators, whose result becomes the exit status. No simulator starts until at least one
 * port is named and the password is settled, either from the environment or generated.
 */
#include "cli/SimCommand.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/CliSupport.h"
#include "cli/CommandLine.h"
#include "sim/SimCommand.h"

namespace orvela::cli {

int RunSimCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Runs simulated servers on 127.0.0.1 until Ctrl-C: at least one of --vs, --playback and\n"
        "--dvr, each on the port it names (0: any free port).\n"
        "The recording server (--playback) and the DVR (--dvr) accept \"admin\" with the same\n"
        "password.\n"
        "The Video Server accepts \"Guest\" with an empty password and \"admin\" with the\n"
        "password in the environment variable ORVELA_SIM_PASSWORD; without it a password\n"
        "is generated and printed at start-up.",
        "orvela sim"};
    sim::SimRunOptions o;
    // Must be a key of the map below, since it is looked up there when --framing is absent.
    std::string framing = "ten";
    app.add_option("--vs", o.m_nVsPort, "Run the Video Server simulator on this port")
        ->check(PortCheck(true));
    app.add_option("--playback", o.m_nPlaybackPort,
                   "Run the recording server (remote playback) on this port")
        ->check(PortCheck(true));
    app.add_option("--dvr", o.m_nDvrPort, "Run the DVR simulator on this port")
        ->check(PortCheck(true));
    const std::map<std::string, sim::VsFraming> framings{
        {"ten", sim::VsFraming::Ten},   {"fifteen", sim::VsFraming::Fifteen},
        {"five", sim::VsFraming::Five}, {"auth", sim::VsFraming::TenAuth},
        {"flip", sim::VsFraming::Flip}, {"chain", sim::VsFraming::FlipChain},
        {"zero", sim::VsFraming::Zero}, {"sum", sim::VsFraming::Sum},
        {"mask", sim::VsFraming::Masked}};
    // The check admits only the map's keys, so the at() after parsing cannot throw.
    app.add_option("--framing", framing,
                   "Frame framing of the Video Server: ten, fifteen, five, auth, flip, chain, "
                   "zero, sum, mask (a privacy mask)")
        ->check(CLI::IsMember(framings));
    app.add_option("--height", o.m_nHeight, "Picture height of the Video Server: 144 or 112")
        ->check(CLI::IsMember({144, 112}));
    if (int rc = 0; !ParseCommandLine(app, argc, argv, rc)) return rc;
    // A negative port means the simulator was not asked for. 0 is a real choice, any free port, so
    // "--vs 0" alone is enough to pass.
    if (o.m_nVsPort < 0 && o.m_nPlaybackPort < 0 && o.m_nDvrPort < 0) {
        PrintError(std::string("name at least one simulator: --vs PORT, --playback PORT, --dvr "
                               "PORT; see 'orvela sim --help'"));
        return kExitUsage;
    }
    o.m_Framing = framings.at(framing);

    const char* env = std::getenv("ORVELA_SIM_PASSWORD");
    // A variable that is set but empty counts as unset and leads to a generated password.
    const bool fromEnv = env && *env;
    // The rule is applied only to a password from the environment; the test of fromEnv first also
    // keeps a null pointer from the call.
    if (fromEnv && !sim::SimPasswordUsable(env)) {
        std::fputs(sim::kSimPasswordRule, stderr);
        return kExitUsage;
    }
    const std::string password = fromEnv ? std::string(env) : sim::GeneratedPassword();
    // fromEnv goes along so that the simulators can tell a password the user chose from a
    // generated one, which the user has yet to learn.
    return sim::RunSimulators(o, password, fromEnv) ? kExitOk : kExitCannotRun;
}

}  // namespace orvela::cli

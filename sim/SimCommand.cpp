#include "sim/SimCommand.h"

#include "sim/dvr/DvrSim.h"
#include "sim/playback/PlaybackSim.h"
#include "sim/videoserver/VideoServerSim.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace sim {
namespace {

// Lock-free, so safe in a handler; atomic, because the handler may run on any thread.
std::atomic<int> g_nStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int nSignal) { g_nStopSignal = nSignal; }

// Installs the stop handlers for the life of the command and puts the old ones back.
class StopSignals {
public:
    StopSignals()
    {
        g_nStopSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = &OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_OldInt);
        sigaction(SIGTERM, &sa, &m_OldTerm);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &m_OldInt, nullptr);
        sigaction(SIGTERM, &m_OldTerm, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction m_OldInt {};
    struct sigaction m_OldTerm {};
};

// No built-in password: one from the environment, or a fresh one shown to whoever started us.
std::string GeneratedPassword()
{
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 10; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// Says where a simulator listens, or that it could not.
bool Announce(int nBound, int nAsked, const char* szWhat, const char* szAbout)
{
    if (nBound < 0) {
        std::fprintf(stderr, "Could not listen on 127.0.0.1:%d\n", nAsked);
        return false;
    }
    std::printf("%s listening on 127.0.0.1:%d\n%s\n", szWhat, nBound, szAbout);
    return true;
}

}  // namespace

int RunSimCommand(int argc, const char* const* argv)
{
    CLI::App app{
        "Runs simulated servers on 127.0.0.1 until Ctrl-C.\n"
        "The recording server (--playback) and the DVR (--dvr) accept \"admin\" with the same\n"
        "password.\n"
        "The Video Server accepts \"Guest\" with an empty password and \"admin\" with the\n"
        "password in the environment variable ORVELA_SIM_PASSWORD; without it a password\n"
        "is generated and printed at start-up.",
        "orvela sim"};
    int nVsPort = -1;
    int nPlaybackPort = -1;
    int nDvrPort = -1;
    std::string szFraming = "ten";
    int nHeight = 144;
    app.add_option("--vs", nVsPort,
                   "Run the Video Server simulator on this port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--playback", nPlaybackPort,
                   "Run the recording server (remote playback) on this port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--dvr", nDvrPort, "Run the DVR simulator on this port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    const std::map<std::string, VsFraming> framings{
        {"ten", VsFraming::Ten},   {"fifteen", VsFraming::Fifteen},
        {"five", VsFraming::Five}, {"auth", VsFraming::TenAuth},
        {"flip", VsFraming::Flip}, {"chain", VsFraming::FlipChain},
        {"zero", VsFraming::Zero}, {"sum", VsFraming::Sum},      {"mask", VsFraming::Masked}};
    app.add_option("--framing", szFraming,
                   "Frame framing: ten, fifteen, five, auth, flip, chain, zero, sum, mask (a privacy mask)")
        ->check(CLI::IsMember(framings));
    app.add_option("--height", nHeight, "Picture height: 144 or 112")
        ->check(CLI::IsMember({144, 112}));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    if (nVsPort < 0 && nPlaybackPort < 0 && nDvrPort < 0) {
        std::fprintf(
            stderr,
            "Name at least one simulator: --vs PORT, --playback PORT, --dvr PORT (see --help)\n");
        return 1;
    }

    const char* pEnv = std::getenv("ORVELA_SIM_PASSWORD");
    const bool bFromEnv = pEnv && *pEnv;
    if (bFromEnv && !SimPasswordUsable(pEnv)) {
        std::fputs(kSimPasswordRule, stderr);
        return 1;
    }
    const std::string szPassword = bFromEnv ? std::string(pEnv) : GeneratedPassword();
    VsSimConfig cfg = VsDemoConfig(szPassword);
    cfg.m_Framing = framings.at(szFraming);
    cfg.m_nHeight = nHeight;

    StopSignals signals;
    VideoServerSim server(cfg);
    PlaybackSim recordings(RpbDemoConfig(szPassword));
    DvrSim dvr(DvrDemoConfig(szPassword));
    if (nVsPort >= 0 &&
        !Announce(server.Start(uint16_t(nVsPort)), nVsPort, "Video Server simulator",
                  "Cameras: Entrance, Car Park, Lobby, Loading Bay."))
        return 1;
    if (nPlaybackPort >= 0 &&
        !Announce(recordings.Start(uint16_t(nPlaybackPort)), nPlaybackPort,
                  "Recording server simulator",
                  "Camera 1 has recordings of 2007-01-15 to 2007-01-17 in five picture sizes."))
        return 1;
    if (nDvrPort >= 0) {
        const int nBound = dvr.Start(uint16_t(nDvrPort));
        const std::string szAbout =
            "DVR cameras: Lobby (channel 0), Gate (2), Yard (5); side channel on ports " +
            std::to_string(dvr.SidePort()) + " and " + std::to_string(dvr.SideSecondPort()) + ".";
        if (!Announce(nBound, nDvrPort, "DVR simulator", szAbout.c_str())) return 1;
    }
    if (bFromEnv)
        std::printf(
            "Users: \"admin\" (password from ORVELA_SIM_PASSWORD), \"Guest\" (empty password, "
            "Video Server only)\n");
    else
        std::printf(
            "Users: \"admin\" with password %s, \"Guest\" (empty password, Video Server only)\n",
            szPassword.c_str());
    std::printf("Ctrl-C stops.\n");
    std::fflush(stdout);

    while (g_nStopSignal.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    recordings.Stop();
    dvr.Stop();
    std::printf("Stopped.\n");
    return 0;
}

bool SimPasswordUsable(const char* szPassword)
{
    for (const char* p = szPassword; *p; ++p)
        if (*p < 0x20 || *p > 0x7e) return false;
    return true;
}

}  // namespace sim

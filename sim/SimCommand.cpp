/*
 * Runs up to three simulators in one process until a stop signal arrives, then stops them in turn.
 * The signal handler only stores the signal's number in an atomic; the serving loop polls it every
 * 100 ms, so stopping and printing happen on the calling thread. The two password helpers stand
 * apart from that path.
 */
#include "sim/SimCommand.h"

#include "sim/dvr/DvrSim.h"
#include "sim/playback/PlaybackSim.h"
#include "sim/videoserver/VideoServerSim.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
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
        // Clears a number left by an earlier run in the same process, which would end the next
        // serving loop at once.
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

// Says where a simulator listens, or that it could not.
bool Announce(int nBound, int nAsked, const char* szWhat, const char* szAbout)
{
    // A failed start has no bound port, so the message names the one asked for; on success with
    // port 0 asked, the line shows the port actually in use.
    if (nBound < 0) {
        std::fprintf(stderr, "Could not listen on 127.0.0.1:%d\n", nAsked);
        return false;
    }
    std::printf("%s listening on 127.0.0.1:%d\n%s\n", szWhat, nBound, szAbout);
    return true;
}

}  // namespace

bool RunSimulators(const SimRunOptions& o, const std::string& szPassword, bool bFromEnv)
{
    VsSimConfig cfg = VsDemoConfig(szPassword);
    cfg.m_Framing = o.m_Framing;
    cfg.m_nHeight = o.m_nHeight;

    // Installed before anything listens, so a signal during start-up is kept and ends the loop at
    // its first check. Declared before the simulators, it is destroyed after them on every return.
    StopSignals signals;
    VideoServerSim server(cfg);
    PlaybackSim recordings(RpbDemoConfig(szPassword));
    DvrSim dvr(DvrDemoConfig(szPassword));
    if (o.m_nVsPort >= 0 &&
        !Announce(server.Start(uint16_t(o.m_nVsPort)), o.m_nVsPort, "Video Server simulator",
                  "Cameras: Entrance, Car Park, Lobby, Loading Bay."))
        return false;
    if (o.m_nPlaybackPort >= 0 &&
        !Announce(recordings.Start(uint16_t(o.m_nPlaybackPort)), o.m_nPlaybackPort,
                  "Recording server simulator",
                  "Camera 1 has recordings of 2007-01-15 to 2007-01-17 in five picture sizes."))
        return false;
    if (o.m_nDvrPort >= 0) {
        // Start comes before the text is built because the side channel ports are picked there.
        const int nBound = dvr.Start(uint16_t(o.m_nDvrPort));
        const std::string szAbout =
            "DVR cameras: Lobby (channel 0), Gate (2), Yard (5); side channel on ports " +
            std::to_string(dvr.SidePort()) + " and " + std::to_string(dvr.SideSecondPort()) + ".";
        if (!Announce(nBound, o.m_nDvrPort, "DVR simulator", szAbout.c_str())) return false;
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
    // Output to a pipe or file is block buffered; without the flush a reader waiting for the ports
    // would see nothing while the loop runs.
    std::fflush(stdout);

    while (g_nStopSignal.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Stop is also called on simulators that were never started.
    server.Stop();
    recordings.Stop();
    dvr.Stop();
    std::printf("Stopped.\n");
    return true;
}

// No built-in password: one from the environment, or a fresh one shown to whoever started us.
std::string GeneratedPassword()
{
    static const char kChars[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string s;
    // The minus 1 leaves out the terminating zero. The 32 characters divide the generator's range
    // evenly, so each is equally likely.
    for (int i = 0; i < 10; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

bool SimPasswordUsable(const char* szPassword)
{
    // Both tests cover either signedness of char: byte 0xC3 is -61 and fails the first, or 195 and
    // fails the second. An empty password passes; null must not be given.
    for (const char* p = szPassword; *p; ++p)
        if (*p < 0x20 || *p > 0x7e) return false;
    return true;
}

}  // namespace sim

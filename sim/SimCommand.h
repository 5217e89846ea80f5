#pragma once

// `orvela sim`: the simulators as a long-running process on loopback. The command line is
// read by the program's front (cli/SimCommand.h); this runs what it asked for.
#include <string>

#include "sim/videoserver/VideoServerSim.h"

namespace sim {

struct SimRunOptions {
    // -1: not run; 0: any free port.
    int m_nVsPort = -1;
    int m_nPlaybackPort = -1;
    int m_nDvrPort = -1;
    VsFraming m_Framing = VsFraming::Ten;
    int m_nHeight = 144;
};

// Runs the simulators named, says where each listens, and serves until SIGINT or SIGTERM.
// The password is the "admin" user's (fromEnv: it came from ORVELA_SIM_PASSWORD, so it is not
// printed). False, with the message on stderr, when one of them cannot listen.
[[nodiscard]] bool RunSimulators(const SimRunOptions& o, const std::string& szPassword,
                                 bool bFromEnv);

// A fresh password for the "admin" user, shown to whoever started the simulators.
[[nodiscard]] std::string GeneratedPassword();

// The simulators compare the bytes a viewer sends, which are its code page's; only printable
// ASCII reads the same there as in the environment's UTF-8.
[[nodiscard]] bool SimPasswordUsable(const char* szPassword);
inline constexpr const char* kSimPasswordRule =
    "ORVELA_SIM_PASSWORD must hold printable ASCII characters only\n";

}  // namespace sim

#pragma once

// The simulated domes: decodes the Pelco-D and Pelco-P frames that arrive on the RS-485 port
// (its own decoder, written from the public protocol documents) and keeps each camera's view,
// which moves while a pan, tilt or zoom runs and jumps to presets.
//
// Threads: the CMD connection feeds it, the DATA connections read views; one lock inside.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/media/PatternPainter.h"
#include "sim/videoserver/VideoServerSim.h"

namespace sim {

// The decoded meaning of one frame, for the tests of the decoder.
struct VsDomeCommand {
    enum class Kind { Move, SetPreset, GoPreset, Other };
    Kind m_Kind = Kind::Other;
    bool m_bPelcoP = false;
    uint8_t m_nAddress = 0;  // the dome address (Pelco-P frames carry it less one)
    int m_nPan = 0;          // +1 right, -1 left
    int m_nTilt = 0;         // +1 up, -1 down
    int m_nZoom = 0;         // +1 tele, -1 wide
    int m_nFocus = 0;        // +1 far, -1 near
    bool m_bAutoScan = false;
    uint8_t m_nPanSpeed = 0;
    uint8_t m_nTiltSpeed = 0;
    uint8_t m_nPreset = 0;
};

// Every whole frame with a good checksum in `bytes`, in order; other bytes are skipped.
[[nodiscard]] std::vector<VsDomeCommand> DecodeDomeFrames(const uint8_t* bytes, size_t n);

class VsSimPtz {
public:
    explicit VsSimPtz(const std::vector<VsCamera>& cameras);

    void OnRs485(const uint8_t* bytes, size_t n);
    // The camera's view now; a camera without a Pelco dome stays at rest.
    [[nodiscard]] testmedia::PatternView ViewOf(size_t camera);

private:
    using Clock = std::chrono::steady_clock;
    struct Dome {
        bool m_bPelco = false;
        bool m_bPelcoP = false;
        uint32_t m_nAddress = 0;
        double m_fPan = 0, m_fTilt = 0, m_fZoom = 100;
        double m_fPanRate = 0, m_fTiltRate = 0;  // pixels per second
        double m_fZoomRate = 1;                  // factor per second
        std::map<int, testmedia::PatternView> m_Presets;
        Clock::time_point m_Last = Clock::now();
    };
    static void Advance(Dome& d, Clock::time_point now);
    void Apply(Dome& d, const VsDomeCommand& c);

    std::mutex m_Mutex;
    std::vector<Dome> m_Domes;
};

}  // namespace sim

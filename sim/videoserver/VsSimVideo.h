#pragma once

// Live pictures of one camera on one DATA connection: the moving test pattern with the
// camera's name and a running clock, coded as MPEG-4 and wrapped in the chosen framing.

#include "sim/media/PatternEncoder.h"
#include "sim/videoserver/VideoServerSim.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class VsSimVideo {
public:
    // A fresh stream: its first frame is a key frame with the stream headers.
    [[nodiscard]] bool Open(const std::string& szLabel, int nWidth, int nHeight, VsFraming framing);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    // The next wrapped frame into out; false when coding failed.
    [[nodiscard]] bool Next(uint32_t nClockMs, const testmedia::PatternView& view,
                            std::vector<uint8_t>& out);
    [[nodiscard]] bool LastWasKey() const { return m_Encoder.LastWasKey(); }

private:
    testmedia::PatternEncoder m_Encoder;
    std::vector<uint8_t> m_Raw;
    std::string m_szLabel;
    VsFraming m_Framing = VsFraming::Ten;
    bool m_bOpen = false;
};

}  // namespace sim

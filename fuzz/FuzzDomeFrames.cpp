// RS-485 payloads as a client could send them to the simulator's domes: whatever arrives, the
// decoder reads only what it was given and the views stay numbers within their bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "sim/videoserver/VsSimPtz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<sim::VsDomeCommand> commands = sim::DecodeDomeFrames(data, size);
    FUZZ_CHECK(commands.size() <= size / 7);
    std::vector<sim::VsCamera> cameras(2);
    cameras[0].m_Dome = {1, 0, 1, "PELCO-D"};
    cameras[1].m_Dome = {1, 0, 1, "PELCO-P"};
    sim::VsSimPtz ptz(cameras);
    ptz.OnRs485(data, size);
    for (size_t camera = 0; camera < cameras.size(); ++camera) {
        const testmedia::PatternView v = ptz.ViewOf(camera);
        FUZZ_CHECK(v.m_nZoomPercent >= 100 && v.m_nZoomPercent <= 400);
    }
    return 0;
}

/*
 * Compares the ticks since the base with the capture time since the base; the two base values are
 * always set together.
 */
#include "protocol/dvr/DvrPacing.h"

namespace orvela {

uint32_t DvrLatenessAllowance(int width) { return width == 320 ? 66 : 33; }

DvrPace DvrPacer::Decide(uint32_t now, uint64_t captureFileTime, int width)
{
    if (!m_bFirstFrame || captureFileTime < m_nBaseTime) {
        m_bFirstFrame = true;
        m_nBaseTick = now;
        m_nBaseTime = captureFileTime;
        return DvrPace::ShowFirst;
    }
    const uint32_t due = uint32_t((captureFileTime - m_nBaseTime) / 10000);
    const uint64_t elapsed = uint32_t(now - m_nBaseTick);  // ticks wrap; the difference does not
    // For a frame 1000000 units after the base, due is 100: at width 320 it waits while elapsed is
    // below 34, otherwise below 67. The 64-bit sum cannot wrap.
    if (elapsed + DvrLatenessAllowance(width) < due) return DvrPace::Wait;
    return DvrPace::Show;
}

DvrPace DvrPacer::Decide(uint32_t now, const plat::SystemTime& capture, int width)
{
    uint64_t ft = 0;
    if (!plat::SystemTimeToFileTime(capture, ft)) return DvrPace::Show;
    return Decide(now, ft, width);
}

}  // namespace orvela

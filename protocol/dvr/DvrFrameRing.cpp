/*
 * Allocates the slots once, without throwing, and rewinds both counts to make the ring empty.
 */
#include "protocol/dvr/DvrFrameRing.h"

#include <new>

namespace orvela {

bool DvrFrameRing::Allocate()
{
    if (!m_pSlots) m_pSlots.reset(new (std::nothrow) std::array<DvrFrameSlot, kDvrRingSlots>());
    return m_pSlots != nullptr;
}

void DvrFrameRing::Reset()
{
    m_nWrite = 0;
    m_nRead = 0;
}

}  // namespace orvela

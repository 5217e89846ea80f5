/*
 * Gives access to the record's command tables by enum value and to the address byte by its 1-based
 * index. Neither lookup fails: an unlisted table value yields m_Home and an index out of range
 * yields 0.
 */
#include "ptz/PtzRecord.h"

namespace orvela {

PtzCommandTable& PtzRecord::Table(PtzTable table)
{
    switch (table) {
    case PtzTable::PanRightStart: return m_PanRightStart;
    case PtzTable::PanLeftStart: return m_PanLeftStart;
    case PtzTable::TiltUpStart: return m_TiltUpStart;
    case PtzTable::TiltDownStart: return m_TiltDownStart;
    case PtzTable::ZoomInStart: return m_ZoomInStart;
    case PtzTable::ZoomOutStart: return m_ZoomOutStart;
    case PtzTable::FocusFarStart: return m_FocusFarStart;
    case PtzTable::FocusNearStart: return m_FocusNearStart;
    case PtzTable::Auto: return m_Auto;
    case PtzTable::AutoFocus: return m_AutoFocus;
    case PtzTable::PanStop: return m_PanStop;
    case PtzTable::TiltStop: return m_TiltStop;
    case PtzTable::ZoomStop: return m_ZoomStop;
    case PtzTable::FocusStop: return m_FocusStop;
    case PtzTable::Home: return m_Home;
    }
    return m_Home;
}

const PtzCommandTable& PtzRecord::Table(PtzTable table) const
{
    // The non-const overload only picks a member and writes nothing, so the cast leaves a const
    // record unchanged.
    return const_cast<PtzRecord*>(this)->Table(table);
}

uint8_t PtzRecord::AddrByte() const
{
    return m_nAddrIndex >= 1 && m_nAddrIndex <= kPtzAddrCount ? m_AddrValues[m_nAddrIndex - 1] : 0;
}

}  // namespace orvela

/*
 * Packs the planes and masks of a decoded picture into two reusable blocks and points a copied
 * frame header at them. The header loses its borrowed pointers before any allocation, so a failed
 * copy keeps the geometry but refers to neither the decoder's memory nor a released block.
 */
#include "core/PlanarCopy.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvela {

namespace {

template <typename T>
bool Room(std::unique_ptr<T[]>& block, size_t& room, size_t n)
{
    // Growth discards the old contents, which is enough here because the caller refills what it
    // uses.
    if (n <= room) return true;
    std::unique_ptr<T[]> fresh(new (std::nothrow) T[n]());
    if (!fresh) return false;
    block = std::move(fresh);
    room = n;
    return true;
}

}  // namespace

bool PlanarCopy::CopyFrom(const PlanarFrame& from)
{
    m_Frame = from;
    m_Frame.m_pY = m_Frame.m_pU = m_Frame.m_pV = nullptr;
    m_Frame.m_pMasks = nullptr;
    m_Frame.m_nMasks = 0;
    if (!from.m_pY || !from.m_pU || !from.m_pV) return true;
    // Only the rows the output shows are read, the chroma rows at half of them.
    const size_t rows = size_t(std::max(std::min(from.m_nCodedHeight, from.m_nRows), 0));
    const size_t yBytes = size_t(std::max(from.m_nStrideY, 0)) * rows;
    // Rounds up so an odd last row keeps its chroma: 5 rows take 3 chroma rows. With 240 rows and
    // strides 320 and 160, the block needs 76800 + 2 * 19200 = 115200 bytes.
    const size_t uvBytes = size_t(std::max(from.m_nStrideUV, 0)) * ((rows + 1) / 2);
    if (!Room(m_pBytes, m_nBytes, yBytes + 2 * uvBytes) ||
        (from.m_nMasks > 0 && (!from.m_pMasks || !Room(m_pMasks, m_nMaskRoom, from.m_nMasks))))
        return false;
    uint8_t* y = m_pBytes.get();
    std::memcpy(y, from.m_pY, yBytes);
    std::memcpy(y + yBytes, from.m_pU, uvBytes);
    std::memcpy(y + yBytes + uvBytes, from.m_pV, uvBytes);
    if (from.m_nMasks > 0) std::copy_n(from.m_pMasks, from.m_nMasks, m_pMasks.get());
    m_Frame.m_pY = y;
    m_Frame.m_pU = y + yBytes;
    m_Frame.m_pV = y + yBytes + uvBytes;
    m_Frame.m_pMasks = from.m_nMasks > 0 ? m_pMasks.get() : nullptr;
    m_Frame.m_nMasks = from.m_nMasks;
    return true;
}

}  // namespace orvela

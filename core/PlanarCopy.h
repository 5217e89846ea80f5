#pragma once

// A decoded picture kept apart from the decoder that made it, for a view that decodes without
// the painter's lock and hands the painter a copy under it (the DVR display timer): the rows
// of the planes that a FramePicture reads, the output geometry and the masks.
//
// Threads: none of its own; whoever shows the copy guards it (PaintMutex).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "video/PlanarFrame.h"

namespace orvela {

class PlanarCopy {
public:
    // The picture of `from` (none when it has none yet); false when there was no memory for
    // it, and the copy then shows no picture.
    bool CopyFrom(const PlanarFrame& from);
    [[nodiscard]] const PlanarFrame& Frame() const { return m_Frame; }

private:
    std::unique_ptr<uint8_t[]> m_pBytes;  // grows, never shrinks
    size_t m_nBytes = 0;
    std::unique_ptr<MaskRect[]> m_pMasks;
    size_t m_nMaskRoom = 0;
    PlanarFrame m_Frame;
};

}  // namespace orvela

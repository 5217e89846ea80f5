#pragma once

#include <cstddef>
#include <cstdint>

#include "video/VideoFraming.h"

// A privacy mask rectangle in picture pixels; right and bottom are exclusive.
struct MaskRect {
    int32_t m_nLeft = 0;
    int32_t m_nTop = 0;
    int32_t m_nRight = 0;
    int32_t m_nBottom = 0;
};

// Strips the servers' framing from one frame in place and keeps the framing's sticky
// state: extended VOL mode and vertical flip (until Begin), the privacy masks (until a new
// mask block), the text-trailer parse count (for the object's life).
// Every size read from a frame is checked against the bytes the frame still holds.
class FrameUnwrapper {
public:
    // Forgets extended VOL mode and the flip; masks and parse count stay.
    void Begin();

    // frame holds length bytes. On success returns 0 and sets the bitstream's start offset
    // and lowers length to the bitstream's length; returns -1 when the frame is rejected.
    // pictureHeight mirrors the masks of a flip trailer.
    [[nodiscard]] int Unwrap(uint8_t* frame, uint32_t& length, int pictureHeight, uint32_t& start);

    [[nodiscard]] bool ExtendedVol() const { return m_bExtendedVol; }
    [[nodiscard]] bool Flip() const { return m_bFlip; }
    [[nodiscard]] int TextParseCount() const { return m_nTextParseCount; }
    [[nodiscard]] size_t MaskCount() const { return m_nMaskCount; }
    [[nodiscard]] const MaskRect* Masks() const { return m_Masks; }
    [[nodiscard]] uint32_t LastSum() const { return m_nLastSum; }

private:
    [[nodiscard]] int UnwrapKindA(uint8_t* frame, uint32_t& length, uint32_t& start);
    [[nodiscard]] int UnwrapKindB(uint8_t* frame, uint32_t& length, int pictureHeight);
    [[nodiscard]] bool Checksum(const uint8_t* frame, uint32_t& length);
    void TakeTextTrailer(uint8_t* frame, uint32_t& length);
    void PeelChain(const uint8_t* frame, uint32_t& length);
    void TakeMasks(const uint8_t* block, uint32_t bytes);

    bool m_bExtendedVol = false;
    bool m_bFlip = false;
    int m_nTextParseCount = 0;
    uint32_t m_nLastSum = 0;
    uint32_t m_nStoredSum = 0;
    // The last mask block as received, and its rectangles as applied.
    uint8_t m_MaskArea[framing::kMaskAreaSize] = {};
    uint32_t m_nMaskBytes = 0;
    MaskRect m_Masks[framing::kMaxMaskRects] = {};
    size_t m_nMaskCount = 0;
};

#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/media/PatternPainter.h"

namespace testmedia {

// Codes the moving test picture as MPEG-4 Part 2 (simple profile, no B-frames) with the
// xvid encoder. A key frame carries the stream headers (VOS, VO, VOL) before its VOP.
//
// Orientation: the viewer shows the first coded row at the bottom of its bottom-up
// bitmap, so ordinary frames are coded upside down; frames that will carry a flip trailer
// are coded upright. Either way a correct viewer shows the picture upright.
class PatternEncoder {
public:
    PatternEncoder() = default;
    ~PatternEncoder();
    PatternEncoder(const PatternEncoder&) = delete;
    PatternEncoder& operator=(const PatternEncoder&) = delete;

    // Width and height even, 16 .. 4096. keyInterval: frames between key frames.
    [[nodiscard]] bool Open(int width, int height, int keyInterval = 25, int quant = 4);
    void Close();

    struct Look {
        std::string_view label;  // drawn top left (letters, digits, ": . - /")
        uint32_t clockMs = 0;    // drawn bottom left as HH:MM:SS.mmm
        bool upright = false;    // true for frames that will carry a flip trailer
        bool forceKey = false;   // code this frame as a key frame (with stream headers)
        PatternView view;        // where a simulated dome looks
        int grain = 0;  // fresh noise of up to +-grain luma levels each frame (busy streams)
    };

    // Paints the next picture and codes it into out (replaced). Returns the byte count, or
    // -1 on failure.
    [[nodiscard]] int EncodeNext(const Look& look, std::vector<uint8_t>& out);

    [[nodiscard]] bool LastWasKey() const { return m_bLastKey; }
    [[nodiscard]] uint32_t FrameNumber() const { return m_nFrame; }
    [[nodiscard]] int Width() const { return m_Painter.Width(); }
    [[nodiscard]] int Height() const { return m_Painter.Height(); }
    // The picture last painted, top-down I420.
    [[nodiscard]] const uint8_t* Picture() const { return m_Painter.Planes(); }

private:
    void* m_hEncoder = nullptr;
    PatternPainter m_Painter;
    std::vector<uint8_t> m_Scratch;
    uint32_t m_nFrame = 0;
    int m_nQuant = 4;
    bool m_bLastKey = false;
};

// Convenience for tests and benchmarks: count frames of one stream (key interval 25), the
// first a key frame, each in the given look with the clock 40 ms on from the one before.
[[nodiscard]] bool EncodeClip(int width, int height, int count, PatternEncoder::Look look,
                              std::vector<std::vector<uint8_t>>& frames);

}  // namespace testmedia

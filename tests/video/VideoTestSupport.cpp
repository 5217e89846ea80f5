/*
 * Builds the coded clips, the guarded output bitmap and the expected pictures that the decoder
 * tests compare. A clip's frames go, wrapped by the test, through the viewer and, raw, through the
 * reference decoder, in the same order, since predicted frames build on earlier ones. Failed
 * encoding gives an empty clip, which callers detect by its size.
 */
#include "tests/video/VideoTestSupport.h"

#include <algorithm>
#include <cstring>

#include "sim/media/ExtendedVol.h"
#include "sim/media/PatternEncoder.h"

namespace videotest {

std::vector<Frame> Clip(int width, int height, int count, bool upright, bool allKeys)
{
    testmedia::PatternEncoder::Look look;
    look.label = "TEST";
    look.upright = upright;
    look.forceKey = allKeys;
    std::vector<Frame> frames;
    if (!testmedia::EncodeClip(width, height, count, look, frames)) return {};
    return frames;
}

std::vector<Frame> SizedClip(int width, int height, int count, bool upright)
{
    // A width of 17 is coded as 32, while 16 stays 16.
    std::vector<Frame> frames = Clip((width + 15) & ~15, (height + 15) & ~15, count, upright);
    for (Frame& f : frames)
        if (testmedia::SetVolSize(f, width, height) < 0) return {};
    return frames;
}

// At 176 x 144 the picture takes 76032 bytes between the two guards; 16-bit output formats fill
// only the first two thirds.
Viewer::Viewer(int width, int height, int rows)
    : m_nWidth(width),
      m_nHeight(height),
      m_Bits(kGuard * 2 +
                 static_cast<size_t>(width) * static_cast<size_t>(rows < 0 ? height : rows) * 3,
             kGuardByte)
{
    FillInputHeader(m_In, width, height);
    FillOutputHeader(m_Out, width, height);
    (void)VideoDecoder::Query(&m_In, &m_Out);
    m_Decoder.Begin(m_In, m_Out);
    std::fill(Picture(), Picture() + PictureBytes(), kUntouched);
}

int Viewer::Decode(const Frame& wire)
{
    m_Input = wire;
    // The decoder gets the input length through this header, so it must be set again for each
    // frame.
    m_In.biSizeImage = static_cast<uint32_t>(m_Input.size());
    DecodeRequest r;
    r.m_pInHeader = &m_In;
    r.m_pInput = m_Input.data();
    r.m_pOutHeader = &m_Out;
    r.m_pOutput = Picture();
    return m_Decoder.Decode(r);
}

bool Viewer::GuardsIntact() const
{
    auto guard = [](uint8_t b) { return b == kGuardByte; };
    return std::all_of(m_Bits.begin(), m_Bits.begin() + kGuard, guard) &&
           std::all_of(m_Bits.end() - kGuard, m_Bits.end(), guard);
}

bool ReferenceDecoder::Decode(const Frame& raw, int width, int height, bool flip,
                              std::vector<uint8_t>& picture, Output output)
{
    const int bytesPerPixel = testmedia::ReferenceDecoder::BytesPerPixel(output);
    picture.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
    return m_Decoder.Decode(raw.data(), raw.size(), width, height, output, flip, picture);
}

void BlackOut(std::vector<uint8_t>& picture, int width, int height,
              const std::vector<testmedia::MaskRect>& masks)
{
    // Right and bottom are exclusive, and clipping keeps writes inside the picture: {160, 130,
    // 300, 400} in 176 x 144 blackens columns 160 to 175, rows 130 to 143.
    for (const auto& m : masks)
        for (int r = std::max(m.top, 0); r < std::min(m.bottom, height); ++r)
            for (int c = std::max(m.left, 0); c < std::min(m.right, width); ++c)
                std::memset(&picture[(static_cast<size_t>(r) * width + c) * 3], 0, 3);
}

}  // namespace videotest

/*
 * Supplies what a video decoder test needs: encoded clips, descriptions of the framings to put
 * around them, a decoder writing into a guarded bitmap, and a reference picture to compare with.
 * The clip builders report failure as an empty vector, so a test has to check for that before
 * looping over frames. Viewer sets its decoder up once and then uses the same headers and bitmap
 * for each frame. BlackOut and Mirrored adjust expected pictures and masks to fit.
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
    // Rounds each side up to a multiple of 16: 1 becomes 16, 176 stays 176 and 177 becomes 192.
    std::vector<Frame> frames = Clip((width + 15) & ~15, (height + 15) & ~15, count, upright);
    // One frame whose header can't be rewritten discards the whole clip, so no clip mixes two
    // announced sizes.
    for (Frame& f : frames)
        if (testmedia::SetVolSize(f, width, height) < 0) return {};
    return frames;
}

// The whole buffer starts as guard bytes; a 176 x 144 picture takes 76032 bytes between two guards
// of 4096.
Viewer::Viewer(int width, int height, int rows, DecoderBackend backend)
    : m_nWidth(width),
      m_nHeight(height),
      m_Bits(kGuard * 2 +
                 static_cast<size_t>(width) * static_cast<size_t>(rows < 0 ? height : rows) * 3,
             kGuardByte)
{
    FillInputHeader(m_In, width, height);
    FillOutputHeader(m_Out, width, height);
    (void)VideoDecoder::Query(&m_In, &m_Out);
    m_Decoder.SetBackend(backend);
    m_Decoder.Begin(m_In, m_Out);
    // Only the picture gets this second value, and only here: Decode doesn't restore it, so after
    // a second frame it no longer shows what that frame left unwritten.
    std::fill(Picture(), Picture() + PictureBytes(), kUntouched);
}

int Viewer::Decode(const Frame& wire)
{
    // The request points into this member, and the size in the input header must follow each new
    // frame.
    m_Input = wire;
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
    // Sized and zeroed before decoding, so a failed decode can't leave the previous picture's
    // bytes behind.
    picture.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
    return m_Decoder.Decode(raw.data(), raw.size(), width, height, output, flip, picture);
}

void BlackOut(std::vector<uint8_t>& picture, int width, int height,
              const std::vector<testmedia::MaskRect>& masks)
{
    // Right and bottom are exclusive, and clamping keeps writes inside the picture: left -5 and
    // right 10 clear columns 0 to 9.
    for (const auto& m : masks)
        for (int r = std::max(m.top, 0); r < std::min(m.bottom, height); ++r)
            for (int c = std::max(m.left, 0); c < std::min(m.right, width); ++c)
                std::memset(&picture[(static_cast<size_t>(r) * width + c) * 3], 0, 3);
}

using testmedia::Prefix;
using testmedia::Wrap;
std::vector<testmedia::MaskRect> Mirrored(std::vector<testmedia::MaskRect> masks, int height)
{
    for (testmedia::MaskRect& m : masks) {
        // Taken before bottom is overwritten. At height 144, rows 20 to 40 become 104 to 124; a
        // bottom of 400 gives top -256, which BlackOut clamps.
        const int top = height - m.bottom;
        m.bottom = height - m.top;
        m.top = top;
    }
    return masks;
}


testmedia::Wrap W(testmedia::Prefix p)
{
    testmedia::Wrap w;
    w.prefix = p;
    return w;
}

std::vector<Variant> Variants()
{
    // The last rectangle reaches past a 176 x 144 picture, which exercises clipping.
    const std::vector<testmedia::MaskRect> masks = {{10, 20, 50, 40}, {100, 0, 176, 8}, {160, 130, 300, 400}};
    std::vector<Variant> v;
    v.push_back({"prefix 0..4", W(Prefix::Ext0), true});
    Wrap ten = W(Prefix::Ten);
    ten.fifthByte = 0xF3;  // never compared
    v.push_back({"prefix 10..13", ten});
    v.push_back({"prefix 15..19", W(Prefix::Fifteen)});
    v.push_back({"prefix 5..9", W(Prefix::Five)});
    Wrap auth = W(Prefix::Fifteen);
    auth.authBlock = true;
    v.push_back({"auth block", auth, false, true});
    Wrap text = W(Prefix::Ten);
    text.textTrailer = true;
    text.textMasks = masks;
    v.push_back({"text trailer", text});
    Wrap both = W(Prefix::Ext0);
    both.textTrailer = true;
    both.textMasks = masks;
    both.authBlock = true;
    v.push_back({"text trailer and auth block", both, true, true});
    v.push_back({"kind B good checksum", W(Prefix::None), true});
    Wrap bad = W(Prefix::None);
    bad.badChecksum = true;
    v.push_back({"kind B bad checksum", bad});
    // Copies the bad checksum setting too, and flipChain below inherits it along with all the
    // trailers.
    Wrap chain = bad;
    const uint32_t tags[][4] = {
        {123, 456, 789, 100}, {1000, 1001, 1002, 1003}, {111, 222, 333, 444}, {142, 153, 164, 175},
        {555, 666, 777, 888}, {455, 566, 677, 788},     {9, 18, 27, 36}};
    for (const auto& t : tags) {
        testmedia::ChainTrailer tr;
        std::copy(std::begin(t), std::end(t), tr.tag);
        tr.payload.assign(33, 0x42);
        // False for the first two tags, true for the other five.
        tr.extra70 = t[0] != 123 && t[0] != 1000;
        chain.chain.push_back(tr);
    }
    v.push_back({"kind B trailer chain", chain});
    Wrap flip = W(Prefix::None);
    flip.flipTrailer = true;
    flip.flipMasks = masks;
    v.push_back({"flip trailer", flip});
    Wrap flipChain = chain;
    flipChain.flipTrailer = true;
    flipChain.flipMasks = masks;
    v.push_back({"flip trailer behind a chain", flipChain});
    return v;
}


}  // namespace videotest

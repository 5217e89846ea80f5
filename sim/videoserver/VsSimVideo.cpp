/*
 * Makes the pictures of one simulated camera stream. A frame goes from the pattern encoder into
 * m_Raw, gets a longer VOL header if the framing calls for one, and is then wrapped into the
 * caller's buffer. Open() fixes label, size and framing, and Next() gives nothing until it has
 * succeeded.
 */
#include "sim/videoserver/VsSimVideo.h"

#include "sim/media/ExtendedVol.h"
#include "sim/media/FrameWrapper.h"

namespace sim {
namespace {

constexpr int kKeyInterval = 25;  // one key frame a second

// WrapFor() sets flipTrailer for these same two framings, so a new flip framing has to be added in
// both places.
bool IsUpright(VsFraming f) { return f == VsFraming::Flip || f == VsFraming::FlipChain; }

// The servers write the longer VOL header exactly in the framings that tell the viewer to
// expect it.
bool HasExtendedVol(VsFraming f) { return f == VsFraming::Zero || f == VsFraming::Sum; }

testmedia::Wrap WrapFor(VsFraming f, const std::string& szLabel)
{
    testmedia::Wrap w;
    switch (f) {
    case VsFraming::Ten: w.prefix = testmedia::Prefix::Ten; break;
    case VsFraming::Fifteen: w.prefix = testmedia::Prefix::Fifteen; break;
    case VsFraming::Five: w.prefix = testmedia::Prefix::Five; break;
    case VsFraming::Zero: w.prefix = testmedia::Prefix::Ext0; break;
    case VsFraming::Sum: break;  // no prefix, a trailing checksum
    case VsFraming::TenAuth:
        w.prefix = testmedia::Prefix::Ten;
        w.authBlock = true;
        w.textTrailer = true;
        w.text = szLabel;
        break;
    case VsFraming::Masked:
        w.prefix = testmedia::Prefix::Ten;
        w.authBlock = true;
        w.textTrailer = true;
        w.text = szLabel;
        w.textMasks = {{kVsSimMask.m_nLeft, kVsSimMask.m_nTop, kVsSimMask.m_nRight,
                        kVsSimMask.m_nBottom}};
        break;
    case VsFraming::Flip: w.flipTrailer = true; break;
    // The chain holds two unlike trailers: 24 payload bytes with the default tag, then 12 bytes
    // with a tag of its own and extra70 set.
    case VsFraming::FlipChain: {
        w.flipTrailer = true;
        testmedia::ChainTrailer plain;
        plain.payload.assign(24, 0x5A);
        testmedia::ChainTrailer padded;
        padded.tag[0] = 111;
        padded.tag[1] = 222;
        padded.tag[2] = 333;
        padded.tag[3] = 444;
        padded.payload.assign(12, 0xA5);
        padded.extra70 = true;
        w.chain = {plain, padded};
        break;
    }
    }
    return w;
}

}  // namespace

bool VsSimVideo::Open(const std::string& szLabel, int nWidth, int nHeight, VsFraming framing)
{
    // Closing first leaves m_bOpen false if the encoder then fails to open, so a failed reopen
    // cannot go on with the old stream.
    Close();
    if (!m_Encoder.Open(nWidth, nHeight, kKeyInterval)) return false;
    m_szLabel = szLabel;
    m_Framing = framing;
    m_bOpen = true;
    return true;
}

void VsSimVideo::Close()
{
    if (m_bOpen) m_Encoder.Close();
    m_bOpen = false;
}

bool VsSimVideo::Next(uint32_t nClockMs, const testmedia::PatternView& view,
                      std::vector<uint8_t>& out)
{
    if (!m_bOpen) return false;
    testmedia::PatternEncoder::Look look;
    look.label = m_szLabel;
    look.clockMs = nClockMs;
    look.upright = IsUpright(m_Framing);
    look.view = view;
    if (m_Encoder.EncodeNext(look, m_Raw) <= 0) return false;
    // This has to precede the wrapping, since it changes the bare coded frame. Only a negative
    // result is a failure.
    if (HasExtendedVol(m_Framing) && testmedia::AddExtendedVol(m_Raw) < 0) return false;
    // out is assigned only here, so a failed call leaves the caller's buffer as it was.
    out = testmedia::WrapFrame(m_Raw, WrapFor(m_Framing, m_szLabel));
    return true;
}

}  // namespace sim

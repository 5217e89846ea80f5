#include "tests/video/VideoTestSupport.h"

#include <algorithm>
#include <cstring>

#include <xvid.h>

#include "sim/media/PatternEncoder.h"
#include "video/XvidLibrary.h"

namespace videotest {

std::vector<Frame> Clip(int width, int height, int count, bool upright, bool allKeys)
{
    testmedia::PatternEncoder enc;
    std::vector<Frame> frames;
    if (!enc.Open(width, height))
        return frames;
    for (int i = 0; i < count; ++i) {
        testmedia::PatternEncoder::Look look;
        look.label = "TEST";
        look.clockMs = static_cast<uint32_t>(i) * 40;
        look.upright = upright;
        look.forceKey = allKeys;
        Frame f;
        if (enc.EncodeNext(look, f) <= 0)
            return {};
        frames.push_back(std::move(f));
    }
    return frames;
}

Viewer::Viewer(int width, int height, int rows)
    : m_nWidth(width), m_nHeight(height),
      m_Bits(kGuard * 2 + static_cast<size_t>(width) * static_cast<size_t>(rows < 0 ? height : rows) * 3, kGuardByte)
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

ReferenceDecoder::ReferenceDecoder()
{
    (void)XvidGlobalInit();
    xvid_dec_create_t create{};
    create.version = XVID_VERSION;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) >= 0)
        m_hDecoder = create.handle;
}

ReferenceDecoder::~ReferenceDecoder()
{
    if (m_hDecoder != nullptr)
        (void)xvid_decore(m_hDecoder, XVID_DEC_DESTROY, nullptr, nullptr);
}

bool ReferenceDecoder::Decode(const Frame& raw, int width, int height, bool flip,
                              std::vector<uint8_t>& picture, Output output)
{
    if (m_hDecoder == nullptr)
        return false;
    const int csp = output == Output::Yuy2     ? XVID_CSP_YUY2
                    : output == Output::Rgb555 ? XVID_CSP_RGB555
                                               : XVID_CSP_BGR;
    const int bytesPerPixel = output == Output::Bgr ? 3 : 2;
    picture.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
    Frame copy = raw; // xvid reads only, but keeps the input const-clean
    uint8_t* at = copy.data();
    int left = static_cast<int>(copy.size());
    bool got = false;
    while (left > 0) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = at;
        frame.length = left;
        frame.output.csp = csp | (flip ? XVID_CSP_VFLIP : 0);
        frame.output.plane[0] = picture.data();
        frame.output.stride[0] = width * bytesPerPixel;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(m_hDecoder, XVID_DEC_DECODE, &frame, &stats);
        if (stats.type > 0)
            got = true;
        if (used <= 0 || stats.type > 0)
            break;
        at += used;
        left -= used;
    }
    return got;
}

void BlackOut(std::vector<uint8_t>& picture, int width, int height,
              const std::vector<testmedia::MaskRect>& masks)
{
    for (const auto& m : masks)
        for (int r = std::max(m.top, 0); r < std::min(m.bottom, height); ++r)
            for (int c = std::max(m.left, 0); c < std::min(m.right, width); ++c)
                std::memset(&picture[(static_cast<size_t>(r) * width + c) * 3], 0, 3);
}

} // namespace videotest

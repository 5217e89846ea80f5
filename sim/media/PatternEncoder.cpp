#include "sim/media/PatternEncoder.h"

#include <xvid.h>

#include "video/XvidLibrary.h"

namespace testmedia {

PatternEncoder::~PatternEncoder() { Close(); }

// May be called repeatedly or before Open. Resetting the frame number makes the first frame after
// a reopen a key frame again.
void PatternEncoder::Close()
{
    if (m_hEncoder != nullptr) (void)xvid_encore(m_hEncoder, XVID_ENC_DESTROY, nullptr, nullptr);
    m_hEncoder = nullptr;
    m_nFrame = 0;
}

bool PatternEncoder::Open(int width, int height, int keyInterval, int quant)
{
    // An earlier encoder is dropped before the arguments are checked, so a failed Open leaves none
    // in place.
    Close();
    if (!XvidGlobalInit() || !m_Painter.SetSize(width, height) || quant < 1 || quant > 31)
        return false;

    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.profile = XVID_PROFILE_AS_L4;
    create.width = width;
    create.height = height;
    create.num_threads = 0;
    create.max_bframes = 0;
    // The increment over the base gives 1/25 s a frame, which matches the 40 ms clock step in
    // EncodeClip.
    create.fincr = 1;
    create.fbase = 25;
    create.max_key_interval = keyInterval > 0 ? keyInterval : 25;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0 || create.handle == nullptr)
        return false;
    m_hEncoder = create.handle;
    m_nQuant = quant;
    // Worst case of a coded picture is well below the raw picture size.
    m_Scratch.assign(static_cast<size_t>(width) * height * 2 + 4096, 0);
    return true;
}

int PatternEncoder::EncodeNext(const Look& look, std::vector<uint8_t>& out)
{
    if (m_hEncoder == nullptr) return -1;
    m_Painter.Paint(m_nFrame, look.label, look.clockMs, look.view);

    const int w = m_Painter.Width();
    const int h = m_Painter.Height();
    uint8_t* y = const_cast<uint8_t*>(m_Painter.Planes());
    if (look.grain > 0) {
        // A different grain every frame, which no motion search predicts.
        uint32_t seed = 0x9E3779B9u * (m_nFrame + 1);
        const int span = 2 * look.grain + 1;
        for (size_t i = 0, n = static_cast<size_t>(m_Painter.Width()) * m_Painter.Height(); i < n;
             ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int v = y[i] + static_cast<int>((seed >> 16) % static_cast<uint32_t>(span)) -
                          look.grain;
            y[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    xvid_enc_frame_t frame{};
    frame.version = XVID_VERSION;
    frame.vol_flags = 0;
    frame.vop_flags = XVID_VOP_HALFPEL | XVID_VOP_INTER4V;
    frame.motion = XVID_ME_ADVANCEDDIAMOND16 | XVID_ME_HALFPELREFINE16;
    frame.input.csp = XVID_CSP_I420 | (look.upright ? 0 : XVID_CSP_VFLIP);
    frame.input.plane[0] = y;
    frame.input.plane[1] = y + static_cast<size_t>(w) * h;
    frame.input.plane[2] = y + static_cast<size_t>(w) * h * 5 / 4;
    frame.input.stride[0] = w;
    frame.input.stride[1] = w / 2;
    frame.input.stride[2] = w / 2;
    frame.type = look.forceKey || m_nFrame == 0 ? XVID_TYPE_IVOP : XVID_TYPE_AUTO;
    frame.quant = m_nQuant;
    frame.bitstream = m_Scratch.data();
    frame.length = static_cast<int>(m_Scratch.size());

    xvid_enc_stats_t stats{};
    stats.version = XVID_VERSION;
    const int n = xvid_encore(m_hEncoder, XVID_ENC_ENCODE, &frame, &stats);
    if (n <= 0 || static_cast<size_t>(n) > m_Scratch.size()) return -1;
    ++m_nFrame;
    m_bLastKey = (frame.out_flags & XVID_KEYFRAME) != 0;
    out.assign(m_Scratch.begin(), m_Scratch.begin() + n);
    return n;
}

// When Open fails or count is negative, frames is left empty. If coding fails midway it keeps
// count entries, with those from the failed one on empty.
bool EncodeClip(int width, int height, int count, PatternEncoder::Look look,
                std::vector<std::vector<uint8_t>>& frames)
{
    frames.clear();
    PatternEncoder enc;
    if (count < 0 || !enc.Open(width, height)) return false;
    frames.assign(static_cast<size_t>(count), {});
    const uint32_t startMs = look.clockMs;
    for (int i = 0; i < count; ++i) {
        look.clockMs = startMs + static_cast<uint32_t>(i) * 40;
        if (enc.EncodeNext(look, frames[static_cast<size_t>(i)]) <= 0) return false;
    }
    return true;
}

}  // namespace testmedia

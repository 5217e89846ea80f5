#include "video/AvcodecDecoder.h"

#include <climits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "video/PlanarFrame.h"

static_assert(AvcodecDecoder::kPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

namespace {

// A damaged stream is reported through the frame's result, not on stderr. The library's log
// level is its own process-wide setting (its helpers log without the context's offset), so
// it is set once, before the first decoder opens.
void QuietLibrary()
{
    static std::once_flag s_once;
    std::call_once(s_once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

bool AvcodecDecoder::Open(int64_t largestArea)
{
    Close();
    QuietLibrary();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return false;
    m_pContext = avcodec_alloc_context3(codec);
    m_pPacket = av_packet_alloc();
    m_pShown = av_frame_alloc();
    m_pNext = av_frame_alloc();
    if (!m_pContext || !m_pPacket || !m_pShown || !m_pNext) {
        Close();
        return false;
    }
    // One thread and no frame delay, as xvid: the picture of a frame is there when it returns.
    m_pContext->thread_count = 1;
    m_pContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // xvid's inverse transform, as the reference: the same planes, whatever made the stream.
    m_pContext->idct_algo = FF_IDCT_XVID;
    m_pContext->max_pixels = largestArea > INT64_MAX / 2 ? INT64_MAX / 2 : largestArea;
    m_nLargestArea = largestArea;
    if (avcodec_open2(m_pContext, codec, nullptr) < 0) {
        Close();
        return false;
    }
    return true;
}

void AvcodecDecoder::Close()
{
    av_frame_free(&m_pNext);
    av_frame_free(&m_pShown);
    av_packet_free(&m_pPacket);
    avcodec_free_context(&m_pContext);
}

int AvcodecDecoder::Decode(const uint8_t* bitstream, uint32_t length)
{
    if (m_pContext == nullptr || length == 0 || length > INT_MAX - kPadding) return 0;
    // Not reference-counted: the library copies the bytes it keeps.
    m_pPacket->data = const_cast<uint8_t*>(bitstream);
    m_pPacket->size = static_cast<int>(length);
    if (avcodec_send_packet(m_pContext, m_pPacket) < 0) return 0;
    int pictures = 0;
    while (avcodec_receive_frame(m_pContext, m_pNext) == 0) {
        const bool usable = m_pNext->format == AV_PIX_FMT_YUV420P && m_pNext->width > 0 &&
                            m_pNext->height > 0 &&
                            int64_t{m_pNext->width} * m_pNext->height <= m_nLargestArea &&
                            m_pNext->linesize[0] > 0 && m_pNext->linesize[1] > 0 &&
                            m_pNext->linesize[1] == m_pNext->linesize[2];
        if (!usable) {
            av_frame_unref(m_pNext);
            continue;
        }
        av_frame_unref(m_pShown);
        av_frame_move_ref(m_pShown, m_pNext);
        pictures = 1;
    }
    return pictures;
}

bool AvcodecDecoder::Picture(PlanarFrame& planes) const
{
    if (m_pShown == nullptr || m_pShown->data[0] == nullptr) return false;
    planes.m_pY = m_pShown->data[0];
    planes.m_pU = m_pShown->data[1];
    planes.m_pV = m_pShown->data[2];
    planes.m_nStrideY = m_pShown->linesize[0];
    planes.m_nStrideUV = m_pShown->linesize[1];
    planes.m_nCodedWidth = m_pShown->width;
    planes.m_nCodedHeight = m_pShown->height;
    return true;
}

int AvcodecDecoder::PictureType() const
{
    if (m_pShown == nullptr || m_pShown->data[0] == nullptr) return 0;
    static_assert(AV_PICTURE_TYPE_I == 1 && AV_PICTURE_TYPE_P == 2 && AV_PICTURE_TYPE_B == 3 &&
                  AV_PICTURE_TYPE_S == 4);
    return static_cast<int>(m_pShown->pict_type);
}

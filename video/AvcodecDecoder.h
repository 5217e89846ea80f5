#pragma once

#include <cstdint>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct PlanarFrame;

// One libavcodec MPEG-4 decoder on one thread, without delay: every frame handed in that
// holds a picture gives it back at once. Its pictures stay in libavcodec's own frame until
// the next picture comes (frames that bring none keep the last one).
//
// Memory: the context, packet and frames are made by Open and freed by Close or with the
// object; libavcodec pools its picture buffers, so after the first pictures a frame costs
// only its few small reference records inside the library.
class AvcodecDecoder {
public:
    AvcodecDecoder() = default;
    ~AvcodecDecoder() { Close(); }
    AvcodecDecoder(const AvcodecDecoder&) = delete;
    AvcodecDecoder& operator=(const AvcodecDecoder&) = delete;

    // A fresh decoder that takes no picture above largestArea pixels.
    [[nodiscard]] bool Open(int64_t largestArea);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_pContext != nullptr; }

    // Decodes one bitstream followed by kPadding zero bytes. 1 when a new picture came, 0
    // when none did (headers only, or a frame the library refused).
    [[nodiscard]] int Decode(const uint8_t* bitstream, uint32_t length);
    // Points planes (Y, U, V, strides, coded size) at the last picture; false when none.
    bool Picture(PlanarFrame& planes) const;
    // The last picture's VOP type, numbered as xvid's frame types (1 I, 2 P, 3 B, 4 S).
    [[nodiscard]] int PictureType() const;

    // Zero bytes libavcodec's bit reader may read past a bitstream.
    static constexpr uint32_t kPadding = 64;

private:
    AVCodecContext* m_pContext = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pShown = nullptr;  // the last picture
    AVFrame* m_pNext = nullptr;   // receives the next one
    int64_t m_nLargestArea = 0;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "video/AvcodecDecoder.h"
#include "video/DecoderBackend.h"
#include "video/FormatHeader.h"
#include "video/FrameUnwrapper.h"
#include "video/PlanarFrame.h"
#include "video/XvidLibrary.h"

// Turns one frame as the servers send it into one picture in the display image: strips
// the framing (FrameUnwrapper), cuts the extended VOL bits when the stream uses them,
// decodes with xvid (or libavcodec, below) and blacks out the privacy masks.
//
// Backends: xvid is the reference. libavcodec decodes the 24-bit pictures when chosen
// (ChosenDecoderBackend at Begin, or SetBackend); its 4:2:0 planes go through the same row
// conversion as xvid's (FramePicture), so masks, flips and cutting are one piece of code.
// The packed YUV and RGB 5-5-5 outputs are always xvid's. Its context is opened at Begin and
// freed at the next Begin or with the object.
//
// Output bounds: the picture written never exceeds the size given at Begin (input header
// width x rows, at a stride of width x bytes per pixel). xvid converts whole macroblocks:
// its packed output covers the coded size rounded up to 16 in both directions, whatever
// the stride (see LibraryPicture). A coded picture whose padded size fits is written by
// xvid straight into the output; any other is decoded into a scratch picture of the padded
// size (grown only when a VOL header announces a larger size, never per frame) and its
// first columns and rows are copied, so a 360-column stream set up as 352 shows its first
// 352 columns. Either way the bytes equal xvid's own conversion.
//
// Frames whose VOL header the library mishandles (a quant_precision outside what the
// standard allows) are not handed to it, like frames of pictures above the largest area.
//
// 640 x 240 pictures are decoded and shown as decoded, like every other size: no row
// doubling is done here, and the display image for them is 640 x 240.
//
// State memory: xvid allocates its own instance state; the shell's workspace block is
// kept only as the decoder's identity. The instance is destroyed at the next Begin and
// with the object, so re-beginning does not leak.
//
// Threads: no locks; the one thread that decodes holds the lock of the display image.
class VideoDecoder {
public:
    explicit VideoDecoder(void* workspace) : m_pWorkspace(workspace) {}
    ~VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Taken at the next Begin instead of the setting's choice.
    void SetBackend(DecoderBackend backend)
    {
        m_Backend = backend;
        m_bBackendSet = true;
    }
    // The backend in use since the last Begin.
    [[nodiscard]] DecoderBackend Backend() const { return m_Backend; }

    // 0, or -2 for a format the decoder does not expect. Callers go on either way.
    [[nodiscard]] static int Query(const FormatHeader* in, const FormatHeader* out);
    // Always 0.
    int Begin(const FormatHeader& in, FormatHeader& out);
    // 0 when the frame went to the decoder, -1 when it was rejected (output untouched).
    [[nodiscard]] int Decode(DecodeRequest& request);
    // The same, but the picture stays in the decoder's own 4:2:0 planes (Planes()) and the
    // request's output is not written: a view converts what it shows (FramePicture). Planes
    // are sized by the padded macroblocks of the coded picture and grow only when a VOL
    // header announces a larger one. In packed YUV mode the frame is decoded as by Decode.
    [[nodiscard]] int DecodeToPlanes(DecodeRequest& request);
    // The picture of the last DecodeToPlanes, with the output geometry, flip and masks.
    [[nodiscard]] const PlanarFrame& Planes() const { return m_Planes; }

    [[nodiscard]] bool ExtendedVol() const { return m_Unwrapper.ExtendedVol(); }
    [[nodiscard]] bool Flip() const { return m_Unwrapper.Flip(); }
    [[nodiscard]] const FrameUnwrapper& Framing() const { return m_Unwrapper; }
    [[nodiscard]] int FrameType() const { return m_nFrameType; }
    [[nodiscard]] void* Workspace() const { return m_pWorkspace; }
    [[nodiscard]] int CodedWidth() const { return m_nCodedWidth; }
    [[nodiscard]] int CodedHeight() const { return m_nCodedHeight; }

    // The largest coded picture (width x height) handed to the library: a frame whose VOL
    // header announces more is not decoded, nor are the pictures of a stream the library
    // took at a larger size, until a VOL header within the limit comes. By default the
    // library's own limit, the 13-bit sides of a VOL header.
    void SetLargestCodedArea(int64_t area) { m_nLargestCodedArea = area; }
    static constexpr int kLibraryLargestSide = 8191;
    static constexpr int64_t kLibraryLargestArea =
        int64_t{kLibraryLargestSide} * kLibraryLargestSide;

    // What xvid may write for one coded picture: its stride and the bytes from the first
    // one (plane 0) on. Both 0 when no such picture can be handed to it.
    struct PictureRoom {
        int m_nStride = 0;
        size_t m_nBytes = 0;
    };
    // The padded picture at a stride of at least the padded row; colorSpace without the
    // flip bit. Measured on the library: the 24-bit conversion of a 2-column picture that is
    // not flipped strays from the stride by up to 12 bytes a row, so such pictures are
    // given one more macroblock of room on every row.
    [[nodiscard]] static PictureRoom LibraryPicture(int codedWidth, int codedHeight, int colorSpace,
                                                    bool flip, int bytesPerPixel, int minStride);

    // Scratch pictures above this size are not made; such streams show nothing.
    static constexpr size_t kMaxScratchBytes = 8u << 20;
    // xvid's bit reader fetches whole words ahead of its position, so it reads a few bytes
    // past the end of the bitstream; it is handed a copy with this much zero padding.
    static constexpr size_t kBitstreamPadding = 16;
    // The largest frame payload a live stream carries (a 716,800-byte frame less its header).
    static constexpr size_t kUsualLargestFrame = 716764;

private:
    enum class Mode { Normal, PackedYuv };

    [[nodiscard]] int Unwrap(DecodeRequest& request, uint8_t*& bitstream, uint32_t& length);
    [[nodiscard]] int DecodeBitstream(uint8_t* bitstream, uint32_t length, uint8_t* output,
                                      bool planar);
    [[nodiscard]] int DecodeWithAvcodec(uint8_t* bitstream, uint32_t length);
    void ShowPlanes(uint8_t* output);
    [[nodiscard]] bool PlanesFor(int width, int height);
    [[nodiscard]] bool ScratchFor(const PictureRoom& room);
    [[nodiscard]] uint8_t* PaddedCopy(const uint8_t* bitstream, uint32_t length);
    void CopyFromScratch(uint8_t* output) const;
    void ApplyMasks(uint8_t* output) const;

    void* m_pWorkspace = nullptr;
    XvidDecoderHandle m_Decoder;
    FrameUnwrapper m_Unwrapper;
    Mode m_Mode = Mode::Normal;
    int m_nColorSpace = 1 << 10;  // xvid colour space without the flip bit; RGB 5-5-5 until Begin
    int m_nBytesPerPixel = 3;
    int m_nWidth = 0;       // picture size given at Begin: the output's bounds
    int m_nHeight = 0;      // as given; masks of a flip trailer are mirrored against it
    int m_nRows = 0;        // rows the output holds
    int m_nCodedWidth = 0;  // from the stream's last VOL header; 0 until one is seen
    int m_nCodedHeight = 0;
    int m_nFrameType = 0;  // last frame type the library reported
    bool m_bLibraryHasPicture = false;  // it decoded a VOP since its instance was made
    int64_t m_nLargestCodedArea = kLibraryLargestArea;
    std::unique_ptr<uint8_t[]> m_pScratch;
    size_t m_nScratchBytes = 0;
    int m_nScratchStride = 0;              // of the picture now in the scratch
    std::unique_ptr<uint8_t[]> m_pPlanes;  // grows, never shrinks
    size_t m_nPlanesBytes = 0;
    int m_nPlaneRows = 0;  // luma rows of the planes' layout (chroma: half)
    PlanarFrame m_Planes;
    std::unique_ptr<uint8_t[]> m_pBitstream;  // the padded copy; grows, never shrinks
    size_t m_nBitstreamRoom = 0;
    DecoderBackend m_Backend = DecoderBackend::Xvid;
    bool m_bBackendSet = false;
    AvcodecDecoder m_Avcodec;
    std::unique_ptr<uint32_t[]> m_pRow;  // one output row of 32-bit pixels; grows, never shrinks
    size_t m_nRowWords = 0;
};

/*
 * Takes one framed video frame, has its framing stripped in the caller's buffer, and decodes what
 * is left into the caller's picture or into 4:2:0 planes. Begin must come first: it fixes the
 * output geometry, the pixel format and the backend, and makes a new library instance. Decode and
 * DecodeToPlanes then share Unwrap, which yields the bitstream, and hand it to DecodeBitstream
 * (xvid) or DecodeWithAvcodec, both of which work on a zero-padded copy and check the VOL headers
 * before the library sees them. The coded size learned from one VOL header is kept across frames
 * and decides where the next picture may be written. Flip and masks come from the unwrapper and
 * are applied even when a frame brings no new picture.
 */
#include "video/VideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <xvid.h>

#include "video/ExtendedVolHeader.h"
#include "video/FramePicture.h"

// The header gives m_nColorSpace its initial value as a plain 1 << 10, so that it need not include
// xvid.h; this ties that number to the library's constant.
static_assert(XVID_CSP_RGB555 == (1 << 10));

namespace {

// After a header-only call, DecodeBitstream calls the library again only if at least this many
// bytes remain; a shorter tail is dropped.
constexpr uint32_t kMinLeftToContinue = 12;
// Zero bytes after the padded copy: what either library may read past the bitstream.
constexpr size_t kCopyPadding = std::max<size_t>(VideoDecoder::kBitstreamPadding,
                                                 AvcodecDecoder::kPadding);

}  // namespace

int VideoDecoder::Query(const FormatHeader* in, const FormatHeader* out)
{
    if (in == nullptr || in->biBitCount != 24 || in->biCompression != kVideoFormatCode) return -2;
    if (out == nullptr) return 0;
    // Among 640-wide outputs only 480 rows pass, in either orientation: 640 x 240 gives -2, while
    // 720 x 240 goes on to the bit depth test.
    if (out->biWidth == 640 && out->biHeight != 480 && out->biHeight != -480) return -2;
    if (out->biBitCount != 24) return -2;
    return 0;
}

// Resets everything that belongs to one stream but keeps the scratch, plane, bitstream and row
// buffers, so beginning again at a similar size need not allocate them anew.
int VideoDecoder::Begin(const FormatHeader& in, FormatHeader& out)
{
    m_Mode = Mode::Normal;
    m_nFrameType = 0;
    m_nWidth = std::max(in.biWidth, 0);
    m_nHeight = in.biHeight;
    // A negative height means top-down rows, so -480 gives 480. INT32_MIN has no positive
    // counterpart in 32 bits and is turned into 0 rows, which DecodeBitstream treats as having no
    // output.
    m_nRows = in.biHeight < 0 ? (in.biHeight == INT32_MIN ? 0 : -in.biHeight) : in.biHeight;
    // A coded size of 0 means that no VOL header has been seen; until one is, DecodeBitstream asks
    // xvid for no output.
    m_nCodedWidth = 0;
    m_nCodedHeight = 0;
    m_bLibraryHasPicture = false;
    m_Unwrapper.Begin();
    // Clearing the planes also zeroes their stride, so the next PlanesFor call sees a changed
    // layout and sets it up again, even if the buffer is already large enough.
    m_Planes = PlanarFrame{};
    m_Planes.m_nWidth = m_nWidth;
    m_Planes.m_nRows = m_nRows;

    // The caller picks the pixel format through the output header's biClrImportant; any value
    // other than the two selectors means 24-bit BGR. For YUY2 the input height, sign included, is
    // handed back in biYPelsPerMeter.
    if (out.biClrImportant == kSelectorYuy2) {
        m_Mode = Mode::PackedYuv;
        m_nColorSpace = XVID_CSP_YUY2;
        m_nBytesPerPixel = 2;
        out.biYPelsPerMeter = in.biHeight;
    } else if (out.biClrImportant == kSelectorRgb555) {
        m_nColorSpace = XVID_CSP_RGB555;
        m_nBytesPerPixel = 2;
    } else {
        m_nColorSpace = XVID_CSP_BGR;
        m_nBytesPerPixel = 3;
    }
    if (!m_bBackendSet) m_Backend = ChosenDecoderBackend(m_nWidth, m_nRows);
    // ShowPlanes writes three bytes per pixel, so both 16-bit formats have to go to xvid, whatever
    // was chosen.
    if (m_Mode != Mode::Normal || m_nBytesPerPixel != 3) m_Backend = DecoderBackend::Xvid;
    // A fresh instance each time; its result is not checked (Decode then does nothing). A
    // libavcodec that cannot be opened leaves the pictures to xvid.
    m_Avcodec.Close();
    m_Decoder.Reset();
    if (m_Backend == DecoderBackend::Libavcodec && !m_Avcodec.Open(m_nLargestCodedArea))
        m_Backend = DecoderBackend::Xvid;
    // Tested after the libavcodec attempt, because a failed Open has just switched the backend to
    // xvid and an instance is then needed.
    if (m_Backend == DecoderBackend::Xvid) (void)m_Decoder.Create();
    // ShowPlanes needs one row of m_nWidth 32-bit pixels as working space. It is made here, so
    // that showing a picture does not allocate it.
    if (m_Backend == DecoderBackend::Libavcodec && size_t(m_nWidth) > m_nRowWords) {
        std::unique_ptr<uint32_t[]> row(new (std::nothrow) uint32_t[size_t(m_nWidth)]);
        if (row) {
            m_pRow = std::move(row);
            m_nRowWords = size_t(m_nWidth);
        }
    }
    return 0;
}

int VideoDecoder::Unwrap(DecodeRequest& request, uint8_t*& bitstream, uint32_t& length)
{
    if (request.m_pInHeader == nullptr || request.m_pInput == nullptr) return -1;
    length = request.m_pInHeader->biSizeImage;
    uint32_t start = 0;
    const int result = m_Unwrapper.Unwrap(request.m_pInput, length, m_nHeight, start);
    // Written back before the result is tested, so the caller's header holds the length the
    // unwrapper left, for a rejected frame too.
    request.m_pInHeader->biSizeImage = length;
    if (result < 0) return -1;

    bitstream = request.m_pInput + start;
    if (m_Unwrapper.ExtendedVol()) {
        // Cutting the extended VOL bits changes the length once more, so the header is updated a
        // second time and matches what the decoder gets.
        length = StripExtendedVol(bitstream, length);
        request.m_pInHeader->biSizeImage = length;
    }
    return 0;
}

int VideoDecoder::Decode(DecodeRequest& request)
{
    uint8_t* bitstream = nullptr;
    uint32_t length = 0;
    if (Unwrap(request, bitstream, length) < 0) return -1;
    if (m_Backend == DecoderBackend::Libavcodec) {
        (void)DecodeWithAvcodec(bitstream, length);
        // Runs whether or not a new picture came out: the last picture is drawn again with this
        // frame's flip and masks.
        ShowPlanes(request.m_pOutput);
        return 0;
    }
    (void)DecodeBitstream(bitstream, length, request.m_pOutput, false);
    // ApplyMasks writes zero bytes, which are black in both RGB formats but not in YUY2, where
    // black needs chroma of 128; hence the mode test. Masks are also drawn when the frame gave no
    // picture.
    if (m_Mode == Mode::Normal && request.m_pOutput != nullptr) ApplyMasks(request.m_pOutput);
    return 0;
}

int VideoDecoder::DecodeToPlanes(DecodeRequest& request)
{
    if (m_Mode != Mode::Normal) return Decode(request);
    uint8_t* bitstream = nullptr;
    uint32_t length = 0;
    if (Unwrap(request, bitstream, length) < 0) return -1;
    if (m_Backend == DecoderBackend::Libavcodec)
        (void)DecodeWithAvcodec(bitstream, length);
    else
        (void)DecodeBitstream(bitstream, length, nullptr, true);
    // The masks and flip of this frame apply to the picture in the planes, new or kept.
    m_Planes.m_bFlip = m_Unwrapper.Flip();
    // This points into the unwrapper's own array rather than to a copy, so a later frame with a
    // new mask block changes the rectangles a reader of Planes() sees.
    m_Planes.m_pMasks = m_Unwrapper.Masks();
    m_Planes.m_nMasks = m_Unwrapper.MaskCount();
    return 0;
}

// Makes the plane buffer fit a coded picture and sets the strides. Returns false for an empty
// size, one above kMaxScratchBytes or a failed allocation; DecodeBitstream then decodes without
// output.
bool VideoDecoder::PlanesFor(int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    // xvid works in whole macroblocks; a spare macroblock row besides keeps any stray write in.
    const uint64_t paddedWidth = (static_cast<uint64_t>(width) + 15) & ~uint64_t{15};
    const uint64_t paddedHeight = ((static_cast<uint64_t>(height) + 15) & ~uint64_t{15}) + 16;
    // One luma plane and two chroma planes of half the width and height. For 360 x 240 the padded
    // size is 368 x 256, giving 94208 + 2 * 23552 = 141312 bytes.
    const uint64_t bytes = paddedWidth * paddedHeight + 2 * (paddedWidth / 2) * (paddedHeight / 2);
    if (bytes > kMaxScratchBytes) return false;
    if (bytes > m_nPlanesBytes) {
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[bytes]());
        if (!fresh) return false;
        m_pPlanes = std::move(fresh);
        m_nPlanesBytes = static_cast<size_t>(bytes);
        // The old pointers led into the block just released, so they are cleared until a picture
        // has been decoded into the new one.
        m_Planes.m_pY = m_Planes.m_pU = m_Planes.m_pV = nullptr;
    }
    if (m_Planes.m_nStrideY != static_cast<int>(paddedWidth) ||
        m_nPlaneRows != static_cast<int>(paddedHeight)) {
        // A picture of the old layout is not read with the new one.
        m_Planes.m_pY = m_Planes.m_pU = m_Planes.m_pV = nullptr;
        m_Planes.m_nStrideY = static_cast<int>(paddedWidth);
        m_Planes.m_nStrideUV = static_cast<int>(paddedWidth / 2);
        m_nPlaneRows = static_cast<int>(paddedHeight);
    }
    return true;
}

// Works out how much xvid may write, without allocating. An empty result has stride 0 and 0 bytes,
// which ScratchFor refuses and which cannot match a real output stride.
VideoDecoder::PictureRoom VideoDecoder::LibraryPicture(int codedWidth, int codedHeight,
                                                       int colorSpace, bool flip, int bytesPerPixel,
                                                       int minStride)
{
    if (codedWidth <= 0 || codedHeight <= 0 || codedWidth > kLibraryLargestSide ||
        codedHeight > kLibraryLargestSide || bytesPerPixel <= 0 || minStride < 0)
        return {};
    const int64_t paddedWidth = (int64_t{codedWidth} + 15) & ~int64_t{15};
    const int64_t paddedHeight = (int64_t{codedHeight} + 15) & ~int64_t{15};
    // The stride covers the padded row even if the caller asks for less: 360 columns of 24-bit
    // pixels pad to 368, so 1104 bytes, although an output 352 wide has rows of 1056.
    const int64_t stride = std::max<int64_t>(paddedWidth * bytesPerPixel, minStride);
    if (stride > INT32_MAX) return {};
    int64_t rowRoom = stride;
    // Only the byte total grows, not the stride passed to xvid: a 2 x 16 picture keeps a stride of
    // 48 but is given 96 bytes a row, 1536 in all.
    if (colorSpace == XVID_CSP_BGR && !flip && codedWidth <= 3)
        rowRoom += 16 * int64_t{bytesPerPixel};
    PictureRoom room;
    room.m_nStride = static_cast<int>(stride);
    room.m_nBytes = static_cast<size_t>(rowRoom * paddedHeight);
    return room;
}

bool VideoDecoder::ScratchFor(const PictureRoom& room)
{
    if (room.m_nBytes == 0 || room.m_nBytes > kMaxScratchBytes) return false;
    if (room.m_nBytes <= m_nScratchBytes) return true;
    // Grows only when a VOL header announces a larger picture; never shrinks.
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[room.m_nBytes]());
    if (!fresh) return false;
    m_pScratch = std::move(fresh);
    m_nScratchBytes = room.m_nBytes;
    return true;
}

uint8_t* VideoDecoder::PaddedCopy(const uint8_t* bitstream, uint32_t length)
{
    // Made once for the largest frame a server sends, so frames never allocate.
    const size_t room = std::max(size_t{length}, kUsualLargestFrame) + kCopyPadding;
    // Compares this frame's own need with the room, not the usual maximum, so the buffer is
    // replaced only by a frame that really does not fit. The block starts uninitialised; the zero
    // tail is written again for each frame, right behind its data.
    if (size_t{length} + kCopyPadding > m_nBitstreamRoom) {
        std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[room]);
        if (!fresh) return nullptr;
        m_pBitstream = std::move(fresh);
        m_nBitstreamRoom = room;
    }
    std::memcpy(m_pBitstream.get(), bitstream, length);
    std::memset(m_pBitstream.get() + length, 0, kCopyPadding);
    return m_pBitstream.get();
}

// Copies the part that both coded picture and output have, from the top left; output beyond a
// smaller coded picture is left untouched.
void VideoDecoder::CopyFromScratch(uint8_t* output) const
{
    const int cols = std::min(m_nCodedWidth, m_nWidth);
    const int rows = std::min(m_nCodedHeight, m_nRows);
    const size_t rowBytes = static_cast<size_t>(cols) * m_nBytesPerPixel;
    const size_t srcStride = static_cast<size_t>(m_nScratchStride);
    const size_t dstStride = static_cast<size_t>(m_nWidth) * m_nBytesPerPixel;
    const bool flip = m_Unwrapper.Flip();
    for (int r = 0; r < rows; ++r) {
        // The flip stays within the rows that are kept: with 288 coded rows and 240 output rows,
        // output row 0 comes from row 239, not 287.
        const int src = flip ? rows - 1 - r : r;
        std::memcpy(output + static_cast<size_t>(r) * dstStride,
                    m_pScratch.get() + static_cast<size_t>(src) * srcStride, rowBytes);
    }
}

// Calls xvid until it yields a picture, stops consuming or too little is left. A call may stop at
// a VOL header, so a frame with a header and a picture takes two rounds: the first learns the
// size, the second can then choose a destination. Returns the number of calls made.
int VideoDecoder::DecodeBitstream(uint8_t* bitstream, uint32_t length, uint8_t* output, bool planar)
{
    if (m_Decoder.Get() == nullptr || length == 0) return 0;
    uint8_t* at = PaddedCopy(bitstream, length);
    if (at == nullptr) return 0;
    uint32_t left = length;
    int calls = 0;
    for (;;) {
        // The headers this call reads, with the padding, as the library reads a header that
        // the frame cuts short. Until it holds a picture it reads on past a VOP that is not
        // a key frame, so then every header of the rest is looked at.
        const uint64_t seen = std::min<uint64_t>(uint64_t{left} + kBitstreamPadding, UINT32_MAX);
        const VolScan scan = ScanVolHeaders(at, static_cast<uint32_t>(seen), m_bLibraryHasPicture);
        const int64_t current = int64_t{m_nCodedWidth} * m_nCodedHeight;
        // With no VOL header in sight, the size already in force is tested instead, so a stream
        // that went over the limit stays blocked until a header within it arrives.
        if (scan.m_bRefused || scan.m_nLargestArea > m_nLargestCodedArea ||
            (scan.m_nLargestArea == 0 && current > m_nLargestCodedArea))
            break;
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.general = 0;
        frame.bitstream = at;
        frame.length = static_cast<int>(std::min<uint32_t>(left, INT32_MAX));
        frame.brightness = 0;

        bool toScratch = false;
        bool toPlanes = false;
        const bool known = m_nCodedWidth > 0 && m_nCodedHeight > 0;
        const int64_t outStride = int64_t{m_nWidth} * m_nBytesPerPixel;
        const bool flip = m_Unwrapper.Flip();
        // Stays empty when there is no output or no known size. The room for writing straight into
        // the output is worked out with the real flip; the scratch room below without it, since
        // CopyFromScratch does the flipping.
        PictureRoom direct;
        if (output != nullptr && known && m_nWidth > 0 && m_nRows > 0 && outStride <= INT32_MAX)
            direct = LibraryPicture(m_nCodedWidth, m_nCodedHeight, m_nColorSpace, flip,
                                    m_nBytesPerPixel, static_cast<int>(outStride));
        const PictureRoom scratch = LibraryPicture(m_nCodedWidth, m_nCodedHeight, m_nColorSpace,
                                                   false, m_nBytesPerPixel, 0);
        if (planar) {
            // Unflipped and uncut: the view reads the rows and columns it keeps.
            toPlanes =
                known && m_nWidth > 0 && m_nRows > 0 && PlanesFor(m_nCodedWidth, m_nCodedHeight);
            // With XVID_CSP_NULL the library still decodes and keeps its reference pictures, so
            // later predicted frames work although nothing is written for this one.
            frame.output.csp = toPlanes ? XVID_CSP_PLANAR : XVID_CSP_NULL;
            if (toPlanes) {
                const size_t ySize =
                    static_cast<size_t>(m_Planes.m_nStrideY) * static_cast<size_t>(m_nPlaneRows);
                const size_t uvSize = static_cast<size_t>(m_Planes.m_nStrideUV) *
                                      static_cast<size_t>(m_nPlaneRows / 2);
                // The three planes lie back to back in one block. For 360 x 240, U starts at 94208
                // and V at 117760.
                frame.output.plane[0] = m_pPlanes.get();
                frame.output.plane[1] = m_pPlanes.get() + ySize;
                frame.output.plane[2] = m_pPlanes.get() + ySize + uvSize;
                frame.output.stride[0] = m_Planes.m_nStrideY;
                frame.output.stride[1] = m_Planes.m_nStrideUV;
                frame.output.stride[2] = m_Planes.m_nStrideUV;
            }
        } else if (output == nullptr || !known || m_nWidth <= 0 || m_nRows <= 0) {
            frame.output.csp = XVID_CSP_NULL;
        } else if (direct.m_nStride == outStride &&
                   direct.m_nBytes <=
                       static_cast<size_t>(outStride) * static_cast<size_t>(m_nRows)) {
            // Direct output needs an equal stride and enough rows. 352 x 240 into the same size
            // fits exactly, 1056 * 240 bytes; 486 coded rows pad to 496 and would overrun a
            // 486-row output, so they go through the scratch.
            frame.output.csp = m_nColorSpace | (flip ? XVID_CSP_VFLIP : 0);
            frame.output.plane[0] = output;
            frame.output.stride[0] = direct.m_nStride;
        } else if (ScratchFor(scratch)) {
            frame.output.csp = m_nColorSpace;
            frame.output.plane[0] = m_pScratch.get();
            frame.output.stride[0] = scratch.m_nStride;
            m_nScratchStride = scratch.m_nStride;
            toScratch = true;
        } else {
            frame.output.csp = XVID_CSP_NULL;
        }

        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(m_Decoder.Get(), XVID_DEC_DECODE, &frame, &stats);
        ++calls;
        m_nFrameType = stats.type;
        // xvid reports pictures as types above 0, a VOL header as a negative type and nothing
        // decoded as 0.
        if (stats.type > 0) m_bLibraryHasPicture = true;
        if (stats.type == XVID_TYPE_VOL) {
            // A new size sets the library up afresh; no longer taken to hold a picture.
            if (stats.data.vol.width != m_nCodedWidth || stats.data.vol.height != m_nCodedHeight)
                m_bLibraryHasPicture = false;
            m_nCodedWidth = stats.data.vol.width;
            m_nCodedHeight = stats.data.vol.height;
            // The oversized dimensions are stored before leaving, and that is what makes the size
            // test at the top of the loop reject the following frames.
            if (int64_t{m_nCodedWidth} * m_nCodedHeight > m_nLargestCodedArea) break;
        } else if (stats.type > 0 && toScratch) {
            CopyFromScratch(output);
        } else if (stats.type > 0 && toPlanes) {
            // Set only once a picture has come out, so after PlanesFor has cleared them the
            // pointers stay null until the new layout holds one.
            m_Planes.m_pY = static_cast<const uint8_t*>(frame.output.plane[0]);
            m_Planes.m_pU = static_cast<const uint8_t*>(frame.output.plane[1]);
            m_Planes.m_pV = static_cast<const uint8_t*>(frame.output.plane[2]);
            m_Planes.m_nCodedWidth = m_nCodedWidth;
            m_Planes.m_nCodedHeight = m_nCodedHeight;
        }
        // An error or no progress would repeat the same call forever, and a count above left would
        // wrap the unsigned subtraction below.
        if (used <= 0 || static_cast<uint32_t>(used) > left) break;
        left -= static_cast<uint32_t>(used);
        at += used;
        // At most one picture is taken from a frame; whatever follows it is dropped.
        if (left < kMinLeftToContinue || stats.type > 0) break;
    }
    return calls;
}

// Returns 1 when a new picture is in m_Planes, otherwise 0. The coded size is taken from the
// picture itself, not from a separate header call as with xvid.
int VideoDecoder::DecodeWithAvcodec(uint8_t* bitstream, uint32_t length)
{
    if (length == 0) return 0;
    // The same frames are kept from it as from xvid: none whose VOL header is refused or
    // announces more than the largest area (libavcodec's own limit is set to it as well).
    const uint8_t* at = PaddedCopy(bitstream, length);
    if (at == nullptr) return 0;
    const uint64_t seen = std::min<uint64_t>(uint64_t{length} + kBitstreamPadding, UINT32_MAX);
    const VolScan scan = ScanVolHeaders(at, static_cast<uint32_t>(seen), true);
    if (scan.m_bRefused || scan.m_nLargestArea > m_nLargestCodedArea) return 0;
    m_nFrameType = 0;
    if (m_Avcodec.Decode(at, length) <= 0) return 0;
    if (!m_Avcodec.Picture(m_Planes)) return 0;
    m_nCodedWidth = m_Planes.m_nCodedWidth;
    m_nCodedHeight = m_Planes.m_nCodedHeight;
    m_nFrameType = m_Avcodec.PictureType();
    return 1;
}

void VideoDecoder::ShowPlanes(uint8_t* output)
{
    if (output == nullptr) return;
    m_Planes.m_bFlip = m_Unwrapper.Flip();
    m_Planes.m_pMasks = m_Unwrapper.Masks();
    m_Planes.m_nMasks = m_Unwrapper.MaskCount();
    // Before the first picture the output is left as it was, as xvid leaves it; masks apply.
    if (m_Planes.m_pY == nullptr || !m_pRow || m_nRows <= 0) {
        ApplyMasks(output);
        return;
    }
    const FramePicture picture(&m_Planes, RowFixUp::None);
    picture.MakeDisplayImage(output, m_nWidth * 3, m_pRow.get());
}

// Zeroes each mask in the output, cut to the picture first because the rectangles come from the
// stream. With left -8 and right 40 at 24 bits, 120 bytes are cleared from the start of each row.
void VideoDecoder::ApplyMasks(uint8_t* output) const
{
    const int64_t width = m_nWidth;
    const int64_t rows = m_nRows;
    const size_t stride = static_cast<size_t>(m_nWidth) * m_nBytesPerPixel;
    const MaskRect* masks = m_Unwrapper.Masks();
    for (size_t i = 0; i < m_Unwrapper.MaskCount(); ++i) {
        const int64_t left = std::max<int64_t>(masks[i].m_nLeft, 0);
        const int64_t right = std::min<int64_t>(masks[i].m_nRight, width);
        const int64_t top = std::max<int64_t>(masks[i].m_nTop, 0);
        const int64_t bottom = std::min<int64_t>(masks[i].m_nBottom, rows);
        // Skips rectangles that are empty, inverted or wholly outside; a negative width would turn
        // into a huge size_t in the memset.
        if (left >= right || top >= bottom) continue;
        for (int64_t r = top; r < bottom; ++r)
            std::memset(output + static_cast<size_t>(r) * stride +
                            static_cast<size_t>(left) * m_nBytesPerPixel,
                        0, static_cast<size_t>(right - left) * m_nBytesPerPixel);
    }
}

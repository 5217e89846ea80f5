#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <xvid.h>

#include "sim/media/ExtendedVol.h"
#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/VideoDecoder.h"
#include "video/XvidLibrary.h"

using Rect = testmedia::MaskRect;
using testmedia::Prefix;
using testmedia::Wrap;
using videotest::Frame;
using videotest::kUntouched;
using videotest::Viewer;

using videotest::Mirrored;
using videotest::Variant;
using videotest::Variants;
using videotest::W;

// Every framing variant decodes to xvid's own picture of the raw frame, masks blacked out.
TEST(VideoDecoder, EveryFramingMatchesPlainDecode)
{
    constexpr int kW = 176, kH = 144;
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.name);
        const bool flip = v.wrap.flipTrailer;
        const std::vector<Frame> clip = videotest::Clip(kW, kH, 4, flip, v.allKeys);
        ASSERT_EQ(clip.size(), 4u);
        Viewer viewer(kW, kH);
        videotest::ReferenceDecoder ref;
        std::vector<Rect> masks;
        if (v.wrap.textTrailer) masks = v.wrap.textMasks;
        if (flip) masks = Mirrored(v.wrap.flipMasks, kH);
        for (const Frame& raw : clip) {
            Frame coded = raw;
            if (v.extendedVol) {
                ASSERT_GE(testmedia::AddExtendedVol(coded), 0);
            }
            const Frame wire = testmedia::WrapFrame(coded, v.wrap);
            ASSERT_EQ(viewer.Decode(wire), 0);
            // xvid ignores bytes after a picture, so the picture alone cannot show that a
            // trailer was removed: the bitstream must be the raw frame again (a flip
            // trailer leaves its block's first word behind).
            EXPECT_EQ(viewer.m_In.biSizeImage, raw.size() + (flip ? 4 : 0));
            EXPECT_TRUE(
                std::equal(raw.begin(), raw.end(),
                           viewer.m_Input.begin() + (v.wrap.prefix == Prefix::None ? 0 : 5)));
            std::vector<uint8_t> want;
            ASSERT_TRUE(ref.Decode(raw, kW, kH, flip, want));
            videotest::BlackOut(want, kW, kH, masks);
            ASSERT_TRUE(viewer.Shown() == want);
        }
        EXPECT_EQ(viewer.m_Decoder.ExtendedVol(), v.extendedVol);
        EXPECT_EQ(viewer.m_Decoder.Flip(), flip);
        EXPECT_TRUE(viewer.GuardsIntact());
    }
}

// Frames the adapter must refuse leave the picture untouched.
TEST(VideoDecoder, RejectedFramesLeaveOutputUntouched)
{
    const std::vector<Frame> clip = videotest::Clip(176, 144, 1);
    ASSERT_EQ(clip.size(), 1u);
    struct Case {
        const char* name;
        Frame wire;
    };
    auto bad = [&](Prefix p) {
        Wrap w = W(p);
        w.badChecksum = true;
        return testmedia::WrapFrame(clip[0], w);
    };
    Wrap hugeMask = W(Prefix::None);
    hugeMask.flipTrailer = true;
    Frame flipWire = testmedia::WrapFrame(clip[0], hugeMask);
    // Mask length word of the flip block: 20 tag/size bytes from the end, block offset T+24.
    {
        const size_t s = flipWire.size();
        const uint32_t blockSize = flipWire[s - 20] | (flipWire[s - 19] << 8);
        const size_t block = s - 20 - blockSize;
        const size_t mAt = block + hugeMask.flipInnerGap + 24;
        flipWire[mAt] = 0x01;  // 10241
        flipWire[mAt + 1] = 0x28;
        flipWire[mAt + 2] = 0;
        flipWire[mAt + 3] = 0;
    }
    const Case cases[] = {
        {"prefix 10..13 bad checksum", bad(Prefix::Ten)},
        {"prefix 15..19 bad checksum", bad(Prefix::Fifteen)},
        {"prefix 0..4 bad checksum", bad(Prefix::Ext0)},
        {"checksummed kind A of 12 bytes", {10, 11, 12, 13, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"kind B of 12 bytes", {0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"kind B of 12 bytes after the chain",
         [] {
             Frame f(12, 0x40);
             for (uint32_t t : {142u, 153u, 164u, 175u}) testmedia::PutLe32(f, t);
             return f;
         }()},
        {"flip mask block over 10240 bytes", flipWire},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Viewer viewer(176, 144);
        EXPECT_EQ(viewer.Decode(c.wire), -1);
        const std::vector<uint8_t> shown = viewer.Shown();
        EXPECT_TRUE(
            std::all_of(shown.begin(), shown.end(), [](uint8_t b) { return b == kUntouched; }));
    }
}

// The sticky state: extended VOL mode survives a rejected 0..4 frame; Begin ends flip and
// extended VOL mode but keeps the masks.
TEST(VideoDecoder, StickyStateAcrossFramesAndBegin)
{
    constexpr int kW = 176, kH = 144;
    const std::vector<Frame> clip = videotest::Clip(kW, kH, 2);
    ASSERT_EQ(clip.size(), 2u);
    Viewer viewer(kW, kH);

    Wrap bad = W(Prefix::Ext0);
    bad.badChecksum = true;
    EXPECT_EQ(viewer.Decode(testmedia::WrapFrame(clip[0], bad)), -1);
    EXPECT_TRUE(viewer.m_Decoder.ExtendedVol());

    // A kind B frame with a bad checksum keeps the mode on; the stream is extended.
    Frame ext = clip[0];
    ASSERT_EQ(testmedia::AddExtendedVol(ext), 1);
    Wrap kindB = W(Prefix::None);
    kindB.badChecksum = true;
    kindB.flipTrailer = false;
    EXPECT_EQ(viewer.Decode(testmedia::WrapFrame(ext, kindB)), 0);
    videotest::ReferenceDecoder ref;
    std::vector<uint8_t> want;
    ASSERT_TRUE(ref.Decode(clip[0], kW, kH, false, want));
    EXPECT_TRUE(viewer.Shown() == want);

    Wrap flip = W(Prefix::None);
    flip.flipTrailer = true;
    flip.flipMasks = {{0, 0, 16, 16}};
    EXPECT_EQ(viewer.Decode(testmedia::WrapFrame(clip[1], flip)), 0);
    EXPECT_TRUE(viewer.m_Decoder.Flip());

    viewer.m_Decoder.Begin(viewer.m_In, viewer.m_Out);
    EXPECT_FALSE(viewer.m_Decoder.Flip());
    EXPECT_FALSE(viewer.m_Decoder.ExtendedVol());
    // A standard stream after Begin decodes normally, and the old (mirrored) mask applies.
    EXPECT_EQ(viewer.Decode(testmedia::WrapFrame(clip[0], W(Prefix::Ten))), 0);
    videotest::BlackOut(want, kW, kH, Mirrored(flip.flipMasks, kH));
    EXPECT_TRUE(viewer.Shown() == want);
}

// Only three text trailers are ever parsed by one adapter; later ones are only removed.
TEST(VideoDecoder, FourthTextTrailerMasksAreNotTaken)
{
    constexpr int kW = 176, kH = 144;
    const std::vector<Frame> clip = videotest::Clip(kW, kH, 4, false, true);
    ASSERT_EQ(clip.size(), 4u);
    Viewer viewer(kW, kH);
    videotest::ReferenceDecoder ref;
    for (int i = 0; i < 4; ++i) {
        // The count lasts for the adapter's life: a new set-up does not restart it.
        if (i == 2) viewer.m_Decoder.Begin(viewer.m_In, viewer.m_Out);
        Wrap w = W(Prefix::Fifteen);
        w.textTrailer = true;
        w.textMasks = {{i * 10, 0, i * 10 + 5, 10}};
        ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(clip[static_cast<size_t>(i)], w)), 0);
        std::vector<uint8_t> want;
        ASSERT_TRUE(ref.Decode(clip[static_cast<size_t>(i)], kW, kH, false, want));
        videotest::BlackOut(want, kW, kH, {{std::min(i, 2) * 10, 0, std::min(i, 2) * 10 + 5, 10}});
        EXPECT_TRUE(viewer.Shown() == want) << "frame " << i;
    }
    EXPECT_EQ(viewer.m_Decoder.Framing().TextParseCount(), 3);
}

// A coded picture larger than the set-up size is cut to the bitmap's columns and rows.
TEST(VideoDecoder, LargerCodedPictureIsCutToTheBitmap)
{
    struct Case {
        int codedW, codedH, setW, setH;
        bool flip;
    };
    const Case cases[] = {
        {360, 288, 352, 288, false},
        {352, 288, 176, 144, false},  // a camera sending more than the live view set up
        {360, 288, 352, 288, true},
        {176, 112, 176, 144, false},  // smaller pictures fill the first rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.codedW << "x" << c.codedH << " as " << c.setW << "x" << c.setH);
        const std::vector<Frame> clip = videotest::Clip(c.codedW, c.codedH, 3, c.flip);
        ASSERT_EQ(clip.size(), 3u);
        Viewer viewer(c.setW, c.setH);
        videotest::ReferenceDecoder ref;
        Wrap w = W(c.flip ? Prefix::None : Prefix::Ten);
        w.flipTrailer = c.flip;
        for (const Frame& raw : clip) {
            ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(raw, w)), 0);
            std::vector<uint8_t> full;
            ASSERT_TRUE(ref.Decode(raw, c.codedW, c.codedH, false, full));
            const int cols = std::min(c.codedW, c.setW);
            const int rows = std::min(c.codedH, c.setH);
            std::vector<uint8_t> want = viewer.Shown();
            for (int r = 0; r < rows; ++r) {
                const int src = c.flip ? rows - 1 - r : r;
                std::memcpy(&want[static_cast<size_t>(r) * c.setW * 3],
                            &full[static_cast<size_t>(src) * c.codedW * 3],
                            static_cast<size_t>(cols) * 3);
            }
            if (c.flip && c.codedH == c.setH && c.codedW == c.setW) {
                ASSERT_TRUE(ref.Decode(raw, c.codedW, c.codedH, true, want));
            }
            ASSERT_TRUE(viewer.Shown() == want);
        }
        EXPECT_TRUE(viewer.GuardsIntact());
    }
}

// The format check answers -2 for what the decoder does not expect; callers go on anyway.
TEST(VideoDecoder, QueryAnswers)
{
    FormatHeader in, out;
    FillInputHeader(in, 320, 240);
    FillOutputHeader(out, 320, 240);
    EXPECT_EQ(VideoDecoder::Query(&in, &out), 0);
    EXPECT_EQ(VideoDecoder::Query(&in, nullptr), 0);
    EXPECT_EQ(VideoDecoder::Query(nullptr, &out), -2);

    struct Case {
        const char* name;
        void (*change)(FormatHeader& in, FormatHeader& out);
        int answer;
    };
    const Case cases[] = {
        {"input not 24 bits", [](FormatHeader& i, FormatHeader&) { i.biBitCount = 16; }, -2},
        {"other format code",
         [](FormatHeader& i, FormatHeader&) { i.biCompression = MakeFourCc('H', '2', '6', '4'); },
         -2},
        {"output not 24 bits", [](FormatHeader&, FormatHeader& o) { o.biBitCount = 16; }, -2},
        {"640 x 240", [](FormatHeader&, FormatHeader& o) { o.biWidth = 640; }, -2},
        {"640 x 480",
         [](FormatHeader&, FormatHeader& o) {
             o.biWidth = 640;
             o.biHeight = 480;
         },
         0},
        {"640 x -480",
         [](FormatHeader&, FormatHeader& o) {
             o.biWidth = 640;
             o.biHeight = -480;
         },
         0},
    };
    for (const Case& c : cases) {
        FillInputHeader(in, 320, 240);
        FillOutputHeader(out, 320, 240);
        c.change(in, out);
        EXPECT_EQ(VideoDecoder::Query(&in, &out), c.answer) << c.name;
    }
}

// The output selector picks the library's colour space at Begin; packed YUV also reports
// the height in the output header and never applies masks.
TEST(VideoDecoder, OutputSelectors)
{
    constexpr int kW = 176, kH = 144;
    using Output = videotest::ReferenceDecoder::Output;
    const struct {
        uint32_t selector;
        Output output;
        bool masked;
    } cases[] = {{0, Output::Bgr, true},
                 {1, Output::Rgb555, false},
                 {5, Output::Yuy2, false},
                 {7, Output::Bgr, true}};
    const std::vector<Frame> clip = videotest::Clip(kW, kH, 2);
    ASSERT_EQ(clip.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        Viewer viewer(kW, kH);
        viewer.m_Out.biClrImportant = c.selector;
        viewer.m_Decoder.Begin(viewer.m_In, viewer.m_Out);
        EXPECT_EQ(viewer.m_Out.biYPelsPerMeter, c.selector == 5 ? kH : 0);
        Wrap w = W(Prefix::Ten);
        w.textTrailer = c.masked || c.selector == 5;
        w.textMasks = {{0, 0, 64, 64}};
        videotest::ReferenceDecoder ref;
        std::vector<uint8_t> want;
        for (const Frame& raw : clip) {
            ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(raw, w)), 0);
            ASSERT_TRUE(ref.Decode(raw, kW, kH, false, want, c.output));
        }
        if (c.masked) videotest::BlackOut(want, kW, kH, w.textMasks);
        const std::vector<uint8_t> shown = viewer.Shown();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), shown.begin()));
        EXPECT_TRUE(std::all_of(shown.begin() + static_cast<long>(want.size()), shown.end(),
                                [](uint8_t b) { return b == kUntouched; }));
    }
}

namespace {

using Output = videotest::ReferenceDecoder::Output;

struct OutputFormat {
    uint32_t selector;
    Output output;
    int colorSpace;
    int bytesPerPixel;
};
const OutputFormat kFormats[] = {{0, Output::Bgr, XVID_CSP_BGR, 3},
                                 {kSelectorRgb555, Output::Rgb555, XVID_CSP_RGB555, 2},
                                 {kSelectorYuy2, Output::Yuy2, XVID_CSP_YUY2, 2}};
// Above and below the bitmaps' rows, multiples of 16 and not.
const int kCodedHeights[] = {16, 112, 144, 145, 400, 1200};

// One plain library decode of a key frame into the room the adapter would give it,
// guard bytes before and after.
bool LibraryStaysInRoom(const Frame& raw, const VideoDecoder::PictureRoom& room, int colorSpace,
                        bool flip)
{
    XvidDecoderHandle decoder;
    if (!decoder.Create()) return false;
    std::vector<uint8_t> bits(2 * videotest::kGuard + room.m_nBytes, videotest::kGuardByte);
    Frame padded = raw;
    padded.resize(raw.size() + VideoDecoder::kBitstreamPadding, 0);
    uint8_t* at = padded.data();
    int left = static_cast<int>(raw.size());
    bool known = false;
    bool picture = false;
    while (left > 0 && !picture) {
        xvid_dec_frame_t frame{};
        frame.version = XVID_VERSION;
        frame.bitstream = at;
        frame.length = left;
        frame.output.csp = known ? colorSpace | (flip ? XVID_CSP_VFLIP : 0) : XVID_CSP_NULL;
        frame.output.plane[0] = bits.data() + videotest::kGuard;
        frame.output.stride[0] = room.m_nStride;
        xvid_dec_stats_t stats{};
        stats.version = XVID_VERSION;
        const int used = xvid_decore(decoder.Get(), XVID_DEC_DECODE, &frame, &stats);
        known = known || stats.type == XVID_TYPE_VOL;
        picture = stats.type > 0;
        if (used <= 0) break;
        at += used;
        left -= used;
    }
    const auto guard = [](uint8_t b) { return b == videotest::kGuardByte; };
    return picture && std::all_of(bits.begin(), bits.begin() + videotest::kGuard, guard) &&
           std::all_of(bits.end() - videotest::kGuard, bits.end(), guard);
}

}  // namespace

// The room the adapter gives the library for a coded picture holds everything the library
// writes there: whole macroblocks, in every output format, flipped or not, at the padded
// stride of a scratch picture and at a bitmap's wider one.
TEST(VideoDecoder, LibraryPictureHoldsWhatTheLibraryWrites)
{
    for (int codedW = 1; codedW <= 17; ++codedW) {
        for (const int codedH : kCodedHeights) {
            const std::vector<Frame> clip = videotest::SizedClip(codedW, codedH, 1);
            ASSERT_EQ(clip.size(), 1u);
            for (const OutputFormat& f : kFormats) {
                for (const bool flip : {false, true}) {
                    for (const int minStride : {0, 176 * f.bytesPerPixel}) {
                        SCOPED_TRACE(testing::Message()
                                     << codedW << "x" << codedH << " csp " << f.colorSpace
                                     << (flip ? " flipped" : "") << " stride " << minStride);
                        const VideoDecoder::PictureRoom room = VideoDecoder::LibraryPicture(
                            codedW, codedH, f.colorSpace, flip, f.bytesPerPixel, minStride);
                        ASSERT_GT(room.m_nBytes, 0u);
                        EXPECT_TRUE(LibraryStaysInRoom(clip[0], room, f.colorSpace, flip));
                    }
                }
            }
        }
    }
    // Sizes no VOL header can announce, and strides past what the library takes.
    EXPECT_EQ(VideoDecoder::LibraryPicture(0, 16, XVID_CSP_BGR, false, 3, 0).m_nBytes, 0u);
    EXPECT_EQ(VideoDecoder::LibraryPicture(16, 8192, XVID_CSP_BGR, false, 3, 0).m_nBytes, 0u);
    EXPECT_EQ(VideoDecoder::LibraryPicture(16, 16, XVID_CSP_BGR, false, 3, -1).m_nBytes, 0u);
    EXPECT_EQ(VideoDecoder::LibraryPicture(8191, 8191, XVID_CSP_BGR, false, 3, INT32_MAX).m_nStride,
              INT32_MAX);
}

// Coded pictures narrower than a macroblock, or of sizes not a multiple of 16, above and
// below the bitmap's rows, in every output format: the picture lands in the bitmap, cut
// to its columns and rows like any larger picture, and nothing is written past it.
TEST(VideoDecoder, NarrowAndOddCodedPicturesStayInTheBitmap)
{
    const struct {
        int width;
        int height;
    } bitmaps[] = {{176, 144}, {12, 400}};
    for (int codedW = 1; codedW <= 17; ++codedW) {
        for (const int codedH : kCodedHeights) {
            for (const bool flip : {false, true}) {
                const std::vector<Frame> clip = videotest::SizedClip(codedW, codedH, 2, flip);
                ASSERT_EQ(clip.size(), 2u);
                for (const OutputFormat& f : kFormats) {
                    for (const auto& b : bitmaps) {
                        SCOPED_TRACE(testing::Message()
                                     << codedW << "x" << codedH << " into " << b.width << "x"
                                     << b.height << " selector " << f.selector
                                     << (flip ? " flipped" : ""));
                        Viewer viewer(b.width, b.height);
                        viewer.m_Out.biClrImportant = f.selector;
                        viewer.m_Decoder.Begin(viewer.m_In, viewer.m_Out);
                        // Zero, like the reference: the library leaves the last column of an
                        // odd-width 16-bit picture and the last row of an odd height alone.
                        std::fill(viewer.Picture(), viewer.Picture() + viewer.PictureBytes(), 0);
                        Wrap w = W(flip ? Prefix::None : Prefix::Ten);
                        w.flipTrailer = flip;
                        videotest::ReferenceDecoder ref;
                        std::vector<uint8_t> full;
                        for (const Frame& raw : clip) {
                            ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(raw, w)), 0);
                            ASSERT_TRUE(ref.Decode(raw, codedW, codedH, false, full, f.output));
                        }
                        EXPECT_TRUE(viewer.GuardsIntact());
                        // The library writes no pixel of a 1-column picture, and places the rows
                        // of a 2-column 24-bit one by a stride of its own: bounds only.
                        if (codedW == 1 || (codedW == 2 && f.output == Output::Bgr)) continue;
                        // The coded picture's columns and rows that the bitmap holds; a picture
                        // written straight into the bitmap also fills its padding columns.
                        const size_t bpp = static_cast<size_t>(f.bytesPerPixel);
                        const size_t cols = static_cast<size_t>(std::min(codedW, b.width));
                        const int rows = std::min(codedH, b.height);
                        const uint8_t* shown = viewer.Picture();
                        int wrongRows = 0;
                        for (int r = 0; r < rows; ++r) {
                            const int src = flip ? rows - 1 - r : r;
                            wrongRows += std::memcmp(shown + static_cast<size_t>(r) * b.width * bpp,
                                                     &full[static_cast<size_t>(src) * codedW * bpp],
                                                     cols * bpp) != 0;
                        }
                        EXPECT_EQ(wrongRows, 0);
                    }
                }
            }
        }
    }
}

// A decoder limited to small pictures hands a stream announcing a larger one nothing (the
// output stays as it was) until a stream within the limit begins.
TEST(VideoDecoder, LargestCodedAreaKeepsLargerPicturesFromTheLibrary)
{
    const std::vector<Frame> large = videotest::Clip(176, 144, 2);
    const std::vector<Frame> small = videotest::Clip(32, 32, 1);
    ASSERT_EQ(large.size(), 2u);
    ASSERT_EQ(small.size(), 1u);
    Viewer viewer(176, 144);
    viewer.m_Decoder.SetLargestCodedArea(32 * 32);
    const auto untouched = [&viewer] {
        const std::vector<uint8_t> shown = viewer.Shown();
        return std::all_of(shown.begin(), shown.end(), [](uint8_t b) { return b == kUntouched; });
    };
    for (const Frame& raw : large)
        ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(raw, W(Prefix::Ten))), 0);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(viewer.m_Decoder.CodedWidth(), 0);
    ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(small[0], W(Prefix::Ten))), 0);
    EXPECT_EQ(viewer.m_Decoder.CodedWidth(), 32);
    EXPECT_FALSE(untouched());
    EXPECT_TRUE(viewer.GuardsIntact());
}

// A VOL header the library mishandles (quant_precision 0) behind a frame's VOP: once the
// library holds a picture it decodes that VOP and stops, so the frame is shown; before, it
// reads on past a VOP that is not a key frame into the header, so the frame is not handed.
TEST(VideoDecoder, HeaderBehindThePictureIsReadOnlyBeforeTheFirstPicture)
{
    constexpr int kW = 176, kH = 144;
    const std::vector<Frame> clip = videotest::Clip(kW, kH, 2);
    ASSERT_EQ(clip.size(), 2u);
    const Frame refusedVol = {0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06,
                              0x68, 0x04, 0x20, 0x10, 0xA8, 0x43, 0x3F};
    Frame behind = clip[1];
    behind.insert(behind.end(), refusedVol.begin(), refusedVol.end());

    Viewer first(kW, kH);
    ASSERT_EQ(first.Decode(testmedia::WrapFrame(behind, W(Prefix::Ten))), 0);
    EXPECT_EQ(first.m_Decoder.CodedWidth(), 0);
    const std::vector<uint8_t> shown = first.Shown();
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint8_t b) { return b == kUntouched; }));

    Viewer viewer(kW, kH);
    videotest::ReferenceDecoder ref;
    std::vector<uint8_t> want;
    ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(clip[0], W(Prefix::Ten))), 0);
    ASSERT_TRUE(ref.Decode(clip[0], kW, kH, false, want));
    ASSERT_EQ(viewer.Decode(testmedia::WrapFrame(behind, W(Prefix::Ten))), 0);
    ASSERT_TRUE(ref.Decode(clip[1], kW, kH, false, want));
    EXPECT_TRUE(viewer.Shown() == want);
    EXPECT_EQ(viewer.m_Decoder.CodedWidth(), kW);
    EXPECT_TRUE(viewer.GuardsIntact());
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim/media/ExtendedVol.h"
#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/VideoDecoder.h"

using Rect = testmedia::MaskRect;
using testmedia::Prefix;
using testmedia::Wrap;
using videotest::Frame;
using videotest::kUntouched;
using videotest::Viewer;

namespace {

std::vector<Rect> Mirrored(std::vector<Rect> masks, int height)
{
    for (Rect& m : masks) {
        const int top = height - m.bottom;
        m.bottom = height - m.top;
        m.top = top;
    }
    return masks;
}

struct Variant {
    const char* name;
    Wrap wrap;
    bool extendedVol = false; // the stream carries the servers' VOL variant
    bool allKeys = false;     // the authentication block is only seen on large frames
};

Wrap W(Prefix p)
{
    Wrap w;
    w.prefix = p;
    return w;
}

std::vector<Variant> Variants()
{
    const std::vector<Rect> masks = {{10, 20, 50, 40}, {100, 0, 176, 8}, {160, 130, 300, 400}};
    std::vector<Variant> v;
    v.push_back({"prefix 0..4", W(Prefix::Ext0), true});
    Wrap ten = W(Prefix::Ten);
    ten.fifthByte = 0xF3; // never compared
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
    Wrap chain = bad;
    const uint32_t tags[][4] = {{123, 456, 789, 100}, {1000, 1001, 1002, 1003}, {111, 222, 333, 444},
                                {142, 153, 164, 175}, {555, 666, 777, 888}, {455, 566, 677, 788},
                                {9, 18, 27, 36}};
    for (const auto& t : tags) {
        testmedia::ChainTrailer tr;
        std::copy(std::begin(t), std::end(t), tr.tag);
        tr.payload.assign(33, 0x42);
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

} // namespace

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
        if (v.wrap.textTrailer)
            masks = v.wrap.textMasks;
        if (flip)
            masks = Mirrored(v.wrap.flipMasks, kH);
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
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), viewer.m_Input.begin() + (v.wrap.prefix == Prefix::None ? 0 : 5)));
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
        flipWire[mAt] = 0x01; // 10241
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
             for (uint32_t t : {142u, 153u, 164u, 175u})
                 testmedia::PutLe32(f, t);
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
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint8_t b) { return b == kUntouched; }));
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
        if (i == 2)
            viewer.m_Decoder.Begin(viewer.m_In, viewer.m_Out);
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
        {352, 288, 176, 144, false}, // a camera sending more than the live view set up
        {360, 288, 352, 288, true},
        {176, 112, 176, 144, false}, // smaller pictures fill the first rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codedW << "x" << c.codedH << " as " << c.setW << "x" << c.setH);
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
                            &full[static_cast<size_t>(src) * c.codedW * 3], static_cast<size_t>(cols) * 3);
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
        {"other format code", [](FormatHeader& i, FormatHeader&) { i.biCompression = MakeFourCc('H', '2', '6', '4'); }, -2},
        {"output not 24 bits", [](FormatHeader&, FormatHeader& o) { o.biBitCount = 16; }, -2},
        {"640 x 240", [](FormatHeader&, FormatHeader& o) { o.biWidth = 640; }, -2},
        {"640 x 480", [](FormatHeader&, FormatHeader& o) { o.biWidth = 640; o.biHeight = 480; }, 0},
        {"640 x -480", [](FormatHeader&, FormatHeader& o) { o.biWidth = 640; o.biHeight = -480; }, 0},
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
    } cases[] = {{0, Output::Bgr, true}, {1, Output::Rgb555, false}, {5, Output::Yuy2, false}, {7, Output::Bgr, true}};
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
        if (c.masked)
            videotest::BlackOut(want, kW, kH, w.textMasks);
        const std::vector<uint8_t> shown = viewer.Shown();
        EXPECT_TRUE(std::equal(want.begin(), want.end(), shown.begin()));
        EXPECT_TRUE(std::all_of(shown.begin() + static_cast<long>(want.size()), shown.end(),
                                [](uint8_t b) { return b == kUntouched; }));
    }
}

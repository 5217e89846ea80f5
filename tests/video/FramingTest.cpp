#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/media/ExtendedVol.h"
#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/ExtendedVolHeader.h"
#include "video/FrameUnwrapper.h"
#include "video/VideoDecoder.h"

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(ORVELA_SOURCE_DIR) + "/tests/video/data/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Checked(std::vector<uint8_t> f)
{
    testmedia::PutLe32(f, testmedia::FrameSum(f));
    return f;
}

}  // namespace

// Hostile trailers: sizes at and past the frame's ends, and inner offsets and lengths
// out of range, are never followed outside the frame; nothing is taken from them.
TEST(Framing, HostileTrailersStayInsideTheFrame)
{
    struct Case {
        const char* file;
        int result;
        int lengthChange;  // bytes removed from the frame
        uint32_t start;
        bool flip;
        int parsed = 0;  // text trailers parsed
    };
    const Case cases[] = {
        {"text_length_negative.bin", 0, 5 + 76 + 4, 5, false, 1},
        {"text_length_at_limit.bin", 0, 5 + 76 + 4, 5, false, 1},
        {"text_size_past_start.bin", 0, 5, 5, false},
        {"text_length_past_block.bin", 0, 5, 5, false},
        {"text_masks_past_block.bin", 0, 5, 5, false},
        {"text_block_only_tags.bin", 0, 5, 5, false},
        {"flip_size_past_start.bin", 0, 0, 0, true},
        {"flip_offset_out_of_range.bin", 0, 0, 0, true},
        {"flip_masks_past_block.bin", 0, 0, 0, true},
        {"flip_tags_only.bin", 0, 0, 0, true},
        {"flip_inner_tags_wrong.bin", 0, 0, 0, true},
        {"chain_size_past_start.bin", 0, 16 + 4, 0, false},
        {"chain_removes_everything.bin", 0, 16 + 4, 0, false},
        {"vol_truncated.bin", 0, 9, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> frame = ReadFixture(c.file);
        ASSERT_FALSE(frame.empty());
        FrameUnwrapper u;
        uint32_t length = static_cast<uint32_t>(frame.size());
        uint32_t start = 99;
        EXPECT_EQ(u.Unwrap(frame.data(), length, 144, start), c.result);
        EXPECT_EQ(frame.size() - length, static_cast<size_t>(c.lengthChange));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(u.Flip(), c.flip);
        EXPECT_EQ(u.MaskCount(), 0u);
        EXPECT_EQ(u.TextParseCount(), c.parsed);

        // The whole adapter too, with the frame in a buffer of exactly its size.
        videotest::Viewer viewer(176, 144);
        EXPECT_EQ(viewer.Decode(ReadFixture(c.file)), c.result);
        EXPECT_TRUE(viewer.GuardsIntact());
    }
}

// Prefix rules that are easy to get wrong by one byte.
TEST(Framing, PrefixEdges)
{
    std::vector<uint8_t> payload(19);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0x30 + i);

    // 15..19 with 28 bytes in all: 28 - 4 is not above 24, so nothing is unscrambled.
    std::vector<uint8_t> f = {15, 16, 17, 18, 19};
    f.insert(f.end(), payload.begin(), payload.end());
    f = Checked(f);
    ASSERT_EQ(f.size(), 28u);
    {
        FrameUnwrapper u;
        uint32_t length = 28, start = 0;
        ASSERT_EQ(u.Unwrap(f.data(), length, 144, start), 0);
        EXPECT_EQ(length, 19u);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 5));
    }
    // One byte more (29) and the 16 bytes after the prefix are unscrambled.
    std::vector<uint8_t> g = {15, 16, 17, 18, 19};
    g.insert(g.end(), payload.begin(), payload.end());
    g.push_back(0x99);
    g = Checked(g);
    {
        FrameUnwrapper u;
        uint32_t length = 29, start = 0;
        ASSERT_EQ(u.Unwrap(g.data(), length, 144, start), 0);
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(g[5 + i], payload[i] ^ 0x6B) << i;
        EXPECT_EQ(g[5 + 16], payload[16]);
    }
    // 10 11 12 13 and any fifth byte: five bytes skipped. 5..9 keeps its last four bytes.
    for (uint8_t fifth : {0, 14, 200}) {
        std::vector<uint8_t> h = {10, 11, 12, 13, fifth, 1, 2, 3, 4, 5, 6, 7, 8};
        h = Checked(h);
        FrameUnwrapper u;
        uint32_t length = static_cast<uint32_t>(h.size()), start = 0;
        ASSERT_EQ(u.Unwrap(h.data(), length, 144, start), 0);
        EXPECT_EQ(start, 5u);
        EXPECT_EQ(length, 8u);
    }
    std::vector<uint8_t> five = {5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    FrameUnwrapper u;
    uint32_t length = static_cast<uint32_t>(five.size()), start = 0;
    ASSERT_EQ(u.Unwrap(five.data(), length, 144, start), 0);
    EXPECT_EQ(length, 8u);
    // Kind B with no trailers loses its last four bytes; a bad sum is no error.
    std::vector<uint8_t> b = {0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    length = static_cast<uint32_t>(b.size());
    ASSERT_EQ(u.Unwrap(b.data(), length, 144, start), 0);
    EXPECT_EQ(length, 9u);
    EXPECT_FALSE(u.ExtendedVol());
}

// The 0 1 2 3 4 prefix unscrambles before its checksum, and only frames longer than 24 bytes
// with the checksum: the sum (which reads byte 8, inside the scrambled run) holds only when
// each frame was unscrambled exactly when it should be.
TEST(Framing, ZeroPrefixUnscramblesAbove24BytesBeforeItsChecksum)
{
    for (const size_t total : {24u, 25u}) {
        SCOPED_TRACE(total);
        std::vector<uint8_t> plain = {0, 1, 2, 3, 4};
        for (size_t i = plain.size(); i < total - 4; ++i)
            plain.push_back(static_cast<uint8_t>(0x30 + i));
        std::vector<uint8_t> wire = Checked(plain);
        ASSERT_EQ(wire.size(), total);
        const bool scrambled = total > 24;
        if (scrambled)
            for (size_t i = 5; i < 5 + 16; ++i) wire[i] ^= 0x6B;
        FrameUnwrapper u;
        uint32_t length = static_cast<uint32_t>(total), start = 0;
        ASSERT_EQ(u.Unwrap(wire.data(), length, 144, start), 0) << "checksum over the wrong bytes";
        EXPECT_TRUE(u.ExtendedVol());
        EXPECT_EQ(start, 5u);
        EXPECT_EQ(length, total - 4 - 5);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), wire.begin()));
    }
}

// The 123 456 789 100 trailer is peeled only with a payload of 1 to 3520 bytes; another size
// ends the chain with that trailer left in the frame.
TEST(Framing, ChainTrailerPayloadLimits)
{
    constexpr uint32_t kBody = 40;
    for (const uint32_t size : {0u, 1u, 3520u, 3521u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> f(kBody + size, 0x00);
        std::fill_n(f.begin(), kBody, 0x41);
        f.reserve(f.size() + 36);
        testmedia::PutLe32(f, size);
        for (const uint32_t tag : {123u, 456u, 789u, 100u}) testmedia::PutLe32(f, tag);
        for (const uint32_t tag : {142u, 153u, 164u, 175u}) testmedia::PutLe32(f, tag);
        const bool peeled = size >= 1 && size <= 3520;
        FrameUnwrapper u;
        uint32_t length = static_cast<uint32_t>(f.size()), start = 99;
        ASSERT_EQ(u.Unwrap(f.data(), length, 144, start), 0);
        EXPECT_EQ(start, 0u);
        // The end tag and the trailer go; then the last four bytes as the checksum.
        EXPECT_EQ(length, peeled ? kBody - 4 : kBody + size + 20 - 4);
    }
}

// Mask rectangles: empty ones black out nothing, ones past the edges are clipped, and the
// count never runs past the block that arrived.
TEST(Framing, MaskRectanglesClippedAndCounted)
{
    const std::vector<videotest::Frame> clip = videotest::Clip(176, 144, 1);
    ASSERT_EQ(clip.size(), 1u);
    testmedia::Wrap w;
    w.prefix = testmedia::Prefix::Ten;
    w.textTrailer = true;
    w.textMasks = {{20, 30, 60, 30}, {-50, -50, 10, 5}, {170, 140, 9999, 9999}};
    std::vector<uint8_t> wire = testmedia::WrapFrame(clip[0], w);

    videotest::Viewer viewer(176, 144);
    ASSERT_EQ(viewer.Decode(wire), 0);
    EXPECT_EQ(viewer.m_Decoder.Framing().MaskCount(), 3u);

    videotest::ReferenceDecoder ref;
    std::vector<uint8_t> want;
    ASSERT_TRUE(ref.Decode(clip[0], 176, 144, false, want));
    videotest::BlackOut(want, 176, 144, w.textMasks);
    EXPECT_TRUE(viewer.Shown() == want);

    // A block claiming 600 rectangles but holding one takes only the one.
    FrameUnwrapper u;
    std::vector<uint8_t> block = testmedia::MaskBlock({{1, 2, 3, 4}});
    block[8] = 0x58;
    block[9] = 0x02;  // 600
    // Text trailer built by hand around the claimed count.
    std::vector<uint8_t> t(45, 0);
    for (uint8_t i = 0; i < 5; ++i) t[i] = static_cast<uint8_t>(5 + i);
    std::vector<uint8_t> tb;
    for (uint32_t tag : {101u, 202u, 303u, 404u}) testmedia::PutLe32(tb, tag ^ 0x3C5A7E91u);
    testmedia::PutLe32(tb, 0);
    testmedia::PutLe32(tb, static_cast<uint32_t>(block.size()));
    tb.insert(tb.end(), block.begin(), block.end());
    testmedia::PutLe32(tb, 0);
    t.insert(t.end(), tb.begin(), tb.end());
    testmedia::PutLe32(t, static_cast<uint32_t>(tb.size()));
    uint32_t length = static_cast<uint32_t>(t.size()), start = 0;
    ASSERT_EQ(u.Unwrap(t.data(), length, 144, start), 0);
    EXPECT_EQ(u.MaskCount(), 1u);
    EXPECT_EQ(u.Masks()[0].m_nBottom, 4);
}

// The viewer's cut undoes the test media's insertion bit for bit, for every VOL layout the
// encoder writes; a header cut short anywhere is left alone without reading past it.
TEST(Framing, ExtendedVolCutRoundTrip)
{
    for (auto [w, h] : {std::pair{176, 144}, {720, 576}, {640, 240}}) {
        const std::vector<videotest::Frame> clip = videotest::Clip(w, h, 1);
        ASSERT_EQ(clip.size(), 1u);
        std::vector<uint8_t> ext = clip[0];
        ASSERT_EQ(testmedia::AddExtendedVol(ext, 0xFFFFFFFFu, 0xFF), 1);
        ASSERT_EQ(ext.size(), clip[0].size() + 5);
        std::vector<uint8_t> cut = ext;
        const uint32_t n = StripExtendedVol(cut.data(), static_cast<uint32_t>(cut.size()));
        ASSERT_EQ(n, clip[0].size());
        EXPECT_TRUE(std::equal(clip[0].begin(), clip[0].end(), cut.begin()));
    }
    const std::vector<videotest::Frame> clip = videotest::Clip(176, 144, 1);
    std::vector<uint8_t> ext = clip[0];
    ASSERT_EQ(testmedia::AddExtendedVol(ext), 1);
    for (size_t len = 0; len < 64; ++len) {
        std::vector<uint8_t> part(ext.begin(), ext.begin() + static_cast<long>(len));
        const uint32_t n = StripExtendedVol(part.data(), static_cast<uint32_t>(part.size()));
        EXPECT_TRUE(n == len || n == len - 5);
    }
}

namespace {

// MSB-first bit writer for hand-made video object layer headers.
struct Bits {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    void Put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (at % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> (at % 8)));
            ++at;
        }
    }
};

// Stuffing to the byte, then a VOP start code and a few bytes of it.
std::vector<uint8_t> EndWithVop(Bits& b)
{
    while (b.at % 8 != 0) b.Put(1, 1);
    for (uint8_t v : {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40}) b.Put(v, 8);
    return b.bytes;
}

struct VolLayout {
    const char* name;
    int verid;  // 0: no object layer identifier
    bool extendedPar;
    int volControl;  // 0 none, 1 without vbv, 2 with vbv parameters
    uint32_t shape;  // 0 rectangular, 1 binary, 3 grayscale
    uint32_t resolution;
    int fixedIncrementBits;  // 0: no fixed VOP rate
};

// One header as ISO/IEC 14496-2 6.2.3 lays it out, then a VOP start code; with extended
// set, the servers' 40 bits follow the marker after video_object_layer_height.
std::vector<uint8_t> Vol(const VolLayout& l, bool extended)
{
    Bits b;
    b.Put(0x00000120, 32);
    b.Put(0, 1);  // random_accessible_vol
    b.Put(1, 8);  // simple object type
    b.Put(l.verid != 0, 1);
    if (l.verid != 0) {
        b.Put(static_cast<uint32_t>(l.verid), 4);
        b.Put(1, 3);
    }
    b.Put(l.extendedPar ? 15 : 1, 4);
    if (l.extendedPar) {
        b.Put(12, 8);
        b.Put(11, 8);
    }
    b.Put(l.volControl != 0, 1);
    if (l.volControl != 0) {
        b.Put(1, 2);  // 4:2:0
        b.Put(1, 1);  // low_delay
        b.Put(l.volControl == 2, 1);
        if (l.volControl == 2) {
            b.Put(0x1234, 15), b.Put(1, 1), b.Put(0x0567, 15), b.Put(1, 1);
            b.Put(0x2222, 15), b.Put(1, 1), b.Put(5, 3);
            b.Put(0x333, 11), b.Put(1, 1), b.Put(0x4444, 15), b.Put(1, 1);
        }
    }
    b.Put(l.shape, 2);
    if (l.shape == 3 && l.verid > 1) b.Put(0, 4);
    b.Put(1, 1);
    b.Put(l.resolution, 16);
    b.Put(1, 1);
    b.Put(l.fixedIncrementBits != 0, 1);
    if (l.fixedIncrementBits != 0) b.Put(1, l.fixedIncrementBits);
    if (l.shape == 0) {
        b.Put(1, 1);
        b.Put(176, 13);
        b.Put(1, 1);
        b.Put(144, 13);
        b.Put(1, 1);
    }
    if (extended && l.shape == 0) {
        b.Put(0xC0FFEE11u, 32);
        b.Put(0x3C, 8);
    }
    b.Put(0x5A5, 11);  // the rest of the header: interlaced, obmc_disable, ... (any bits)
    b.Put(1, 1);
    return EndWithVop(b);
}

}  // namespace

// The cut finds the height's marker through every optional part of the header, and leaves
// headers without a rectangular picture alone. The test media's writer inserts the same bits.
TEST(Framing, ExtendedVolCutThroughEveryHeaderLayout)
{
    const VolLayout layouts[] = {
        {"plain", 0, false, 0, 0, 25, 0},
        {"object layer identifier", 2, false, 0, 0, 25, 0},
        {"extended pixel aspect", 1, true, 0, 0, 25, 0},
        {"control without vbv", 0, false, 1, 0, 25, 0},
        {"control with vbv", 5, true, 2, 0, 30000, 0},
        {"fixed rate, resolution 1", 0, false, 0, 0, 1, 1},
        {"fixed rate, resolution 2", 0, false, 0, 0, 2, 1},
        {"fixed rate, resolution 25", 0, false, 0, 0, 25, 5},
        {"fixed rate, resolution 32768", 0, false, 0, 0, 32768, 15},
        {"fixed rate, resolution 32769", 0, false, 0, 0, 32769, 16},
        {"fixed rate, resolution 65535", 0, false, 2, 0, 65535, 16},
        {"binary shape", 0, false, 0, 1, 25, 0},
        {"grayscale shape", 2, false, 0, 3, 25, 0},
    };
    for (const VolLayout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::vector<uint8_t> standard = Vol(l, false);
        const std::vector<uint8_t> extended = Vol(l, true);
        std::vector<uint8_t> cut = extended;
        cut.resize(StripExtendedVol(cut.data(), static_cast<uint32_t>(cut.size())));
        EXPECT_TRUE(cut == standard);

        std::vector<uint8_t> added = standard;
        EXPECT_EQ(testmedia::AddExtendedVol(added), l.shape == 0 ? 1 : 0);
        EXPECT_TRUE(added == extended);
    }
    // Two headers in one frame are both cut.
    const std::vector<uint8_t> a = Vol(layouts[0], true), b = Vol(layouts[4], true);
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    std::vector<uint8_t> want = Vol(layouts[0], false), tail = Vol(layouts[4], false);
    want.insert(want.end(), tail.begin(), tail.end());
    both.resize(StripExtendedVol(both.data(), static_cast<uint32_t>(both.size())));
    EXPECT_TRUE(both == want);
}

namespace {

struct VolTail {
    int verid;        // 1 or 2: sprite_enable takes 1 or 2 bits
    uint32_t sprite;  // 0 none, 1 static, 2 GMC (version 2 only)
    int precision;    // quant_precision; -1: 8-bit video, no such field
};

// A rectangular header of width x height with the fields after the height up to
// bits_per_pixel, then a VOP start code.
std::vector<uint8_t> VolWith(const VolTail& t, int width, int height)
{
    Bits b;
    b.Put(0x00000120, 32);
    b.Put(0, 1);
    b.Put(1, 8);
    b.Put(1, 1);  // is_object_layer_identifier
    b.Put(static_cast<uint32_t>(t.verid), 4);
    b.Put(1, 3);
    b.Put(1, 4);  // square pixels
    b.Put(0, 1);  // no vol_control_parameters
    b.Put(0, 2);  // rectangular
    b.Put(1, 1), b.Put(25, 16), b.Put(1, 1), b.Put(0, 1);
    b.Put(1, 1), b.Put(static_cast<uint32_t>(width), 13), b.Put(1, 1);
    b.Put(static_cast<uint32_t>(height), 13), b.Put(1, 1);
    b.Put(1, 1);  // interlaced
    b.Put(1, 1);  // obmc_disable
    b.Put(t.sprite, t.verid == 1 ? 1 : 2);
    if (t.sprite == 1)
        for (uint32_t v : {176u, 144u, 0u, 0u}) b.Put(v, 13), b.Put(1, 1);
    if (t.sprite != 0) {
        b.Put(0, 6), b.Put(0, 2), b.Put(0, 1);
        if (t.sprite == 1) b.Put(0, 1);
    }
    b.Put(t.precision >= 0, 1);  // not_8_bit
    if (t.precision >= 0) b.Put(static_cast<uint32_t>(t.precision), 4), b.Put(8, 4);
    b.Put(0, 1);  // quant_type
    return EndWithVop(b);
}

}  // namespace

// Headers are read for the largest picture they announce and refused when quant_precision
// lies outside 3 .. 9, found through the optional sprite fields of both versions.
TEST(Framing, VolHeadersScannedForSizeAndRefusedPrecision)
{
    const struct {
        VolTail tail;
        bool refused;
    } cases[] = {
        {{1, 0, -1}, false}, {{1, 0, 0}, true},  {{1, 0, 2}, true},  {{1, 0, 3}, false},
        {{1, 0, 9}, false},  {{1, 0, 10}, true}, {{1, 1, 0}, true},  {{1, 1, 5}, false},
        {{2, 2, 0}, true},   {{2, 2, 5}, false}, {{2, 1, 15}, true}, {{2, 0, 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "verid " << c.tail.verid << " sprite " << c.tail.sprite
                                        << " precision " << c.tail.precision);
        const std::vector<uint8_t> vol = VolWith(c.tail, 16, 1200);
        const VolScan scan = ScanVolHeaders(vol.data(), static_cast<uint32_t>(vol.size()));
        EXPECT_EQ(scan.m_bRefused, c.refused);
        EXPECT_EQ(scan.m_nLargestArea, 16 * 1200);
    }
    // The largest of two headers; none in a frame without one.
    std::vector<uint8_t> two = VolWith({1, 0, -1}, 176, 144);
    const std::vector<uint8_t> large = VolWith({1, 0, -1}, 720, 576);
    two.insert(two.end(), large.begin(), large.end());
    EXPECT_EQ(ScanVolHeaders(two.data(), static_cast<uint32_t>(two.size())).m_nLargestArea,
              720 * 576);
    const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20};
    EXPECT_EQ(ScanVolHeaders(vop, sizeof vop).m_nLargestArea, 0);
}

// Scanned to the first picture, headers after the first VOP start code are not read, but a
// start code inside the fields of a sequence, visual object or group header is no VOP's.
TEST(Framing, VolScanToFirstPictureStopsAtTheVop)
{
    const std::vector<uint8_t> refused = VolWith({1, 0, 0}, 16, 16);
    const std::vector<uint8_t> vop = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40};
    const auto scan = [](const std::vector<uint8_t>& bs, bool toFirstPicture) {
        return ScanVolHeaders(bs.data(), static_cast<uint32_t>(bs.size()), toFirstPicture);
    };
    std::vector<uint8_t> behind = vop;
    behind.insert(behind.end(), refused.begin(), refused.end());
    EXPECT_TRUE(scan(behind, false).m_bRefused);
    EXPECT_FALSE(scan(behind, true).m_bRefused);
    EXPECT_EQ(scan(behind, true).m_nLargestArea, 0);
    // The header before the VOP is read either way.
    EXPECT_TRUE(scan(refused, true).m_bRefused);

    const struct {
        uint8_t code;
        size_t fieldBytes;  // the VOP start code is hidden at these offsets after the code
    } headers[] = {{0xB0, 1}, {0xB3, 3}, {0xB5, 6}};
    for (const auto& h : headers) {
        for (size_t at = 0; at <= h.fieldBytes; ++at) {
            SCOPED_TRACE(testing::Message() << "header " << int(h.code) << " VOP at " << at);
            std::vector<uint8_t> bs = {0x00, 0x00, 0x01, h.code};
            bs.insert(bs.end(), at, 0xFF);
            bs.insert(bs.end(), vop.begin(), vop.end());
            bs.insert(bs.end(), refused.begin(), refused.end());
            EXPECT_EQ(scan(bs, true).m_bRefused, at < h.fieldBytes);
        }
    }
}

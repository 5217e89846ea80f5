// Both decoder backends on one table of streams: every framing (extended VOL, masks, flips,
// trailers), large, narrow and odd-sized pictures, pictures cut to a smaller bitmap, and the
// decoder fuzz corpus. Each stream goes through the 24-bit output and through the planes and
// their display image; libavcodec's pictures equal xvid's through the planes and stay within
// a few levels in the 24-bit output (kPackedLevels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "fuzz/FrameSplit.h"
#include "sim/media/ExtendedVol.h"
#include "tests/support/AllocationCounter.h"
#include "sim/media/FrameWrapper.h"
#include "tests/video/VideoTestSupport.h"
#include "video/DecoderBackend.h"
#include "video/FrameLayout.h"
#include "video/FramePicture.h"

using testmedia::Prefix;
using videotest::Frame;
using videotest::Viewer;

namespace {

// The most two backends' bytes differ by. The planes are the same (libavcodec runs xvid's
// inverse transform), so the views' pictures are equal; the 24-bit output differs by xvid's
// own packed conversion against the views' (measured: 3 to 4 levels).
constexpr int kPlanesLevels = 0;
constexpr int kPackedLevels = 4;

struct Stream {
    Stream(std::string n, int w, int h) : name(std::move(n)), width(w), height(h) {}
    std::string name;
    int width = 0;  // the bitmap set up
    int height = 0;
    std::vector<Frame> wire;
    std::vector<testmedia::MaskRect> masks;  // memory-order rows, as they must show
    bool comparable = true;  // xvid writes no pixel of 1-column and misplaces 2-column rows
    // Odd-sized pictures: the coded size and flip. xvid leaves the last column of an odd
    // width and the last row of an odd height unconverted, and writes its padding columns
    // and rows into the bitmap; those pixels are not compared.
    int codedW = 0;
    int codedH = 0;
    bool flip = false;
};

std::vector<Stream> Table()
{
    std::vector<Stream> table;
    for (const videotest::Variant& v : videotest::Variants()) {
        const bool flip = v.wrap.flipTrailer;
        Stream s{v.name, 176, 144};
        for (Frame coded : videotest::Clip(176, 144, 4, flip, v.allKeys)) {
            if (v.extendedVol) (void)testmedia::AddExtendedVol(coded);
            s.wire.push_back(testmedia::WrapFrame(coded, v.wrap));
        }
        if (v.wrap.textTrailer) s.masks = v.wrap.textMasks;
        if (flip) s.masks = videotest::Mirrored(v.wrap.flipMasks, 144);
        table.push_back(s);
    }
    const struct {
        int codedW, codedH, w, h;
    } sizes[] = {{352, 288, 352, 288}, {720, 576, 720, 576}, {720, 288, 720, 288},
                 {360, 288, 352, 288}, {352, 288, 176, 144}, {176, 112, 176, 144}};
    for (const auto& z : sizes) {
        testmedia::Wrap wrap = videotest::W(Prefix::Fifteen);
        wrap.textTrailer = true;
        wrap.textMasks = {{8, 8, 40, 24}};
        Stream s{std::to_string(z.codedW) + "x" + std::to_string(z.codedH) + " into " +
                     std::to_string(z.w) + "x" + std::to_string(z.h),
                 z.w, z.h};
        for (const Frame& raw : videotest::Clip(z.codedW, z.codedH, 3))
            s.wire.push_back(testmedia::WrapFrame(raw, wrap));
        s.masks = wrap.textMasks;
        table.push_back(s);
    }
    for (const int codedW : {1, 2, 3, 8, 14, 17}) {
        for (const int codedH : {16, 145, 400}) {
            for (const bool flip : {false, true}) {
                testmedia::Wrap wrap = videotest::W(flip ? Prefix::None : Prefix::Ten);
                wrap.flipTrailer = flip;
                const std::vector<Frame> clip = videotest::SizedClip(codedW, codedH, 2, flip);
                for (const auto& [w, h] : {std::pair{176, 144}, std::pair{12, 400}}) {
                    Stream s{std::to_string(codedW) + "x" + std::to_string(codedH) + " into " +
                                 std::to_string(w) + "x" + std::to_string(h) +
                                 (flip ? " flipped" : ""),
                             w, h};
                    for (const Frame& raw : clip) s.wire.push_back(testmedia::WrapFrame(raw, wrap));
                    s.comparable = codedW > 2;
                    s.codedW = codedW;
                    s.codedH = codedH;
                    s.flip = flip;
                    table.push_back(s);
                }
            }
        }
    }
    return table;
}

// The fuzz corpus, each input's frames into a bitmap of the size its name ends in.
std::vector<Stream> Corpus()
{
    std::vector<Stream> corpus;
    const std::filesystem::path dir =
        std::filesystem::path(ORVELA_SOURCE_DIR) / "fuzz" / "corpus" / "VideoDecoder";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        const size_t under = name.rfind('_');
        const size_t x = name.rfind('x');
        if (under == std::string::npos || x == std::string::npos || x < under) continue;
        Stream s{name, std::atoi(name.c_str() + under + 1), std::atoi(name.c_str() + x + 1)};
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        s.wire = SplitFrames(bytes.data(), bytes.size());
        // Hand-made streams: the libraries conceal their damage each its own way.
        s.comparable = false;
        corpus.push_back(s);
    }
    return corpus;
}

// The largest difference of two bitmaps of the stream's set-up, over the pixels compared.
int MostApart(const Stream& s, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 256;
    const size_t rowBytes = static_cast<size_t>(s.width) * 3;
    int cols = s.width;
    int rows = static_cast<int>(a.size() / rowBytes);
    int skippedRow = -1;
    if (s.codedW > 0) {
        cols = std::min(s.codedW & ~1, s.width);
        const int shown = std::min(s.codedH, rows);
        if (s.codedH % 2 == 1 && s.codedH <= rows) skippedRow = s.flip ? 0 : s.codedH - 1;
        rows = shown;
    }
    int most = 0;
    for (int r = 0; r < rows; ++r) {
        if (r == skippedRow) continue;
        for (size_t i = r * rowBytes; i < r * rowBytes + static_cast<size_t>(cols) * 3; ++i)
            most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    }
    return most;
}

// The planes' display image, as a view makes it, after every frame of the stream.
struct PlanesRoad {
    PlanesRoad(const Stream& s, DecoderBackend backend)
        : viewer(s.width, s.height, ShownHeight(s.width, s.height), backend),
          fixUp(PlaybackRowFixUp(s.width, s.height)),
          scratch(static_cast<size_t>(s.width))
    {
    }
    int Decode(const Frame& wire)
    {
        viewer.m_Input = wire;
        viewer.m_In.biSizeImage = static_cast<uint32_t>(wire.size());
        DecodeRequest r;
        r.m_pInHeader = &viewer.m_In;
        r.m_pInput = viewer.m_Input.data();
        r.m_pOutHeader = &viewer.m_Out;
        const int result = viewer.m_Decoder.DecodeToPlanes(r);
        const FramePicture picture(&viewer.m_Decoder.Planes(), fixUp);
        picture.MakeDisplayImage(viewer.Picture(), viewer.m_nWidth * 3, scratch.data());
        return result;
    }
    Viewer viewer;
    RowFixUp fixUp;
    std::vector<uint32_t> scratch;
};

void Compare(const Stream& s)
{
    SCOPED_TRACE(s.name);
    Viewer xvid(s.width, s.height, -1, DecoderBackend::Xvid);
    Viewer avcodec(s.width, s.height, -1, DecoderBackend::Libavcodec);
    ASSERT_EQ(avcodec.m_Decoder.Backend(), DecoderBackend::Libavcodec);
    PlanesRoad xvidPlanes(s, DecoderBackend::Xvid);
    PlanesRoad avcodecPlanes(s, DecoderBackend::Libavcodec);
    // Zero, as the library leaves pixels outside an odd-sized picture alone.
    for (Viewer* v : {&xvid, &avcodec}) std::fill(v->Picture(), v->Picture() + v->PictureBytes(), 0);
    for (size_t i = 0; i < s.wire.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(avcodec.Decode(s.wire[i]), xvid.Decode(s.wire[i]));
        EXPECT_EQ(avcodecPlanes.Decode(s.wire[i]), xvidPlanes.Decode(s.wire[i]));
        EXPECT_EQ(avcodec.m_In.biSizeImage, xvid.m_In.biSizeImage);
        if (!s.comparable) continue;
        EXPECT_LE(MostApart(s, avcodec.Shown(), xvid.Shown()), kPackedLevels);
        EXPECT_LE(MostApart(s, avcodecPlanes.viewer.Shown(), xvidPlanes.viewer.Shown()), kPlanesLevels);
        EXPECT_EQ(avcodec.m_Decoder.CodedWidth(), xvid.m_Decoder.CodedWidth());
        EXPECT_EQ(avcodec.m_Decoder.CodedHeight(), xvid.m_Decoder.CodedHeight());
        EXPECT_EQ(avcodec.m_Decoder.FrameType(), xvid.m_Decoder.FrameType());
    }
    // The masks are black, not merely near it.
    std::vector<uint8_t> masked = avcodec.Shown();
    videotest::BlackOut(masked, s.width, s.height, s.masks);
    EXPECT_TRUE(masked == avcodec.Shown());
    for (const Viewer* v : {&xvid, &avcodec, &xvidPlanes.viewer, &avcodecPlanes.viewer})
        EXPECT_TRUE(v->GuardsIntact());
}

}  // namespace

TEST(DecoderBackend, LibavcodecPicturesWithinLevelsOfXvid)
{
    for (const Stream& s : Table()) Compare(s);
}

TEST(DecoderBackend, FuzzCorpusThroughBoth)
{
    const std::vector<Stream> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Stream& s : corpus) Compare(s);
}

// The setting picks the backend at Begin; unset or unknown, the measured default by size;
// the packed YUV and RGB 5-5-5 outputs stay on xvid.
TEST(DecoderBackend, ChosenBySetting)
{
    const char* before = std::getenv("ORVELA_DECODER");
    const std::string kept = before ? before : "";
    const struct {
        const char* setting;  // null: unset
        int width, height;
        DecoderBackend want;
    } cases[] = {
        {nullptr, 176, 144, DecoderBackend::Xvid},
        {nullptr, 720, 576, DecoderBackend::Libavcodec},
        {"junk", 720, 576, DecoderBackend::Libavcodec},
        {"xvid", 720, 576, DecoderBackend::Xvid},
        {"libavcodec", 176, 144, DecoderBackend::Libavcodec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            setenv("ORVELA_DECODER", c.setting, 1);
        else
            unsetenv("ORVELA_DECODER");
        EXPECT_EQ(ChosenDecoderBackend(c.width, c.height), c.want);
        FormatHeader in, out;
        FillInputHeader(in, c.width, c.height);
        FillOutputHeader(out, c.width, c.height);
        int workspace = 0;
        VideoDecoder decoder(&workspace);
        decoder.Begin(in, out);
        EXPECT_EQ(decoder.Backend(), c.want);
        out.biClrImportant = kSelectorYuy2;
        decoder.Begin(in, out);
        EXPECT_EQ(decoder.Backend(), DecoderBackend::Xvid);
    }
    if (before)
        setenv("ORVELA_DECODER", kept.c_str(), 1);
    else
        unsetenv("ORVELA_DECODER");
}


// After the first frames set the decoder up, the adapter allocates nothing per frame on either
// backend (what libavcodec does inside with its own allocator is not counted here).
TEST(DecoderBackend, NoAllocationPerFrame)
{
    Stream s("720x576", 720, 576);
    for (const Frame& raw : videotest::Clip(720, 576, 6))
        s.wire.push_back(testmedia::WrapFrame(raw, videotest::W(Prefix::Fifteen)));
    ASSERT_EQ(s.wire.size(), 6u);
    size_t largest = 0;
    for (const Frame& f : s.wire) largest = std::max(largest, f.size());
    for (const DecoderBackend backend : {DecoderBackend::Xvid, DecoderBackend::Libavcodec}) {
        SCOPED_TRACE(static_cast<int>(backend));
        PlanesRoad road(s, backend);
        road.viewer.m_Input.reserve(largest);
        for (size_t i = 0; i < 2; ++i) ASSERT_EQ(road.Decode(s.wire[i]), 0);
        const long before = AllocationCount();
        for (size_t i = 2; i < s.wire.size(); ++i) ASSERT_EQ(road.Decode(s.wire[i]), 0);
        EXPECT_EQ(AllocationCount(), before);
        ASSERT_TRUE(road.viewer.m_Decoder.Planes().m_pY != nullptr);
    }
}

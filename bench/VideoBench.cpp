// Decode cost of the adapter against a bare xvid decode of the same frames, and the heap
// allocations made per frame once the stream is running (must be none).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "sim/media/ExtendedVol.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/PatternEncoder.h"
#include "sim/media/ReferenceDecoder.h"
#include "video/ExtendedVolHeader.h"
#include "video/FrameUnwrapper.h"
#include "video/VideoDecoder.h"

long VideoBenchAllocations();

namespace {

struct Clip {
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> wire;
};

// Framings measured: 0 = prefix 15..19 with a text trailer carrying a mask, 1 = prefix 0..4
// with the extended VOL header (the adapter then scans every frame for VOL headers).
// The bare decode always gets the standard raw frames.
const Clip& ClipOf(int w, int h, int framing)
{
    static Clip s_Clips[2][2];
    Clip& c = s_Clips[w == 176 ? 0 : 1][framing != 0 ? 1 : 0];
    if (c.raw.empty()) {
        testmedia::PatternEncoder::Look look;
        look.label = "BENCH";
        if (!testmedia::EncodeClip(w, h, 50, look, c.raw)) std::abort();
        for (const auto& f : c.raw) {
            testmedia::Wrap wrap;
            std::vector<uint8_t> coded = f;
            if (framing == 0) {
                wrap.prefix = testmedia::Prefix::Fifteen;
                wrap.textTrailer = true;
                wrap.textMasks = {{8, 8, 40, 24}};
            } else {
                wrap.prefix = testmedia::Prefix::Ext0;
                if (testmedia::AddExtendedVol(coded) < 0) std::abort();
            }
            c.wire.push_back(testmedia::WrapFrame(coded, wrap));
        }
    }
    return c;
}

void BareXvid(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Clip& clip = ClipOf(w, h, 0);
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> input;
    input.reserve(1 << 20);
    for (auto _ : state) {
        testmedia::ReferenceDecoder decoder(testmedia::ReferenceDecoder::kAdapterMinLeft);
        for (const auto& raw : clip.raw) {
            input.assign(raw.begin(), raw.end());  // the adapter works on a copy as well
            (void)decoder.Decode(input.data(), input.size(), w, h,
                                 testmedia::ReferenceDecoder::Output::Bgr, false, picture);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(clip.raw.size()));
}

void Adapter(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Clip& clip = ClipOf(w, h, static_cast<int>(state.range(2)));
    std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3);
    std::vector<uint8_t> input;
    input.reserve(1 << 20);
    FormatHeader in, out;
    FillInputHeader(in, w, h);
    FillOutputHeader(out, w, h);
    int workspace = 0;
    VideoDecoder decoder(&workspace);
    long perFrameAllocations = 0;
    for (auto _ : state) {
        decoder.Begin(in, out);
        for (size_t i = 0; i < clip.wire.size(); ++i) {
            input.assign(clip.wire[i].begin(), clip.wire[i].end());
            in.biSizeImage = static_cast<uint32_t>(input.size());
            DecodeRequest r{0, &in, input.data(), &out, picture.data(), 0};
            const long before = VideoBenchAllocations();
            (void)decoder.Decode(r);
            if (i > 0) perFrameAllocations += VideoBenchAllocations() - before;
        }
    }
    state.counters["allocs_per_frame"] = benchmark::Counter(
        static_cast<double>(perFrameAllocations) /
        static_cast<double>(state.iterations() * static_cast<long>(clip.wire.size() - 1)));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(clip.wire.size()));
}

// What the adapter adds, measured on its own: the copy both sides make, the framing and,
// in extended VOL mode, the header cut; no decoding. Steadier than the difference of the
// two decode figures on a busy machine.
void FramingOnly(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Clip& clip = ClipOf(w, h, static_cast<int>(state.range(2)));
    std::vector<uint8_t> input;
    input.reserve(1 << 20);
    FrameUnwrapper unwrapper;
    uint64_t kept = 0;
    for (auto _ : state) {
        unwrapper.Begin();
        for (const auto& wire : clip.wire) {
            input.assign(wire.begin(), wire.end());
            uint32_t length = static_cast<uint32_t>(input.size()), start = 0;
            if (unwrapper.Unwrap(input.data(), length, h, start) == 0 && unwrapper.ExtendedVol())
                length = StripExtendedVol(input.data() + start, length);
            kept += length;
        }
    }
    benchmark::DoNotOptimize(kept);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(clip.wire.size()));
}

}  // namespace

BENCHMARK(BareXvid)->Args({176, 144})->Args({720, 576})->Unit(benchmark::kMicrosecond);
BENCHMARK(Adapter)
    ->ArgsProduct({{176}, {144}, {0, 1}})
    ->ArgsProduct({{720}, {576}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FramingOnly)
    ->ArgsProduct({{176}, {144}, {0, 1}})
    ->ArgsProduct({{720}, {576}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

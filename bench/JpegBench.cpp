// EncodeJpeg against libjpeg-turbo on the same bottom-up BGR picture: 4:2:0, its fast
// integer DCT, quality 100, standard Huffman tables, into a fixed buffer. On a shared
// machine compare the best of interleaved runs:
//   bench_jpeg --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "image/JpegEncoder.h"
#include "tests/image/AllocationCounter.h"
#include "tests/image/TestPictures.h"

namespace {

constexpr std::size_t kLiveBuffer = 153600;

void BM_EncodeJpeg(benchmark::State& state)
{
    const TestPicture pic = MakePhotoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto encoder = std::make_unique<JpegEncoder>(100);
    std::vector<std::uint8_t> out(kLiveBuffer);
    std::size_t length = 0;
    // Counted over one call outside the timing loop, where the framework allocates too.
    const long before = AllocationCount();
    const bool ok = encoder->EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height, length);
    const long allocations = AllocationCount() - before;
    if (!ok) state.SkipWithError("EncodeJpeg failed");
    for (auto _ : state) {
        (void)encoder->EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height, length);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(length);
    state.counters["allocations_per_call"] = static_cast<double>(allocations);
}

// A destination that writes into one fixed buffer, as ours does.
struct FixedDestination {
    jpeg_destination_mgr mgr{};
    std::vector<std::uint8_t>* buffer = nullptr;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
    dest->mgr.next_output_byte = dest->buffer->data();
    dest->mgr.free_in_buffer = dest->buffer->size();
}
boolean EmptyBuffer(j_compress_ptr) { return FALSE; }
void TermDestination(j_compress_ptr) {}

void BM_LibjpegTurbo(benchmark::State& state)
{
    const TestPicture pic = MakePhotoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> out(kLiveBuffer);
    // The picture is stored bottom-up: hand the rows over top first.
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(pic.height));
    for (int y = 0; y < pic.height; ++y) rows[y] = const_cast<JSAMPROW>(pic.At(0, y));

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    FixedDestination dest;
    dest.buffer = &out;
    dest.mgr.init_destination = InitDestination;
    dest.mgr.empty_output_buffer = EmptyBuffer;
    dest.mgr.term_destination = TermDestination;
    cinfo.dest = &dest.mgr;
    cinfo.image_width = static_cast<JDIMENSION>(pic.width);
    cinfo.image_height = static_cast<JDIMENSION>(pic.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;

    std::size_t length = 0;
    for (auto _ : state) {
        jpeg_start_compress(&cinfo, TRUE);
        jpeg_write_scanlines(&cinfo, rows.data(), static_cast<JDIMENSION>(pic.height));
        jpeg_finish_compress(&cinfo);
        length = out.size() - dest.mgr.free_in_buffer;
        benchmark::DoNotOptimize(out.data());
    }
    jpeg_destroy_compress(&cinfo);
    state.counters["bytes"] = static_cast<double>(length);
}

}  // namespace

BENCHMARK(BM_EncodeJpeg)->Args({176, 144})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegTurbo)->Args({176, 144})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

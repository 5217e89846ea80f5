// EncodeJpeg against libjpeg-turbo on the same bottom-up BGR picture: 4:2:0, its accurate
// integer DCT (islow), quality 100, standard Huffman tables, into a fixed buffer.
//   bench_jpeg --table ROUNDS
//     the figures of bench/run.sh: per picture size, ROUNDS calls of each encoder
//     interleaved call by call (the order swapped every round), medians;
//   bench_jpeg --calls ours|scalar|libjpeg WIDTH HEIGHT COUNT
//     a fixed number of calls of one encoder, for outside timers and instruction counts
//     (the encoders are the functions JpegEncoder::EncodeJpegWith and TurboEncoder::Encode);
//   bench_jpeg [google benchmark flags]
//     the same encoders as google benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/BenchRow.h"
#include "image/JpegEncoder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestPictures.h"

namespace {

constexpr std::size_t kLiveBuffer = 153600;
// Room for quality 100 at 720 x 576, which the live buffer does not always hold.
constexpr std::size_t kLargeBuffer = 4 << 20;

void BM_EncodeJpeg(benchmark::State& state)
{
    const TestPicture pic =
        MakePhotoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto encoder = std::make_unique<JpegEncoder>(100);
    std::vector<std::uint8_t> out(kLiveBuffer);
    std::size_t length = 0;
    // Counted over one call outside the timing loop, where the framework allocates too.
    const long before = AllocationCount();
    const bool ok =
        encoder->EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height, length);
    const long allocations = AllocationCount() - before;
    if (!ok) state.SkipWithError("EncodeJpeg failed");
    for (auto _ : state) {
        (void)encoder->EncodeJpeg(pic.bgr.data(), out.data(), out.size(), pic.width, pic.height,
                                  length);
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

// libjpeg-turbo set up once for one picture, as a caller with a fixed buffer would.
class TurboEncoder {
public:
    explicit TurboEncoder(const TestPicture& pic)
        : m_Out(kLargeBuffer), m_Rows(static_cast<std::size_t>(pic.height))
    {
        // The picture is stored bottom-up: hand the rows over top first.
        for (int y = 0; y < pic.height; ++y) m_Rows[y] = const_cast<JSAMPROW>(pic.At(0, y));
        m_Cinfo.err = jpeg_std_error(&m_Errors);
        jpeg_create_compress(&m_Cinfo);
        m_Dest.buffer = &m_Out;
        m_Dest.mgr.init_destination = InitDestination;
        m_Dest.mgr.empty_output_buffer = EmptyBuffer;
        m_Dest.mgr.term_destination = TermDestination;
        m_Cinfo.dest = &m_Dest.mgr;
        m_Cinfo.image_width = static_cast<JDIMENSION>(pic.width);
        m_Cinfo.image_height = static_cast<JDIMENSION>(pic.height);
        m_Cinfo.input_components = 3;
        m_Cinfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&m_Cinfo);
        jpeg_set_quality(&m_Cinfo, 100, TRUE);
        m_Cinfo.dct_method = JDCT_ISLOW;
        m_Cinfo.comp_info[0].h_samp_factor = 2;
        m_Cinfo.comp_info[0].v_samp_factor = 2;
    }
    ~TurboEncoder() { jpeg_destroy_compress(&m_Cinfo); }
    TurboEncoder(const TurboEncoder&) = delete;
    TurboEncoder& operator=(const TurboEncoder&) = delete;

    __attribute__((noinline)) std::size_t Encode()
    {
        jpeg_start_compress(&m_Cinfo, TRUE);
        jpeg_write_scanlines(&m_Cinfo, m_Rows.data(), static_cast<JDIMENSION>(m_Rows.size()));
        jpeg_finish_compress(&m_Cinfo);
        benchmark::DoNotOptimize(m_Out.data());
        return m_Out.size() - m_Dest.mgr.free_in_buffer;
    }

private:
    std::vector<std::uint8_t> m_Out;
    std::vector<JSAMPROW> m_Rows;
    jpeg_compress_struct m_Cinfo{};
    jpeg_error_mgr m_Errors{};
    FixedDestination m_Dest;
};

void BM_LibjpegTurbo(benchmark::State& state)
{
    const TestPicture pic =
        MakePhotoLike(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TurboEncoder turbo(pic);
    std::size_t length = 0;
    for (auto _ : state) length = turbo.Encode();
    state.counters["bytes"] = static_cast<double>(length);
}

// A fixed number of calls of one encoder, for timing the whole process from outside.
int RunCalls(const char* which, int width, int height, long count)
{
    const TestPicture pic = MakePhotoLike(width, height);
    std::size_t length = 0;
    const bool scalar = std::strcmp(which, "scalar") == 0;
    if (scalar || std::strcmp(which, "ours") == 0) {
        auto encoder = std::make_unique<JpegEncoder>(100);
        const JpegEncoder::Path path =
            scalar ? JpegEncoder::Path::kScalar : JpegEncoder::FastestPath();
        std::vector<std::uint8_t> out(kLargeBuffer);
        for (long i = 0; i < count; ++i) {
            if (!encoder->EncodeJpegWith(path, pic.bgr.data(), out.data(), out.size(), width,
                                         height, length))
                return 1;
            benchmark::DoNotOptimize(out.data());
        }
    } else if (std::strcmp(which, "libjpeg") == 0) {
        TurboEncoder turbo(pic);
        for (long i = 0; i < count; ++i) length = turbo.Encode();
    } else {
        return 2;
    }
    std::printf("%s %dx%d: %ld calls, %zu bytes\n", which, width, height, count, length);
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double Microseconds(F&& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// Ours (the fastest path), libjpeg-turbo and our scalar path on the same picture, one call
// of each in turn, the order rotated every round so none always runs on a cache the
// previous one left warm or cold.
int RunTable(long rounds)
{
    constexpr int kSizes[][2] = {{176, 144}, {352, 288}, {704, 576}, {720, 576}};
    const bool simd = JpegEncoder::FastestPath() != JpegEncoder::Path::kScalar;
    std::printf(
        "jpeg: quality 100, 4:2:0, photo-like picture, %ld interleaved rounds, our path %s\n",
        rounds, simd ? "AVX2" : "scalar");
    for (const auto& size : kSizes) {
        const int width = size[0], height = size[1];
        const TestPicture pic = MakePhotoLike(width, height);
        auto encoder = std::make_unique<JpegEncoder>(100);
        TurboEncoder turbo(pic);
        std::vector<std::uint8_t> out(kLargeBuffer);
        std::size_t ours = 0, reference = 0;
        bool ok = true;
        const auto encode = [&](JpegEncoder::Path path) {
            ok = encoder->EncodeJpegWith(path, pic.bgr.data(), out.data(), out.size(), width,
                                         height, ours) &&
                 ok;
            benchmark::DoNotOptimize(out.data());
        };
        const auto fastest = [&] { encode(JpegEncoder::FastestPath()); };
        const auto scalar = [&] { encode(JpegEncoder::Path::kScalar); };
        const auto libjpeg = [&] { reference = turbo.Encode(); };
        for (int i = 0; i < 10; ++i) {
            fastest();
            libjpeg();
            scalar();
        }
        std::vector<double> tOurs, tReference, tScalar;
        for (long r = 0; r < rounds; ++r) {
            switch (r % 3) {
            case 0:
                tOurs.push_back(Microseconds(fastest));
                tReference.push_back(Microseconds(libjpeg));
                tScalar.push_back(Microseconds(scalar));
                break;
            case 1:
                tReference.push_back(Microseconds(libjpeg));
                tScalar.push_back(Microseconds(scalar));
                tOurs.push_back(Microseconds(fastest));
                break;
            default:
                tScalar.push_back(Microseconds(scalar));
                tOurs.push_back(Microseconds(fastest));
                tReference.push_back(Microseconds(libjpeg));
                break;
            }
        }
        if (!ok || reference == 0) {
            std::fprintf(stderr, "jpeg %dx%d: an encoder failed\n", width, height);
            return 1;
        }
        std::printf(
            "jpeg %dx%d: ours %.1f us (%zu bytes), libjpeg-turbo islow %.1f us (%zu bytes), "
            "our scalar path %.1f us; medians\n",
            width, height, Median(tOurs), ours, Median(tReference), reference, Median(tScalar));
        const std::string name =
            "jpeg_q100_" + std::to_string(width) + "x" + std::to_string(height);
        const std::string what = "JPEG q100 4:2:0 " + std::to_string(width) + "x" +
                                 std::to_string(height) + " vs libjpeg-turbo islow";
        PrintBenchRow(name.c_str(), Median(tOurs), Median(tReference), "<=", 1.0, "us",
                      what.c_str());
    }
    return 0;
}

}  // namespace

BENCHMARK(BM_EncodeJpeg)->Args({176, 144})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegTurbo)->Args({176, 144})->Args({320, 240})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--table") == 0) {
        const long rounds = std::atol(argv[2]);
        return rounds > 0 ? RunTable(rounds) : 2;
    }
    if (argc == 6 && std::strcmp(argv[1], "--calls") == 0) {
        const int width = std::atoi(argv[3]);
        const int height = std::atoi(argv[4]);
        const long count = std::atol(argv[5]);
        if (width <= 0 || height <= 0 || count <= 0) return 2;
        return RunCalls(argv[2], width, height, count);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

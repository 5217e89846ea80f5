// Frames as the servers send them, through the whole decoder adapter (framing, extended
// VOL cut, xvid, masks) into display images of a few set-ups, one per output format, each
// bounded by guard bytes that must come through untouched; and into the decoder's planes,
// whose display image the views make from them. Every input goes through both decoder
// backends. Run with VideoDecoder.dict.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz/FrameSplit.h"
#include "fuzz/FuzzCheck.h"
#include "video/FormatHeader.h"
#include "video/FramePicture.h"
#include "video/VideoDecoder.h"

namespace {

constexpr size_t kGuard = 64;
// xvid sizes its own buffers by the coded size a VOL header announces, up to 8191 x 8191,
// which takes seconds per frame. Small pictures cover the same code (scratch or not,
// padding, cropping) at a fraction of the time: 32768 pixels still hold 16 x 2048 and
// 176 x 186, taller than every set-up below.
constexpr int64_t kLargestCodedArea = 32 * 1024;
// Bytes of one input worth decoding; frames of larger pictures are not needed.
constexpr size_t kMaxInput = 64 * 1024;
constexpr uint8_t kGuardByte = 0xE7;

struct Setup {
    int width;
    int height;
    uint32_t selector;
    int bytesPerPixel;
    bool planes = false;  // decoded to the planes, the display image made from them
};

// The live view's own size, and two images smaller than most streams code (scratch and
// copy), the packed YUV one top-down.
constexpr Setup kSetups[] = {
    {176, 144, 0, 3},       {48, 32, kSelectorRgb555, 2}, {32, -16, kSelectorYuy2, 2},
    {176, 144, 0, 3, true}, {48, 32, 0, 3, true},
};

// Frames are placed so that they end where an inaccessible page begins: the decoding
// library is not instrumented, and this makes any read past the frame fault at once.
class GuardedInput {
public:
    static constexpr size_t kRoom = 1u << 20;

    GuardedInput()
    {
        m_nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* area = mmap(nullptr, kRoom + m_nPage, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(area != MAP_FAILED);
        m_pArea = static_cast<uint8_t*>(area);
        FUZZ_CHECK(mprotect(m_pArea + kRoom, m_nPage, PROT_NONE) == 0);
    }
    ~GuardedInput() { (void)munmap(m_pArea, kRoom + m_nPage); }
    GuardedInput(const GuardedInput&) = delete;
    GuardedInput& operator=(const GuardedInput&) = delete;

    // The frame's copy, its last byte just before the guard page; null when too long.
    uint8_t* Place(const std::vector<uint8_t>& frame)
    {
        if (frame.size() > kRoom) return nullptr;
        uint8_t* at = m_pArea + kRoom - frame.size();
        if (!frame.empty()) std::memcpy(at, frame.data(), frame.size());
        return at;
    }

private:
    uint8_t* m_pArea = nullptr;
    size_t m_nPage = 0;
};

bool GuardsIntact(const std::vector<uint8_t>& bits)
{
    const auto good = [](uint8_t b) { return b == kGuardByte; };
    return std::all_of(bits.begin(), bits.begin() + kGuard, good) &&
           std::all_of(bits.end() - kGuard, bits.end(), good);
}

void Run(const Setup& setup, const std::vector<std::vector<uint8_t>>& frames,
         DecoderBackend backend)
{
    const size_t rows = static_cast<size_t>(setup.height < 0 ? -setup.height : setup.height);
    const size_t picture =
        static_cast<size_t>(setup.width) * rows * static_cast<size_t>(setup.bytesPerPixel);
    std::vector<uint8_t> bits(2 * kGuard + picture, kGuardByte);

    FormatHeader in;
    FormatHeader out;
    FillInputHeader(in, setup.width, setup.height);
    FillOutputHeader(out, setup.width, setup.height);
    out.biClrImportant = setup.selector;
    (void)VideoDecoder::Query(&in, &out);
    int workspace = 0;
    VideoDecoder decoder(&workspace);
    decoder.SetLargestCodedArea(kLargestCodedArea);
    decoder.SetBackend(backend);
    decoder.Begin(in, out);

    static GuardedInput guarded;
    for (const std::vector<uint8_t>& frame : frames) {
        const size_t n = frame.size();
        uint8_t* const input = guarded.Place(frame);
        if (input == nullptr) continue;
        in.biSizeImage = static_cast<uint32_t>(n);
        DecodeRequest request;
        request.m_pInHeader = &in;
        request.m_pInput = input;
        request.m_pOutHeader = &out;
        request.m_pOutput = bits.data() + kGuard;
        const int r = setup.planes ? decoder.DecodeToPlanes(request) : decoder.Decode(request);
        FUZZ_CHECK(r == 0 || r == -1);
        if (setup.planes) {
            const FramePicture shown(&decoder.Planes(), RowFixUp::OddFromEven);
            FUZZ_CHECK(shown.Width() == setup.width && shown.Height() == static_cast<int>(rows));
            std::vector<uint32_t> scratch(static_cast<size_t>(setup.width));
            shown.MakeDisplayImage(bits.data() + kGuard, setup.width * 3, scratch.data());
        }
        FUZZ_CHECK(in.biSizeImage <= n);
        FUZZ_CHECK(GuardsIntact(bits));
        // The decoder takes no more frames of such a stream; the rest is not worth the time.
        if (int64_t{decoder.CodedWidth()} * decoder.CodedHeight() > kLargestCodedArea) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) return 0;
    // One set-up per input, picked by its length so that mutations reach all of them: a
    // fresh decoder instance costs the library over a millisecond (its noise tables).
    const std::vector<std::vector<uint8_t>> frames = SplitFrames(data, size);
    for (const DecoderBackend backend : {DecoderBackend::Xvid, DecoderBackend::Libavcodec})
        Run(kSetups[size % std::size(kSetups)], frames, backend);
    return 0;
}

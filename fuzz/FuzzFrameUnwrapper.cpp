// The servers' framing alone (no decoding, so it runs fast): unwrapping, then cutting the
// extended VOL bits when the stream uses them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/FrameSplit.h"
#include "fuzz/FuzzCheck.h"
#include "video/ExtendedVolHeader.h"
#include "video/FrameUnwrapper.h"
#include "video/VideoFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FrameUnwrapper unwrapper;
    unwrapper.Begin();
    for (std::vector<uint8_t>& frame : SplitFrames(data, size)) {
        // An exact-size block: frame.data() of an empty vector may be null.
        const size_t n = frame.size();
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n == 0 ? 1 : n]);
        if (n != 0) std::memcpy(bytes.get(), frame.data(), n);
        uint32_t length = static_cast<uint32_t>(n);
        uint32_t start = 0xFFFFFFFF;
        if (unwrapper.Unwrap(bytes.get(), length, 144, start) < 0) continue;
        FUZZ_CHECK(start <= n && length <= n - start);
        FUZZ_CHECK(unwrapper.MaskCount() <= framing::kMaxMaskRects);
        if (unwrapper.ExtendedVol()) {
            const uint32_t cut = StripExtendedVol(bytes.get() + start, length);
            FUZZ_CHECK(cut <= length);
        }
    }
    return 0;
}

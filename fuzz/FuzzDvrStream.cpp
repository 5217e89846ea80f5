// The live stream as a DVR could send it: video frame starts and pieces (41), audio block
// starts and pieces (40) and anything else, read into the frame ring and the audio buffers,
// with the display side taking frames out and pacing them by their capture times.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrPacing.h"
#include "protocol/dvr/DvrStreamReader.h"
#include "tests/dvr/MemoryPipe.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<DvrPacketMachine> link(new DvrPacketMachine());
    static std::unique_ptr<DvrFrameRing> ring(new DvrFrameRing());
    static std::unique_ptr<DvrStreamReader> reader(new DvrStreamReader());
    if (!ring->Allocate() || !reader->Allocate()) return 0;
    ring->Reset();
    test::MemoryPipe pipe(std::vector<uint8_t>(data, data + size));
    link->SetPipe(&pipe);

    std::atomic<int> record{0}, audio{0};
    // Not running: a full ring ends the read instead of waiting for a consumer.
    std::atomic<int> running{0};
    uint32_t total = 0;
    DvrStreamState state{record, audio, total};
    DvrPacer pacer;
    uint32_t tick = 0;
    int r = 0;
    for (int guard = 0; guard < 100000 && r == 0; ++guard) {
        r = reader->ReadStreamPacket(*link, *ring, state, running);
        FUZZ_CHECK(r == 0 || r == kDvrErrStreamRead || r == kDvrErrStreamPiece);
        FUZZ_CHECK(ring->Queued() <= kDvrRingSlots);
        FUZZ_CHECK(reader->AudioSamples() >= 0 && reader->AudioSamples() <= kDvrAudioSamples);
        // Every other pass the display takes the head frame when it is due.
        tick += 33;
        if ((guard & 1) && !ring->Empty()) {
            const DvrFrameSlot& slot = ring->ReadSlot();
            FUZZ_CHECK(slot.nLength > 0 && slot.nLength <= kDvrSlotSize);
            if (pacer.Decide(tick, slot.captureTime, 176) != DvrPace::Wait) ring->Consume();
        }
    }
    link->SetPipe(nullptr);
    return 0;
}

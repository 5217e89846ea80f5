// The playback connection as a recording server could answer it. Byte 0 picks what the client
// does: 0 only receives messages one by one; 1 runs the handshake and then lists, resolves,
// opens and reads frames as the worker does. The rest is what the server sent. After every
// message the kept records are read in full, so a count kept beyond its data shows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FedSocket.h"
#include "fuzz/FuzzCheck.h"
#include "playback/RemotePlayback.h"

using namespace orvela;

namespace {

uint32_t g_nSink = 0;

void CheckKept(RemotePlayback& c)
{
    FUZZ_CHECK(kRpbCameraInfoFixed + 4 * c.DayCount() + c.CameraText().size() <=
               kRpbCameraInfoRecordSize);
    for (size_t i = 0; i < c.DayCount(); ++i) g_nSink += c.Day(i);
    for (uint8_t b : c.CameraText()) g_nSink += b;
    FUZZ_CHECK(c.ListingCount() <= kRpbDayListingCapacity);
    for (size_t i = 0; i < c.ListingCount(); ++i) g_nSink += c.ListingValue(i);
    FUZZ_CHECK(std::strlen(c.FileName()) < kRpbFileNameSize);
    for (int n = 1; n <= kRpbCameraCount; ++n)
        FUZZ_CHECK(std::strlen(c.CameraName(n)) < kRpbCameraNameRoom);
    if (c.LastWasFrame()) {
        FUZZ_CHECK(c.FrameLength() <= kRpbMaxMessage - kRpbFrameHeaderSize);
        const uint8_t* f = c.FrameBytes();
        for (uint32_t i = 0; i < c.FrameLength(); ++i) g_nSink += f[i];
    }
}

void Receive(RemotePlayback& c)
{
    for (int i = 0; i < 64; ++i) {
        const int r = c.ReceiveMessage();
        FUZZ_CHECK(r == 0 || r == 1 || r == -1);
        FUZZ_CHECK((r == 0) == c.IsBroken());
        if (r == 0) return;
        CheckKept(c);
    }
}

void Converse(RemotePlayback& c)
{
    if (!c.Handshake(2000)) {
        FUZZ_CHECK(c.IsBroken() && c.ResultCode() >= kRpbHelloFailed &&
                   c.ResultCode() <= kRpbCameraFailed);
        return;
    }
    FUZZ_CHECK(c.ResultCode() == kRpbLoggedIn && c.IsReady());
    CheckKept(c);
    const PlaybackTimeKey key{2007, 1, 0, 17, 9, 30, 15, 1};
    if (!c.QueryCamera(1) || (c.DayCount() > 0 && !c.ListDay(c.Day(0))) || !c.ResolveFileName(key))
        return;
    CheckKept(c);
    if (!c.OpenFile(c.FileName())) return;
    for (int batch = 0; batch < 4 && !c.IsBroken(); ++batch) {
        if (!c.RequestFrames(key) || c.BatchSize() == 0) break;
        // A stray open-file reply may replace the kept one mid-file; batches stay in bounds.
        FUZZ_CHECK(c.BatchSize() > 0 && c.BatchSize() <= kRpbMaxBatch);
        for (int got = 0; got < c.BatchSize();) {
            const int r = c.ReceiveMessage();
            if (r == 0) return;
            CheckKept(c);
            if (r == 1 && c.LastWasFrame()) ++got;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    FedSocket feed(data + 1, size - 1);
    if (!feed.Ok()) return 0;
    RemotePlayback c;
    if (!c.Create("fuzz", "1", "admin", "secret", 1)) return 0;
    c.AttachSocket(std::move(feed.Near()));
    if (mode & 1)
        Converse(c);
    else
        Receive(c);
    c.Release();
    return 0;
}

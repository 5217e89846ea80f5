/*
 * Runs the DVR stream reader on prepared bytes in memory and checks the frames it puts into the
 * ring, the audio it decodes and the errors it returns. Helpers append start packets and pieces to
 * a DvrPacketBytes, and Fixture joins pipe, packet machine, ring and reader. Each Read takes one
 * start packet with its pieces, or one packet of another kind, so the calls must follow the order
 * in which a test appended its packets. The last two tests add a thread, because a full ring makes
 * the reader wait.
 */
#include "protocol/dvr/DvrStreamReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "MemoryPipe.h"
#include "protocol/dvr/DvrErrors.h"

namespace orvela {
namespace {

using test::DvrPacketBytes;
using test::Words;

// Builds a start packet of 24 bytes: the length in 4, eight 16-bit time fields low byte first,
// then the record state in 4. The third time field is the weekday, the fourth the day.
std::vector<uint8_t> FrameStart(uint32_t length, uint32_t recordState = 0, uint16_t ms = 0)
{
    std::vector<uint8_t> d = Words({length});
    for (uint16_t f : std::initializer_list<uint16_t>{2026, 12, 5, 18, 8, 0, 0, ms}) {
        d.push_back(uint8_t(f));
        d.push_back(uint8_t(f >> 8));
    }
    const auto r = Words({recordState});
    d.insert(d.end(), r.begin(), r.end());
    return d;
}

// A frame of `length` bytes (byte i is i mod 251) in pieces of `piece` bytes.
void AddFrame(DvrPacketBytes& b, uint32_t length, size_t piece,
              uint32_t pieceResult = kDvrResultVideo, uint32_t recordState = 0)
{
    b.Packet(kDvrResultVideo, FrameStart(length, recordState));
    for (size_t at = 0; at < length; at += piece) {
        std::vector<uint8_t> p;
        for (size_t i = at; i < at + piece && i < length; ++i) p.push_back(uint8_t(i % 251));
        b.Packet(pieceResult, p);
    }
}

void AddAudio(DvrPacketBytes& b, uint32_t length, size_t piece)
{
    b.Packet(kDvrResultAudio, Words({length}));
    for (size_t at = 0; at < length; at += piece) {
        std::vector<uint8_t> p(piece < length - at ? piece : length - at, 0x77);
        // A block begins with its 16-bit initial sample, so the first piece must hold at least 2
        // bytes. Each 0x77 byte after it is two codes of 7.
        if (at == 0) p[0] = p[1] = 0;  // initial sample 0
        b.Packet(kDvrResultAudio, p);
    }
}

// Member order matters: link works on pipe, and state refers to the three values declared before
// it.
struct Fixture {
    explicit Fixture(const DvrPacketBytes& b)
        : pipe(b.Get()), link(std::make_unique<DvrPacketMachine>(&pipe))
    {
        EXPECT_TRUE(ring.Allocate());
        EXPECT_TRUE(reader.Allocate());
    }
    int Read() { return reader.ReadStreamPacket(*link, ring, state, running); }

    test::MemoryPipe pipe;
    std::unique_ptr<DvrPacketMachine> link;
    DvrFrameRing ring;
    DvrStreamReader reader;
    std::atomic<int> recordState{0};
    std::atomic<int> audioState{0};
    uint32_t total = 0;
    DvrStreamState state{recordState, audioState, total};
    std::atomic<int> running{1};
};

TEST(DvrStream, FramesIntoSlots)
{
    DvrPacketBytes b;
    AddFrame(b, 10000, 4096, kDvrResultVideo, 3);  // three pieces
    b.Packet(kDvrResultVideo, FrameStart(0));      // L = 0: nothing queued
    b.Packet(kDvrResultOk, {});                    // other results are ignored
    AddFrame(b, kDvrSlotSize, 8000);               // exactly a slot
    Fixture f(b);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 1u);
    EXPECT_EQ(f.recordState.load(), 3);
    const DvrFrameSlot& s = f.ring.ReadSlot();
    EXPECT_EQ(s.nLength, 10000);
    EXPECT_EQ(s.bytes[9999], uint8_t(9999 % 251));
    EXPECT_EQ(s.captureTime.wDay, 18);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 1u) << "a frame of length 0 adds no slot";
    // A start packet sets the record state even when its length is 0, so the 3 of the first frame
    // is gone.
    EXPECT_EQ(f.recordState.load(), 0);
    // This call takes the kDvrResultOk packet and queues nothing; the slot-sized frame needs a
    // call of its own.
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 1u);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 2u);
    EXPECT_EQ(f.total, 10000u + kDvrSlotSize);
}

TEST(DvrStream, OversizeFrameAndAudioAreReadAndDropped)
{
    DvrPacketBytes b;
    AddFrame(b, kDvrSlotSize + 1, 4096);
    AddAudio(b, kDvrAudioBufferSize + 1, 4000);
    AddFrame(b, 300, 4096);  // the stream is still in step
    Fixture f(b);
    // An oversize frame is no error for the caller. Its pieces are still read, so that the next
    // call begins at a start packet.
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 0u);
    EXPECT_EQ(f.reader.DroppedFrames(), 1u);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.reader.DroppedAudio(), 1u);
    EXPECT_EQ(f.audioState.load(), 0) << "a dropped block does not open the audio gate";
    ASSERT_EQ(f.Read(), 0);
    ASSERT_EQ(f.ring.Queued(), 1u);
    EXPECT_EQ(f.ring.ReadSlot().nLength, 300);
    EXPECT_EQ(f.ring.ReadSlot().bytes[299], uint8_t(299 % 251));
}

TEST(DvrStream, AudioBlocks)
{
    DvrPacketBytes b;
    AddAudio(b, 2, 10);       // only the initial sample: not decoded
    AddAudio(b, 12, 5);       // 10 code bytes: 20 samples
    AddAudio(b, 8002, 4000);  // more than 2000 samples' worth: 2000 decoded
    Fixture f(b);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.audioState.load(), 0);
    EXPECT_EQ(f.reader.AudioSamples(), 0);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.audioState.load(), 2);
    EXPECT_EQ(f.reader.AudioSamples(), 20);
    EXPECT_EQ(f.reader.AudioOut()[0], 13);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.reader.AudioSamples(), kDvrAudioSamples);
    // The block with only an initial sample is not counted, while the last one counts in full
    // although only 1000 of its code bytes were decoded.
    EXPECT_EQ(f.total, 12u + 8002u);
}

TEST(DvrStream, BrokenStreams)
{
    struct Case {
        const char* what;
        DvrPacketBytes bytes;
        int result;
    };
    Case cases[4] = {{"nothing arrives", {}, kDvrErrStreamRead},
                     {"a piece with result 40", {}, kDvrErrStreamPiece},
                     {"the frame's pieces end early", {}, kDvrErrStreamPiece},
                     {"an audio piece with result 41", {}, kDvrErrStreamPiece}};
    AddFrame(cases[1].bytes, 5000, 4096, kDvrResultAudio);
    // Only 4096 of 5000 bytes arrive. Running dry inside a frame gives the piece error, running
    // dry before a start packet the read error.
    cases[2]
        .bytes.Packet(kDvrResultVideo, FrameStart(5000))
        .Packet(kDvrResultVideo, std::vector<uint8_t>(4096, 1));
    cases[3]
        .bytes.Packet(kDvrResultAudio, Words({100}))
        .Packet(kDvrResultVideo, std::vector<uint8_t>(100, 1));
    for (auto& c : cases) {
        Fixture f(c.bytes);
        EXPECT_EQ(f.Read(), c.result) << c.what;
        EXPECT_EQ(f.ring.Queued(), 0u) << c.what;
    }
}

TEST(DvrStream, PieceLongerThanItsFrameIsCut)
{
    DvrPacketBytes b;
    // Of the 5000 bytes 100 are kept. The other 4900 must go with the packet, or the next Read
    // would take them for a start packet.
    b.Packet(kDvrResultVideo, FrameStart(100))
        .Packet(kDvrResultVideo, std::vector<uint8_t>(5000, 9));
    AddFrame(b, 50, 50);
    Fixture f(b);
    ASSERT_EQ(f.Read(), 0);
    ASSERT_EQ(f.ring.Queued(), 1u);
    EXPECT_EQ(f.ring.ReadSlot().nLength, 100);
    ASSERT_EQ(f.Read(), 0);
    EXPECT_EQ(f.ring.Queued(), 2u);
}

TEST(DvrStream, FullRingWaitsForTheConsumer)
{
    DvrPacketBytes b;
    for (int i = 0; i < 33; ++i) AddFrame(b, uint32_t(100 + i), 4096);
    Fixture f(b);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(f.Read(), 0);
    ASSERT_TRUE(f.ring.Full());

    std::atomic<bool> consumed{false};
    std::thread consumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before Consume, since Read may return as soon as the slot is free and consumed is
        // checked right after.
        consumed = true;
        f.ring.Consume();
    });
    // EXPECT and not ASSERT: leaving the test before join would destroy a joinable std::thread,
    // which ends the program.
    EXPECT_EQ(f.Read(), 0);
    EXPECT_TRUE(consumed.load()) << "the 33rd frame went in before a slot was free";
    consumer.join();
    EXPECT_EQ(f.ring.Queued(), 32u);
    // The 33rd frame took the slot the first one left.
    EXPECT_EQ(f.ring.WriteCount(), 33u);
}

TEST(DvrStream, StopEndsTheWaitForAFreeSlot)
{
    DvrPacketBytes b;
    for (int i = 0; i < 33; ++i) AddFrame(b, 10, 10);
    Fixture f(b);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(f.Read(), 0);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.running = 0;
    });
    // The 33rd frame finds no slot, so Read waits until running turns 0. That frame is given up
    // and the 32 queued ones stay.
    EXPECT_EQ(f.Read(), kDvrErrStreamRead);
    stopper.join();
    EXPECT_EQ(f.ring.Queued(), 32u);
}

}  // namespace
}  // namespace orvela

#pragma once

// The receiving half of the DVR live stream (the answer to command 36): video frames
// (result 41) go into the frame ring, audio blocks (result 40) are collected and decoded.
//
// Threads: the DVR worker alone calls ReadStreamPacket; the display timer only reads the
// ring (see DvrFrameRing) and the atomics of DvrStreamState. A full ring is waited out in
// 2 ms steps that end when `running` is cleared, so a stop never hangs on a stalled timer.
//
// A frame longer than its slot, or an audio block longer than its buffer, is read to its end
// and dropped, so the stream stays in step and nothing is written past the storage.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/kernel/Deadline.h"
#include "protocol/dvr/DvrFrameRing.h"
#include "protocol/dvr/DvrPacketMachine.h"
#include "protocol/dvr/ImaAdpcm.h"

namespace orvela {

inline constexpr size_t kDvrAudioBufferSize = 16000;
// Samples decoded from one block (when the block holds that many).
inline constexpr int kDvrAudioSamples = 2000;
// The blocks carry no rate of their own: they play at 8000 samples a second, mono.
inline constexpr int kDvrAudioRate = 8000;
inline constexpr uint32_t kDvrRingWaitMs = 2;

// Called on the worker with each decoded block (for playback).
using DvrAudioSink = void (*)(void* context, const int16_t* samples, int count);

// Where the reader reports: the session's own members.
struct DvrStreamState {
    std::atomic<int>& m_nFrameRecordState;  // recording state of the last frame (3: recording)
    std::atomic<int>& m_nAudioState;        // set to 2 once an audio block was decoded
    uint32_t& m_nByteTotal;                 // statistics only
};

class DvrStreamReader {
public:
    DvrStreamReader() = default;
    DvrStreamReader(const DvrStreamReader&) = delete;
    DvrStreamReader& operator=(const DvrStreamReader&) = delete;

    // The audio buffers (16000 bytes in, 16000 bytes out); false when memory is short.
    [[nodiscard]] bool Allocate();
    void SetAudioSink(DvrAudioSink sink, void* context)
    {
        m_pAudioSink = sink;
        m_pAudioContext = context;
    }
    // The bound the frame's pieces are read under (null: none), started afresh for ms once a
    // wait for a free slot ends: a display that was slow to take frames is no silent server.
    void SetPieceBound(plat::Deadline* bound, uint32_t ms)
    {
        m_pPieceBound = bound;
        m_nPieceBoundMs = ms;
    }

    // Reads one stream packet and whatever pieces it announces. 0 when it was handled (or
    // ignored: any result but 41 and 40), kDvrErrStreamRead when a reply could not be read
    // (or `running` was cleared during a wait for a free slot), kDvrErrStreamPiece when a
    // piece was missing or carried another result code.
    [[nodiscard]] int ReadStreamPacket(DvrPacketMachine& link, DvrFrameRing& ring,
                                       DvrStreamState& state, const std::atomic<int>& running);

    [[nodiscard]] const int16_t* AudioOut() const { return m_pAudioOut.get(); }
    [[nodiscard]] int AudioSamples() const { return m_nAudioSamples; }
    // Frames too long for their slot, audio blocks too long for the buffer.
    [[nodiscard]] uint32_t DroppedFrames() const { return m_nDroppedFrames; }
    [[nodiscard]] uint32_t DroppedAudio() const { return m_nDroppedAudio; }

private:
    // Collects `length` bytes of pieces of result `code` into dst (room bytes; beyond it
    // they are dropped). 0 or an error code.
    [[nodiscard]] int CollectPieces(DvrPacketMachine& link, uint32_t code, uint32_t length,
                                    uint8_t* dst, size_t room);

    std::unique_ptr<uint8_t[]> m_pAudioIn;
    std::unique_ptr<int16_t[]> m_pAudioOut;
    ImaAdpcmState m_AudioCodec;
    int m_nAudioSamples = 0;
    uint32_t m_nDroppedFrames = 0;
    uint32_t m_nDroppedAudio = 0;
    plat::Deadline* m_pPieceBound = nullptr;
    uint32_t m_nPieceBoundMs = 0;
    DvrAudioSink m_pAudioSink = nullptr;
    void* m_pAudioContext = nullptr;
};

}  // namespace orvela

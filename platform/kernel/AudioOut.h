#pragma once

// Sound output: one mono stream of 16-bit samples at a fixed rate, played by whatever device
// the running backend provides (the SDL backend a real one, the headless backend one that
// plays nothing and keeps count). Without a device every output stays closed and silent.
//
// Threads: SetAudioDevice and AudioOut::Open may come from any thread (the device is taken
// under a lock). An AudioOut itself belongs to one thread at a time: its owner opens, queues
// and closes it without a lock of its own.

#include <cstdint>
#include <memory>

namespace plat {

// One open output of a device. Queue copies the samples behind those queued before; Queued is
// how many still wait to be played. Closing is the destructor.
class AudioStream {
public:
    AudioStream() = default;
    virtual ~AudioStream() = default;
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    [[nodiscard]] virtual bool Queue(const int16_t* samples, int count) = 0;
    [[nodiscard]] virtual uint32_t Queued() const = 0;
};

// Where a backend's outputs come from.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // An output at `rate` samples a second, or null when there is none (no output device,
    // the device refused): the caller stays silent.
    [[nodiscard]] virtual std::unique_ptr<AudioStream> Open(int rate) = 0;
};

// The backend's device for the outputs opened from now on; null plays nothing. The device
// must outlive every output opened from it.
void SetAudioDevice(AudioDevice* device);

// At most this much sound waits in a queue: a device that stalls never makes it grow.
inline constexpr int kAudioQueueMs = 500;

// An output as the program uses it: opened at a rate, fed blocks, closed. A block that would
// take the queue past kAudioQueueMs is skipped (a block always goes into an empty queue, so
// a block longer than the bound still plays). A failure to open is traced, never shown.
class AudioOut {
public:
    AudioOut() = default;
    ~AudioOut() { Close(); }
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // 1 when an output at `rate` is open (an open one is closed first); 0 when there is no
    // device or it refused.
    [[nodiscard]] bool Open(int rate);
    // The number of samples queued: count, or 0 when closed, skipped or refused.
    [[nodiscard]] int Queue(const int16_t* samples, int count);
    void Close();

    [[nodiscard]] bool IsOpen() const { return m_pStream != nullptr; }
    // Samples skipped because the queue was full, since the last Open.
    [[nodiscard]] uint64_t Skipped() const { return m_nSkipped; }

private:
    std::unique_ptr<AudioStream> m_pStream;
    uint32_t m_nBound = 0;  // samples
    uint64_t m_nSkipped = 0;
    bool m_bSkipping = false;  // traced once per run of skipped blocks
};

}  // namespace plat

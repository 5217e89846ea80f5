/*
 * Stands in for a sound device by adding what its streams are given to one shared record instead
 * of playing it. The streams and the functions tests call all work on the same AudioState under
 * its lock, so counts and held samples cover all outputs together. Normally a stream reports an
 * empty queue; while stalled its queue grows, which makes AudioOut start skipping blocks.
 */
#include "platform/headless/HeadlessAudio.h"

#include <mutex>
#include <new>

namespace plat::headless {

namespace {

struct AudioState {
    std::mutex lock;  // guards the fields below
    AudioRecord record;
    bool stalled = false;
    uint64_t held = 0;  // samples held while stalled (all outputs together)
};

AudioState& State()
{
    static AudioState s;
    return s;
}

class HeadlessStream final : public AudioStream {
public:
    ~HeadlessStream() override
    {
        AudioState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.record.m_nClosed;
        // The held count belongs to all streams, so closing one empties it for the others too.
        s.held = 0;
    }

    bool Queue(const int16_t* samples, int count) override
    {
        AudioState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.record.m_nQueued += uint64_t(count);
        std::vector<int16_t>& kept = s.record.m_Samples;
        // kept never exceeds the limit, so this cannot wrap. With 47900 kept and 300 queued, room
        // is 100: 100 are copied, 300 counted.
        const size_t room = kAudioKeptSamples - kept.size();
        kept.insert(kept.end(), samples, samples + (size_t(count) < room ? size_t(count) : room));
        if (s.stalled) s.held += uint64_t(count);
        return true;
    }

    uint32_t Queued() const override
    {
        AudioState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        return uint32_t(s.held);
    }
};

class HeadlessDevice final : public AudioDevice {
public:
    std::unique_ptr<AudioStream> Open(int rate) override
    {
        std::unique_ptr<AudioStream> stream(new (std::nothrow) HeadlessStream);
        if (!stream) return stream;
        AudioState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.record.m_nOpened;
        s.record.m_nRate = rate;
        return stream;
    }
};

}  // namespace

AudioDevice& HeadlessAudioDevice()
{
    static HeadlessDevice device;
    return device;
}

AudioRecord AudioRecorded()
{
    AudioState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.record;
}

void ResetAudioRecord()
{
    AudioState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only the record starts afresh; a stall and its held samples stay.
    s.record = AudioRecord{};
}

void StallAudio(bool stalled)
{
    AudioState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.stalled = stalled;
    if (!stalled) s.held = 0;
}

}  // namespace plat::headless

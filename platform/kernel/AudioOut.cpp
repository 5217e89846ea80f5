/*
 * Feeds blocks of samples to a stream of the installed device and drops blocks rather than let the
 * delay grow. Open takes the device and works out the bound in samples, Queue checks each block
 * against it, and Close destroys the stream.
 */
#include "platform/kernel/AudioOut.h"

#include <mutex>

#include "platform/kernel/Trace.h"

namespace plat {

namespace {

std::mutex g_DeviceLock;
AudioDevice* g_pDevice = nullptr;  // g_DeviceLock

}  // namespace

void SetAudioDevice(AudioDevice* device)
{
    std::lock_guard<std::mutex> guard(g_DeviceLock);
    g_pDevice = device;
}

bool AudioOut::Open(int rate)
{
    // Comes before the rate check, so a failed Open leaves the output closed.
    Close();
    if (rate <= 0) return false;
    {
        // Held while the device opens, so a backend going away waits for it.
        std::lock_guard<std::mutex> guard(g_DeviceLock);
        if (g_pDevice) m_pStream = g_pDevice->Open(rate);
    }
    if (!m_pStream) {
        Trace("No audio output at %d Hz\n", rate);
        return false;
    }
    // Multiplied in 64 bits; 8000 Hz gives 4000 samples.
    m_nBound = uint32_t((int64_t(rate) * kAudioQueueMs) / 1000);
    m_nSkipped = 0;
    m_bSkipping = false;
    return true;
}

int AudioOut::Queue(const int16_t* samples, int count)
{
    if (!m_pStream || !samples || count <= 0) return 0;
    const uint64_t queued = m_pStream->Queued();
    // With a bound of 4000 and 3900 waiting, a block of 160 is skipped; with 3840 waiting it goes
    // in.
    if (queued > 0 && queued + uint64_t(count) > m_nBound) {
        if (!m_bSkipping)
            Trace("Audio queue full (%llu samples): skipping\n", (unsigned long long)queued);
        m_bSkipping = true;
        m_nSkipped += uint64_t(count);
        return 0;
    }
    m_bSkipping = false;
    if (!m_pStream->Queue(samples, count)) {
        Trace("Audio output refused %d samples\n", count);
        return 0;
    }
    return count;
}

void AudioOut::Close() { m_pStream.reset(); }

}  // namespace plat

// The SDL2 sound device:
// - an output is one SDL audio device opened at the stream's rate, mono, signed 16-bit in
//   host order, with no format changes allowed (SDL converts for the hardware itself);
// - samples go in with SDL_QueueAudio, and the queue's length comes from SDL_GetQueuedAudioSize;
// - nothing is opened when SDL knows of no output device; a refusal is traced and silent;
// - each output holds the audio subsystem for its lifetime, so it works with or without the
//   desktop window (SDL counts the subsystem's users).
#include "platform/sdl/SdlAudio.h"

#include <SDL.h>

#include <new>

#include "platform/kernel/Trace.h"

namespace plat::detail {

namespace {

// About 64 ms of sound at 8 kHz per device buffer: short enough that the queue is the buffer.
constexpr Uint16 kDeviceSamples = 512;

class SdlStream final : public AudioStream {
public:
    explicit SdlStream(SDL_AudioDeviceID id) : m_nId(id) {}
    ~SdlStream() override
    {
        SDL_CloseAudioDevice(m_nId);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Queue(const int16_t* samples, int count) override
    {
        return SDL_QueueAudio(m_nId, samples, Uint32(count) * sizeof(int16_t)) == 0;
    }

    uint32_t Queued() const override { return SDL_GetQueuedAudioSize(m_nId) / sizeof(int16_t); }

private:
    SDL_AudioDeviceID m_nId;
};

class SdlDevice final : public AudioDevice {
public:
    std::unique_ptr<AudioStream> Open(int rate) override
    {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Trace("SDL audio unavailable: %s\n", SDL_GetError());
            return nullptr;
        }
        // -1: SDL cannot list the devices, and the default one may still open.
        if (SDL_GetNumAudioDevices(0) == 0) {
            Trace("No audio output device\n");
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kDeviceSamples;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id == 0) {
            Trace("Audio output at %d Hz not opened: %s\n", rate, SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        std::unique_ptr<AudioStream> stream(new (std::nothrow) SdlStream(id));
        if (!stream) {
            SDL_CloseAudioDevice(id);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        SDL_PauseAudioDevice(id, 0);
        return stream;
    }
};

}  // namespace

AudioDevice& SdlAudioDevice()
{
    static SdlDevice device;
    return device;
}

}  // namespace plat::detail

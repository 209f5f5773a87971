#include "platform/host/audio/SdlAudioDevice.h"

#include "runtime/media/SoundMix.h"

#include <SDL.h>

#include <chrono>

namespace tapestry {

SdlAudioDevice::SdlAudioDevice(SoundMix& mix)
    : m_mix(mix)
{
}

SdlAudioDevice::~SdlAudioDevice() { closeDevice(); }

void SdlAudioDevice::getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes)
{
    format = 0x0F;
    bufferCount = kBuffers;
    bufferBytes = kFrames * 4;
}

bool SdlAudioDevice::openDevice(uint8_t)
{
    if (m_device)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want {};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kFrames;
    // No callback: SDL plays what is queued, silence when nothing is.
    SDL_AudioSpec have {};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_next = 0;
    m_stopping.store(false);
    m_feeder = std::thread([this] { feed(); });
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlAudioDevice::closeDevice()
{
    if (!m_device)
        return;
    // The feeder may wait for the mixer's lock: the mixer closes its device outside it.
    m_stopping.store(true);
    if (m_feeder.joinable())
        m_feeder.join();
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::writeBuffer(SoundBufferHeader& header)
{
    // SDL copies the samples into its queue.
    if (m_device && header.length > 0)
        SDL_QueueAudio(m_device, header.data, uint32_t(header.length));
    header.busy = false;
}

void SdlAudioDevice::feed()
{
    constexpr uint32_t kBufferBytes = kFrames * 4;
    while (!m_stopping.load()) {
        if (SDL_GetQueuedAudioSize(m_device) < kBufferBytes)
            fillNext();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SdlAudioDevice::fillNext()
{
    // Nothing may leave the feeder thread: a failure leaves SDL's queue to run dry (silence).
    try {
        m_mix.fillBuffer(m_next, false);
    } catch (...) {
    }
    m_next = (m_next + 1) % kBuffers;
    m_played.fetch_add(1);
}

} // namespace tapestry

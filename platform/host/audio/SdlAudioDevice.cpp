#include "platform/host/audio/SdlAudioDevice.h"

#include "runtime/media/SoundMix.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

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
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_next = 0;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlAudioDevice::closeDevice()
{
    if (!m_device)
        return;
    // Closing waits for a running callback to finish.
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::writeBuffer(SoundBufferHeader& header)
{
    m_written = header.data;
    m_writtenLength = header.length;
    header.busy = false;
}

void SdlAudioDevice::callback(void* self, uint8_t* stream, int length)
{
    static_cast<SdlAudioDevice*>(self)->fill(stream, length);
}

void SdlAudioDevice::fill(uint8_t* stream, int length)
{
    // Nothing may leave SDL's audio thread: a failure plays silence.
    try {
        m_written = nullptr;
        m_mix.fillBuffer(m_next, false);
        m_next = (m_next + 1) % kBuffers;
        const int32_t copied = m_written ? std::min(m_writtenLength, length) : 0;
        if (copied > 0)
            std::memcpy(stream, m_written, size_t(copied));
        std::memset(stream + copied, 0, size_t(length - copied));
        ++m_played;
    } catch (...) {
        std::memset(stream, 0, size_t(length));
    }
}

} // namespace tapestry

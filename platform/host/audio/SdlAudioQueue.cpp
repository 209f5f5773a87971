#include "platform/host/audio/SdlAudioQueue.h"

#include "runtime/media/SoundMix.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace tapestry {

// ---- the queue ----

SdlAudioQueue::~SdlAudioQueue() { dispose(true); }

bool SdlAudioQueue::create(const Format& format, FillCallback callback, void* user)
{
    dispose(true);
    if (format.bitsPerChannel != 16 && format.bitsPerChannel != 8)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want {};
    want.freq = format.sampleRate;
    want.format = format.bitsPerChannel == 16 ? AUDIO_S16LSB : AUDIO_U8;
    want.channels = uint8_t(format.channels);
    want.samples = 1024;
    want.callback = &SdlAudioQueue::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_fill = callback;
    m_user = user;
    return true;
}

bool SdlAudioQueue::setVolume(float volume)
{
    m_volume = volume;
    return m_device != 0;
}

AudioQueuePlatform::Buffer* SdlAudioQueue::allocateBuffer(uint32_t bytes)
{
    auto buffer = std::make_unique<Buffer>();
    buffer->data = new (std::nothrow) uint8_t[bytes];
    if (!buffer->data)
        return nullptr;
    buffer->capacity = bytes;
    std::lock_guard<std::mutex> hold(m_lock);
    m_owned.push_back(std::move(buffer));
    return m_owned.back().get();
}

void SdlAudioQueue::freeBuffer(Buffer* buffer)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    std::erase(m_queue, buffer);
    auto it = std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& owned) { return owned.get() == buffer; });
    if (it != m_owned.end()) {
        delete[](*it)->data;
        m_owned.erase(it);
    }
}

bool SdlAudioQueue::enqueue(Buffer* buffer)
{
    if (!m_device || !buffer)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back(buffer);
    return true;
}

bool SdlAudioQueue::start()
{
    if (!m_device)
        return false;
    SDL_PauseAudioDevice(m_device, 0);
    m_running = true;
    return true;
}

void SdlAudioQueue::stop(bool)
{
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
    m_running = false;
}

void SdlAudioQueue::flush()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.clear();
    m_offset = 0;
}

void SdlAudioQueue::dispose(bool)
{
    if (m_device) {
        // Closing waits for a running callback to finish.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    m_running = false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.clear();
    m_offset = 0;
    for (auto& owned : m_owned)
        delete[] owned->data;
    m_owned.clear();
}

void SdlAudioQueue::callback(void* self, uint8_t* stream, int length)
{
    static_cast<SdlAudioQueue*>(self)->play(stream, length);
}

void SdlAudioQueue::play(uint8_t* stream, int length)
{
    // Nothing may leave SDL's audio thread: a failure plays silence.
    try {
        std::vector<Buffer*> played;
        int filled = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            while (filled < length && !m_queue.empty()) {
                Buffer* front = m_queue.front();
                const uint32_t left = front->byteSize > m_offset ? front->byteSize - m_offset : 0;
                const uint32_t run = std::min<uint32_t>(left, uint32_t(length - filled));
                std::memcpy(stream + filled, front->data + m_offset, run);
                filled += int(run);
                m_offset += run;
                if (m_offset >= front->byteSize) {
                    m_queue.pop_front();
                    m_offset = 0;
                    played.push_back(front);
                }
            }
        }
        if (filled < length)
            std::memset(stream + filled, 0, size_t(length - filled));
        for (Buffer* buffer : played) {
            ++m_played;
            if (m_fill)
                m_fill(m_user, buffer);
        }
    } catch (...) {
        std::memset(stream, 0, size_t(length));
    }
}

// ---- the mixer's device over the queue output ----

AudioQueueSoundDevice::AudioQueueSoundDevice(SoundMix& mix, std::unique_ptr<AudioQueuePlatform> platform)
    : m_mix(mix)
    , m_platform(std::move(platform))
    , m_output(*this, *m_platform)
    , m_storage(size_t(kChunks) * kFrames * 4)
{
    for (int32_t i = 0; i < kChunks; ++i) {
        m_chunks[i].owner = this;
        m_chunks[i].capacity = kFrames * 4;
        m_chunks[i].data = m_storage.data() + size_t(i) * kFrames * 4;
    }
}

AudioQueueSoundDevice::~AudioQueueSoundDevice() { closeDevice(); }

void AudioQueueSoundDevice::getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes)
{
    format = 0x0F;
    bufferCount = 2;
    bufferBytes = kFrames * 4;
}

bool AudioQueueSoundDevice::openDevice(uint8_t)
{
    // The mixer opens its device under its lock: the buffers the output primes are silence, not
    // mixed.
    m_opening = true;
    m_output.start();
    m_opening = false;
    return m_output.isOpen();
}

void AudioQueueSoundDevice::closeDevice() { m_output.stop(); }

void AudioQueueSoundDevice::writeBuffer(SoundBufferHeader& header)
{
    if (SoundChunk* chunk = m_rendering) {
        const uint32_t bytes = std::min<uint32_t>(uint32_t(header.length), chunk->capacity);
        std::memcpy(chunk->data, header.data, bytes);
        chunk->length = bytes;
    }
    header.busy = false;
}

SoundChunk* AudioQueueSoundDevice::takeChunk(uint32_t)
{
    std::lock_guard<std::mutex> hold(m_chunkLock);
    for (SoundChunk& chunk : m_chunks) {
        if (!chunk.inUse) {
            chunk.inUse = true;
            chunk.length = 0;
            return &chunk;
        }
    }
    return nullptr;
}

int32_t AudioQueueSoundDevice::render(SoundChunk* chunk)
{
    chunk->length = 0;
    if (m_opening)
        return 0;
    m_rendering = chunk;
    m_mix.fillBuffer(m_next, false);
    m_rendering = nullptr;
    m_next = (m_next + 1) % 2;
    return chunk->length > 0 ? 1 : 0;
}

void AudioQueueSoundDevice::giveBack(SoundChunk* chunk)
{
    std::lock_guard<std::mutex> hold(m_chunkLock);
    chunk->inUse = false;
    chunk->length = 0;
}

} // namespace tapestry

/*
 * Plays queued sample buffers through SDL and lets the mixer use such a queue as its output
 * device. Samples go from the mixer through writeBuffer into m_queue, and play copies them out on
 * SDL's thread. Finished buffers pass through m_returned to a second thread, whose callback
 * reaches refill and asks the mixer for a new mix. Each class has its own m_lock, and requests for
 * a new mix are made with neither held. Disposal ends the SDL callback and the second thread
 * before it releases any buffer memory.
 */
#include "platform/host/audio/SdlAudioQueue.h"

#include "runtime/media/SoundMix.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace tapestry {

// ---- the queue ----

SdlAudioQueue::~SdlAudioQueue() { dispose(true); }

// Without a fill callback create starts no second thread, so the probe's destructor has only the
// SDL device to close.
bool SdlAudioQueue::deviceOpens()
{
    // The queue's own opening, never started, closed with the queue.
    SdlAudioQueue probe;
    return probe.create({ 44100, 2, 16, 4 }, nullptr, nullptr);
}

// Any earlier device and its buffers are disposed of first, so pointers from a previous
// allocateBuffer are dead after this call. Each successful SDL_InitSubSystem is matched by one
// SDL_QuitSubSystem, here on failure or later in dispose.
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
    // No format changes are allowed, so SDL converts for the hardware itself and the callback
    // keeps the wanted format. The device opens paused, which leaves time to set m_fill and m_user
    // before play can run.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!m_device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m_fill = callback;
    m_user = user;
    m_format = format;
    if (m_fill) {
        m_stopping = false;
        m_giver = std::thread([this] { giveBack(); });
    }
    return true;
}

// The lock is dropped around the fill callback because a refill normally enqueues again, and
// enqueue takes the same non-recursive mutex. Stopping wins over waiting buffers: those still in
// m_returned are not handed out.
void SdlAudioQueue::giveBack()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_returnedChanged.wait(hold, [this] { return m_stopping || !m_returned.empty(); });
        if (m_stopping)
            return;
        Buffer* buffer = m_returned.front();
        m_returned.pop_front();
        hold.unlock();
        // Nothing may leave the queue's thread: a failed refill leaves the buffer out of the queue.
        try {
            m_fill(m_user, buffer);
        } catch (...) {
        }
        hold.lock();
    }
}

void SdlAudioQueue::stopGivingBack()
{
    {
        // The flag changes under the lock so that the giver cannot miss it between testing its
        // condition and going to sleep. The lock is released before the join, since the giver
        // needs it to wake up. The giver itself must not get here, as a thread cannot join itself.
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_returnedChanged.notify_all();
    if (m_giver.joinable())
        m_giver.join();
}

// The value is kept even with no device; the result tells whether one is open.
bool SdlAudioQueue::setVolume(float volume)
{
    m_volume = volume;
    return m_device != 0;
}

// The queue owns both the buffer and its data, and the caller gets a plain pointer. That pointer
// stays valid while m_owned grows, because only the unique_ptrs move. If the data cannot be
// allocated, nothing is recorded and null is returned.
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
    // The pointer leaves both waiting lists before its memory goes, so neither play nor the giver
    // can pick it up there afterwards. A buffer this queue does not own is not deleted.
    std::erase(m_queue, buffer);
    std::erase(m_returned, buffer);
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

// Adds up the bytes queued ahead, less the part of the front buffer already played, and turns them
// into time. At 44,100 Hz and 4 bytes a frame, two buffers of 4,096 bytes with 1,024 played leave
// 7,168 bytes; at 176,400 bytes a second that is about 40.6 ms from now.
bool SdlAudioQueue::enqueueWithStartTime(Buffer* buffer, int64_t& startHostNs)
{
    startHostNs = 0;
    if (!m_device || !buffer)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    // It starts once what is queued before it has played.
    uint64_t ahead = 0;
    for (const Buffer* queued : m_queue)
        ahead += queued->byteSize;
    ahead -= std::min<uint64_t>(ahead, m_offset);
    const uint64_t bytesPerSecond
        = uint64_t(std::max(m_format.sampleRate, 1)) * uint64_t(std::max(m_format.bytesPerFrame, 1));
    startHostNs = hostTimeNs() + int64_t(ahead * 1000000000ull / bytesPerSecond);
    m_queue.push_back(buffer);
    return true;
}

bool SdlAudioQueue::getVolume(float& volume)
{
    volume = m_volume;
    return m_device != 0;
}

bool SdlAudioQueue::start()
{
    if (!m_device)
        return false;
    SDL_PauseAudioDevice(m_device, 0);
    m_running = true;
    return true;
}

// Pausing keeps the queue and m_offset, so a later start goes on at the same byte. The argument
// makes no difference.
void SdlAudioQueue::stop(bool)
{
    if (m_device)
        SDL_PauseAudioDevice(m_device, 1);
    m_running = false;
}

// Dropped buffers do not go to the fill callback, not even those already played and waiting in
// m_returned; they stay owned and allocated.
void SdlAudioQueue::flush()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.clear();
    m_returned.clear();
    m_offset = 0;
}

// The order matters: first the SDL callback ends, then the giver, and only then is the memory
// freed that both of them use. Each step copes with having nothing to do, so repeated calls are
// harmless.
void SdlAudioQueue::dispose(bool)
{
    if (m_device) {
        // Closing waits for a running callback to finish.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // The fill callback may wait for the mixer's lock: the mixer disposes of its queue outside it.
    stopGivingBack();
    m_running = false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.clear();
    m_returned.clear();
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
        int filled = 0;
        bool played = false;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // For a request of 4,096 bytes with buffers of 128 and 4,096 bytes queued, the first
            // pass copies 128 and pops, and the second copies 3,968. m_offset then stands at 3,968
            // and the last 128 bytes wait for the next callback. An empty buffer copies nothing
            // and is popped at once.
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
                    ++m_played;
                    if (m_fill) {
                        m_returned.push_back(front);
                        played = true;
                    }
                }
            }
        }
        if (filled < length)
            std::memset(stream + filled, 0, size_t(length - filled));
        // One wake-up is enough for several returned buffers, because the giver empties the list
        // before it waits again. It comes after the lock is released, so the giver does not wake
        // only to block.
        if (played)
            m_returnedChanged.notify_one();
    } catch (...) {
        std::memset(stream, 0, size_t(length));
    }
}

// ---- the mixer's device over the queue ----

namespace {

// The first character lands in the highest byte: 'm', 'e', 'd', 'i' gives 0x6D656469. Going
// through uint8_t keeps a negative char from spreading sign bits over the others.
constexpr uint32_t fourCharacters(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

} // namespace

AudioQueueSoundDevice::AudioQueueSoundDevice(SoundMix& mix, std::unique_ptr<AudioQueuePlatform> platform)
    : m_mix(mix)
    , m_platform(std::move(platform))
{
}

AudioQueueSoundDevice::~AudioQueueSoundDevice() { closeDevice(); }

void AudioQueueSoundDevice::getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes)
{
    // The caller's high four bits survive and the low four are set, so 0x2A becomes 0x2F.
    format = uint8_t((format & 0xF0) | 0x0F);
    bufferCount = kMixerBuffers;
    bufferBytes = kBufferBytes;
}

// An unknown mode leaves the last recorded mode and category in place, though the route listener
// is added by then. That listener is added once per device object, not once per opening.
void AudioQueueSoundDevice::applyCategory(int32_t mode)
{
    if (!m_routeListener) {
        m_platform->addRouteChangeListener();
        m_routeListener = true;
    }
    uint32_t category = 0;
    if (mode == 0)
        category = fourCharacters('m', 'e', 'd', 'i');
    else if (mode == 2)
        category = fourCharacters('a', 'm', 'b', 'i');
    else if (mode == 1)
        category = fourCharacters('p', 'l', 'a', 'r');
    else
        return;
    if (mode == 1)
        m_speakerphone = m_mix.speakerphone();
    m_sessionMode = mode;
    m_sessionCategory = category;
}

bool AudioQueueSoundDevice::openDevice(uint8_t)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_queue)
        return true;
    m_platform->setSessionActive(true);
    if (!m_interruptionListener) {
        m_platform->addInterruptionListener(this);
        m_interruptionListener = true;
    }
    applyCategory(m_mix.playbackMode());
    const AudioQueuePlatform::Format format { 44100, 2, 16, 4 };
    if (!m_platform->create(format, &AudioQueueSoundDevice::fillCallback, this)) {
        m_error = -1;
        return false;
    }
    // Buffer 0 starts as free and so carries its first mix in full. The others start as never used
    // and play only 128 bytes of theirs, 32 frames or about 0.7 ms.
    for (int32_t i = 0; i < kQueueBuffers; ++i) {
        m_buffers[i] = m_platform->allocateBuffer(kBufferBytes);
        if (m_buffers[i])
            m_buffers[i]->userData = i == 0 ? kFree : kNeverUsed;
    }
    if (!m_platform->start()) {
        m_platform->dispose(true);
        // Disposing has freed the queue buffers, so the pointers to them must go too.
        for (auto*& buffer : m_buffers)
            buffer = nullptr;
        m_error = -2;
        return false;
    }
    m_queue = true;
    m_filled.clear();
    // A known volume is applied again to the newly created queue; a negative one means it still
    // has to be read from the platform.
    if (m_volume >= 0) {
        m_platform->setVolume(m_volume);
    } else {
        float volume = 0;
        m_volume = m_platform->getVolume(volume) ? volume : 0.0f;
    }
    // The mixer then primes its buffers with silence (buffersToPrime).
    return true;
}

void AudioQueueSoundDevice::close()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_interruptionListener) {
            m_platform->removeInterruptionListener(this);
            m_interruptionListener = false;
        }
    }
    // Not under the lock: stopping and disposing wait for a running callback, which may be
    // writing a buffer.
    if (m_queue.exchange(false)) {
        m_platform->stop(true);
        m_platform->dispose(true);
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto*& buffer : m_buffers)
        buffer = nullptr;
    m_filled.clear();
    m_error = 0;
}

void AudioQueueSoundDevice::closeDevice() { close(); }

// Takes the first free queue buffer in index order. With no open queue or no free buffer, the mix
// is not enqueued and the header stays as it was.
void AudioQueueSoundDevice::writeBuffer(SoundBufferHeader& header)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_queue)
        return;
    AudioQueuePlatform::Buffer* buffer = nullptr;
    for (AudioQueuePlatform::Buffer* candidate : m_buffers) {
        if (candidate && (candidate->userData == kFree || candidate->userData == kNeverUsed)) {
            buffer = candidate;
            break;
        }
    }
    if (!buffer)
        return;
    const uint32_t bytes = std::min<uint32_t>(uint32_t(std::max(header.length, 0)), buffer->capacity);
    // A queue buffer's first use plays only the start of the mix, so that sound begins sooner.
    const uint32_t copied = buffer->userData == kNeverUsed ? std::min(kFirstUseBytes, bytes) : bytes;
    std::memcpy(buffer->data, header.data, copied);
    buffer->byteSize = copied;
    // The mixer buffer's index travels with the queue buffer, so that refill knows which one to
    // mix again.
    buffer->userData = header.index;
    const int64_t now = m_platform->hostTimeNs();
    int64_t start = 0;
    if (!m_platform->enqueueWithStartTime(buffer, start)) {
        buffer->userData = kFree;
        return;
    }
    m_latencyMs = start > 0 ? std::max(0.0, double(start - now) / 1e6) : 0.0;
    header.dueMs = double(now) / 1e6 + m_latencyMs;
}

void AudioQueueSoundDevice::fillCallback(void* user, AudioQueuePlatform::Buffer* buffer)
{
    if (user && buffer)
        static_cast<AudioQueueSoundDevice*>(user)->refill(buffer);
}

// The buffer is marked free before the mixer is asked, because the new mix comes back through
// writeBuffer, which searches for a free one. The lock is dropped first: the mixer opens this
// device under its own lock, so waiting for the mixer while holding m_lock could deadlock.
void AudioQueueSoundDevice::refill(AudioQueuePlatform::Buffer* buffer)
{
    intptr_t index = kFree;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_queue)
            return;
        index = buffer->userData;
        buffer->userData = kFree;
    }
    if (index < 0)
        return;
    // Extra buffers made while the application resigned the active state stop circulating once it
    // is active again: the mixer drops them at its next write.
    if (index >= kMixerBuffers && !SoundMix::applicationInactive())
        m_mix.releaseBuffer(int32_t(index));
    else
        m_mix.fillBuffer(int32_t(index), false);
}

void AudioQueueSoundDevice::onInterruption(int32_t state)
{
    if (state != 0)
        return;
    bool failed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_queue || !m_platform->isRunning())
            return;
        m_platform->setSessionActive(true);
        failed = !m_platform->start();
    }
    // The failure is carried out of the locked block because close waits for the giver, which may
    // itself be waiting for m_lock in refill.
    if (failed)
        close();
}

void AudioQueueSoundDevice::pace()
{
    std::vector<int32_t> again;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!m_queue)
            return;
        const int64_t now = m_platform->hostTimeNs();
        int64_t due = 0;
        if (m_clockStart == 0) {
            m_clockStart = now;
            due = kFrames;
        } else {
            // Frames due are the elapsed time at 44,100 Hz less those already counted: 50 ms after
            // the start with 1,024 counted, 2,205 - 1,024 = 1,181. The first call has no elapsed
            // time and takes one buffer's worth instead.
            due = int64_t(double(now - m_clockStart) / 1e9 * 44100.0) - m_framesCounted;
        }
        // Due frames go to the filled buffers in order; each one used up is free again and mixed
        // anew (outside the lock).
        while (due > 0 && !m_filled.empty()) {
            AudioQueuePlatform::Buffer* buffer = m_filled.front();
            const int64_t frames = std::min<int64_t>(due, buffer->byteSize / 4);
            due -= frames;
            m_framesCounted += frames;
            m_filled.erase(m_filled.begin());
            if (buffer->userData >= 0)
                again.push_back(int32_t(buffer->userData));
            buffer->userData = kFree;
        }
    }
    for (int32_t index : again)
        m_mix.fillBuffer(index, false);
}

} // namespace tapestry

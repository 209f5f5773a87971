/*
 * Keeps eight platform buffers playing from a linked queue of chunks. start() reaches open(),
 * which creates the platform queue and primes the buffers through fillBuffer(); from then on the
 * platform hands each played buffer to fillCallback(), which refills and enqueues it again. One
 * recursive lock guards the buffers, the chunk queue and its count; open() holds it while calling
 * fillBuffer(), which takes it a second time. close() undoes open() and returns the waiting chunks
 * to the pool. SoundChunk and SoundChunkList supply reusable chunk memory.
 */
#include "runtime/media/AudioQueueOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace tapestry {

namespace {

// The route-change listener is registered once per process.
std::atomic<bool> routeListenerAdded { false };

} // namespace

int64_t AudioQueuePlatform::hostTimeNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AudioQueueOutput::AudioQueueOutput(SoundChunkPool& pool, AudioQueuePlatform& platform)
    : m_pool(pool)
    , m_platform(platform)
{
}

AudioQueueOutput::~AudioQueueOutput() { stop(); }

bool AudioQueueOutput::start()
{
    if (!m_interruptionListener) {
        m_platform.addInterruptionListener(this);
        m_interruptionListener = true;
    }
    if (!routeListenerAdded.exchange(true))
        m_platform.addRouteChangeListener();
    // The listeners are registered even while paused, but the queue is not opened then. resume()
    // only clears the flag, so start() has to be called again to open it. The result is true in
    // either case; isOpen() tells whether the queue was opened.
    if (!m_paused)
        open();
    return true;
}

void AudioQueueOutput::stop()
{
    if (m_interruptionListener) {
        m_platform.removeInterruptionListener(this);
        m_interruptionListener = false;
    }
    close();
}

bool AudioQueueOutput::open()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_open)
        return true;
    const int32_t word = m_pool.formatWord();
    AudioQueuePlatform::Format format;
    format.sampleRate = m_pool.sampleRate();
    format.channels = 1 + (word & 1);
    format.bitsPerChannel = (word & 2) ? 16 : 8;
    format.bytesPerFrame = format.bitsPerChannel * format.channels / 8;
    const double bytesPerSecond = double(format.channels) * format.sampleRate * format.bitsPerChannel / 8;
    const int32_t code = word & 0xFFF0;
    // The voice formats keep 40 ms per buffer, every other format 100 ms.
    const bool voice = code == 0x70 || code == 0x80 || code == 0xB0;
    // 16-bit stereo at 44100 Hz is 176400 bytes a second, so 17640 per buffer and 800 ms over the
    // eight; a 16-bit mono voice format at 16000 Hz gets 32000 / 100 * 4 = 1280.
    m_bufferBytes = uint32_t(voice ? bytesPerSecond / 100 * 4 : bytesPerSecond / 10);
    if (!m_platform.create(format, &AudioQueueOutput::fillCallback, this))
        return false;
    if (!m_platform.setVolume(1.0f)) {
        m_platform.dispose(true);
        return false;
    }
    m_queue = true;
    // A re-opened queue is primed and refilled as a new one: the buffers of a disposed queue are
    // no longer among ours, so their late callbacks still end without an enqueue.
    m_active = true;
    for (int i = 0; i < kBuffers; ++i) {
        m_buffers[i] = m_platform.allocateBuffer(m_bufferBytes);
        if (!m_buffers[i]) {
            for (int j = 0; j < i; ++j) {
                m_platform.freeBuffer(m_buffers[j]);
                m_buffers[j] = nullptr;
            }
            m_platform.dispose(true);
            m_queue = false;
            return false;
        }
        m_buffers[i]->userData = i;
        // The buffer has to be in m_buffers and m_active set before this call, or fillBuffer()
        // returns without enqueuing it. With no chunks waiting, the first buffer gets its half
        // buffer of silence, since rendering follows the copy.
        fillBuffer(m_buffers[i]);
    }
    if (!m_platform.start()) {
        for (AudioQueuePlatform::Buffer*& buffer : m_buffers) {
            m_platform.freeBuffer(buffer);
            buffer = nullptr;
        }
        m_platform.dispose(true);
        m_queue = false;
        return false;
    }
    m_open = true;
    return true;
}

void AudioQueueOutput::close()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_open)
        return;
    m_open = false;
    m_chunkCount = 0;
    m_platform.flush();
    m_platform.stop(false);
    for (AudioQueuePlatform::Buffer*& buffer : m_buffers) {
        m_platform.freeBuffer(buffer);
        buffer = nullptr;
    }
    m_active = false;
    m_platform.dispose(false);
    m_queue = false;
    // Unplayed chunks are unlinked before they are given back, so the pool gets none that still
    // points into this queue.
    while (SoundChunk* chunk = m_head) {
        m_head = chunk->nextInQueue;
        chunk->nextInQueue = nullptr;
        m_pool.giveBack(chunk);
    }
}

void AudioQueueOutput::submit(SoundChunk* chunk)
{
    if (!chunk)
        return;
    if (m_paused) {
        // Not played: the pool gets it back rather than losing it.
        m_pool.giveBack(chunk);
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    chunk->nextInQueue = nullptr;
    SoundChunk** tail = &m_head;
    while (*tail)
        tail = &(*tail)->nextInQueue;
    *tail = chunk;
    ++m_chunkCount;
}

void AudioQueueOutput::fillCallback(void* user, AudioQueuePlatform::Buffer* buffer)
{
    // Runs on the queue's thread; nothing may leave it by an exception.
    try {
        static_cast<AudioQueueOutput*>(user)->fillBuffer(buffer);
    } catch (...) {
    }
}

void AudioQueueOutput::fillBuffer(AudioQueuePlatform::Buffer* buffer)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        buffer->byteSize = 0;
        const bool ours = std::find(std::begin(m_buffers), std::end(m_buffers), buffer) != std::end(m_buffers);
        if (!m_active || !ours)
            return;
        const uint32_t capacity = std::min(buffer->capacity, m_bufferBytes);
        if (m_paused) {
            std::memset(buffer->data, 0, capacity);
            buffer->byteSize = capacity;
        } else {
            // A chunk is copied whole or not at all; one too long for the space left stays at the
            // head for the next buffer. With a capacity of 17640 and 10000 bytes filled, a chunk
            // of 8000 waits and the buffer plays 10000.
            while (m_head && m_head->length <= capacity - buffer->byteSize) {
                SoundChunk* chunk = m_head;
                std::memcpy(buffer->data + buffer->byteSize, chunk->data, chunk->length);
                buffer->byteSize += chunk->length;
                m_head = chunk->nextInQueue;
                chunk->nextInQueue = nullptr;
                --m_chunkCount;
                m_pool.giveBack(chunk);
            }
            if (buffer->byteSize == 0) {
                std::memset(buffer->data, 0, capacity / 2);
                buffer->byteSize = capacity / 2;
            }
            // Rendered chunks join the tail after the copy, so they are heard from a later buffer
            // on. With four waiting, two renders make six; a render that yields nothing ends the
            // round and its chunk goes back.
            if (m_chunkCount <= 4) {
                for (int i = 0; i < 2 && m_chunkCount <= 5; ++i) {
                    SoundChunk* chunk = m_pool.takeChunk(m_bufferBytes);
                    if (!chunk)
                        break;
                    if (m_pool.render(chunk) < 1) {
                        m_pool.giveBack(chunk);
                        break;
                    }
                    chunk->nextInQueue = nullptr;
                    SoundChunk** tail = &m_head;
                    while (*tail)
                        tail = &(*tail)->nextInQueue;
                    *tail = chunk;
                    ++m_chunkCount;
                }
            }
        }
    }
    if (!m_platform.enqueue(buffer))
        m_platform.stop(false);
}

void AudioQueueOutput::onInterruption(int32_t state)
{
    const bool running = m_platform.isRunning();
    if (state != 0 || !running)
        return;
    m_platform.setSessionActive(true);
    // stop() also removes the interruption listener, so after a failure here start() has to be
    // called to hear of interruptions again.
    if (!m_platform.start())
        stop();
}

// ---- sample buffers ----

SoundChunk* SoundChunk::create(uint32_t capacity)
{
    auto* chunk = new SoundChunk;
    chunk->capacity = capacity;
    chunk->inUse = true; // not free until given back
    chunk->data = new uint8_t[capacity];
    return chunk;
}

void SoundChunk::release(SoundChunk* chunk)
{
    if (!chunk)
        return;
    delete[] chunk->data;
    chunk->data = nullptr;
    delete chunk;
}

SoundChunkList::~SoundChunkList()
{
    while (m_first) {
        SoundChunk* next = m_first->nextFree;
        SoundChunk::release(m_first);
        m_first = next;
    }
}

SoundChunk* SoundChunkList::request(uint32_t bytes, void (*replaced)(SoundChunk*))
{
    std::lock_guard<std::mutex> guard(m_lock);
    SoundChunk** slot = &m_first;
    // Only the first free chunk is considered, and its capacity must match exactly: when 17640 is
    // asked for, a free chunk of 1280 is replaced even if a free one of 17640 follows it.
    while (*slot && (*slot)->inUse)
        slot = &(*slot)->nextFree;
    if (*slot && (*slot)->capacity == bytes) {
        (*slot)->inUse = true;
        return *slot;
    }
    if (*slot) {
        SoundChunk* old = *slot;
        *slot = old->nextFree;
        // Runs under the list's non-recursive lock, so the callback must not call back into the
        // list.
        if (replaced)
            replaced(old);
        SoundChunk::release(old);
    }
    SoundChunk* chunk = SoundChunk::create(bytes);
    chunk->inUse = true;
    chunk->nextFree = m_first;
    m_first = chunk;
    return chunk;
}

void SoundChunkList::giveBack(SoundChunk* chunk)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The chunk stays linked in the list; clearing the length here is what makes a reused chunk
    // start empty.
    chunk->inUse = false;
    chunk->length = 0;
}

int32_t SoundChunkList::count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t n = 0;
    for (SoundChunk* c = m_first; c; c = c->nextFree)
        ++n;
    return n;
}

} // namespace tapestry

#pragma once

#include <cstdint>
#include <mutex>

namespace tapestry {

class SoundChunkPool;

// One buffer of mixed audio the mixer hands to an output: taken from its pool with a capacity,
// rendered into, played, and given back.
struct SoundChunk {
    SoundChunkPool* owner = nullptr;
    SoundChunk* nextFree = nullptr;
    bool inUse = false;
    uint32_t capacity = 0;
    // Bytes of valid audio.
    uint32_t length = 0;
    int64_t time = 0;
    int64_t position = 0;
    int64_t mixerWord = 0;
    uint8_t* data = nullptr;
    SoundChunk* nextInQueue = nullptr;

    // A new buffer (the audio sample buffer of the outputs' pools): no owner, not free, length 0,
    // `capacity` bytes of data, not zero-filled.
    static SoundChunk* create(uint32_t capacity);
    // Frees the data and the buffer (nothing for null).
    static void release(SoundChunk* chunk);
};

using AudioSampleBuffer = SoundChunk;

// The buffers of one output's pool, linked through nextFree. A request reuses the first free buffer
// when it has the size asked for, else replaces it (reporting the old one first); with none free
// it adds a new one.
class SoundChunkList {
public:
    SoundChunkList() = default;
    ~SoundChunkList();
    SoundChunkList(const SoundChunkList&) = delete;
    SoundChunkList& operator=(const SoundChunkList&) = delete;

    SoundChunk* request(uint32_t bytes, void (*replaced)(SoundChunk*) = nullptr);
    // Marks a buffer free for reuse.
    void giveBack(SoundChunk* chunk);
    int32_t count();
    SoundChunk* first() { return m_first; }

private:
    std::mutex m_lock;
    SoundChunk* m_first = nullptr;
};

// The producer side of an output: its format and its chunks.
class SoundChunkPool {
public:
    virtual ~SoundChunkPool() = default;
    // The format word (channels bit 0, 16-bit bit 1, codec in the high bits) and the rate.
    virtual int32_t formatWord() const = 0;
    virtual int32_t sampleRate() const = 0;
    // A free chunk of at least `bytes` (null when none can be had).
    virtual SoundChunk* takeChunk(uint32_t bytes) = 0;
    // Renders into the chunk (setting its length); below 1 when nothing was rendered.
    virtual int32_t render(SoundChunk* chunk) = 0;
    virtual void giveBack(SoundChunk* chunk) = 0;
};

// The platform's output audio queue: buffers the output fills are played in order and handed
// back to the fill callback when played.
class AudioQueuePlatform {
public:
    struct Buffer {
        uint8_t* data = nullptr;
        uint32_t capacity = 0;
        uint32_t byteSize = 0;
        intptr_t userData = 0;
    };
    using FillCallback = void (*)(void* user, Buffer* buffer);
    struct Format {
        int32_t sampleRate = 0;
        int32_t channels = 0;
        int32_t bitsPerChannel = 0;
        int32_t bytesPerFrame = 0;
    };

    virtual ~AudioQueuePlatform() = default;
    // Creates the queue; false on failure.
    virtual bool create(const Format& format, FillCallback callback, void* user) = 0;
    virtual bool setVolume(float volume) = 0;
    virtual Buffer* allocateBuffer(uint32_t bytes) = 0;
    virtual void freeBuffer(Buffer* buffer) = 0;
    virtual bool enqueue(Buffer* buffer) = 0;
    // Enqueues and reads when the buffer will start playing on the host clock (nanoseconds), or 0
    // when the queue cannot tell.
    virtual bool enqueueWithStartTime(Buffer* buffer, int64_t& startHostNs)
    {
        startHostNs = 0;
        return enqueue(buffer);
    }
    // The host clock the start times are given on, in nanoseconds.
    virtual int64_t hostTimeNs();
    // The queue's volume; false when it cannot be read.
    virtual bool getVolume(float& volume)
    {
        volume = 0;
        return false;
    }
    virtual bool start() = 0;
    virtual void stop(bool immediate) = 0;
    virtual void flush() = 0;
    virtual void dispose(bool immediate) = 0;
    virtual bool isRunning() = 0;
    // The audio session (recorded state on this system).
    virtual void setSessionActive(bool active) = 0;
    virtual void addInterruptionListener(void* listener) = 0;
    virtual void removeInterruptionListener(void* listener) = 0;
    virtual void addRouteChangeListener() = 0;
};

// Plays a chunk pool's audio through an audio queue of eight buffers. Chunks submitted by the
// mixer wait in a play queue; the queue's callback copies whole chunks into each returned buffer
// (half a buffer of silence when none is waiting, so the queue keeps running), renders up to two
// more chunks when four or fewer wait, and enqueues the buffer again. Paused, it plays silence.
class AudioQueueOutput {
public:
    static constexpr int kBuffers = 8;

    AudioQueueOutput(SoundChunkPool& pool, AudioQueuePlatform& platform);
    ~AudioQueueOutput();
    AudioQueueOutput(const AudioQueueOutput&) = delete;
    AudioQueueOutput& operator=(const AudioQueueOutput&) = delete;

    // Registers the listeners and opens the queue unless paused; true.
    bool start();
    void stop();
    void close();
    void pause() { m_paused = true; }
    void resume() { m_paused = false; }
    bool isPaused() const { return m_paused; }
    // Queues the chunk for playing; while paused it goes straight back to its pool.
    void submit(SoundChunk* chunk);
    // The audio session's interruption: 1 begins (nothing happens), 0 ends (a running queue is
    // started again; a failed start stops the output).
    void onInterruption(int32_t state);

    bool isOpen() const { return m_open; }
    uint32_t bufferBytes() const { return m_bufferBytes; }
    uint32_t chunkCount() const { return m_chunkCount; }

    // The queue's fill callback.
    static void fillCallback(void* user, AudioQueuePlatform::Buffer* buffer);

private:
    bool open();
    void fillBuffer(AudioQueuePlatform::Buffer* buffer);

    SoundChunkPool& m_pool;
    AudioQueuePlatform& m_platform;
    bool m_paused = false;
    uint32_t m_bufferBytes = 0;
    bool m_queue = false;
    AudioQueuePlatform::Buffer* m_buffers[kBuffers] = {};
    SoundChunk* m_head = nullptr;
    bool m_open = false;
    uint32_t m_chunkCount = 0;
    bool m_interruptionListener = false;
    bool m_active = true;
    std::recursive_mutex m_lock;
};

} // namespace tapestry

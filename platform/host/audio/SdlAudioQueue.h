#pragma once

#include "runtime/media/AudioQueueOutput.h"
#include "runtime/media/SoundOutputDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tapestry {

class SoundMix;

// An output audio queue over SDL2 audio: the buffers enqueued are played in order (SDL's callback
// copies them into its stream, a buffer possibly across two callbacks), and each played buffer
// goes back to the fill callback, which refills and enqueues it again. With nothing queued SDL
// plays silence. The audio session is recorded state: its activation and listeners are counted.
class SdlAudioQueue final : public AudioQueuePlatform {
public:
    SdlAudioQueue() = default;
    ~SdlAudioQueue() override;
    SdlAudioQueue(const SdlAudioQueue&) = delete;
    SdlAudioQueue& operator=(const SdlAudioQueue&) = delete;

    bool create(const Format& format, FillCallback callback, void* user) override;
    bool setVolume(float volume) override;
    Buffer* allocateBuffer(uint32_t bytes) override;
    void freeBuffer(Buffer* buffer) override;
    bool enqueue(Buffer* buffer) override;
    bool start() override;
    void stop(bool immediate) override;
    void flush() override;
    void dispose(bool immediate) override;
    bool isRunning() override { return m_running; }
    void setSessionActive(bool active) override { m_sessionActive = active; }
    void addInterruptionListener(void*) override { ++m_interruptionListeners; }
    void removeInterruptionListener(void*) override { --m_interruptionListeners; }
    void addRouteChangeListener() override { ++m_routeListeners; }

    // Buffers played to their end so far.
    int64_t buffersPlayed() const { return m_played; }
    float volume() const { return m_volume; }

private:
    static void callback(void* self, uint8_t* stream, int length);
    void play(uint8_t* stream, int length);

    uint32_t m_device = 0;
    FillCallback m_fill = nullptr;
    void* m_user = nullptr;
    std::mutex m_lock;
    std::deque<Buffer*> m_queue;
    // Bytes of the front buffer already played.
    uint32_t m_offset = 0;
    std::vector<std::unique_ptr<Buffer>> m_owned;
    bool m_running = false;
    bool m_sessionActive = false;
    int32_t m_interruptionListeners = 0;
    int32_t m_routeListeners = 0;
    float m_volume = 1.0f;
    int64_t m_played = 0;
};

// The mixer's output device over an audio queue output: the mixer's two buffers of 1,024 frames
// become the chunks the output plays, rendered when its queue asks for more (the output's thread,
// under the mixer's lock). Opening starts the output; a queue that cannot be made or started
// leaves the device closed, so the mixer refuses its channels.
class AudioQueueSoundDevice final : public SoundOutputDevice, private SoundChunkPool {
public:
    static constexpr int32_t kFrames = 1024;
    static constexpr int32_t kChunks = 16;

    AudioQueueSoundDevice(SoundMix& mix, std::unique_ptr<AudioQueuePlatform> platform);
    ~AudioQueueSoundDevice() override;
    AudioQueueSoundDevice(const AudioQueueSoundDevice&) = delete;
    AudioQueueSoundDevice& operator=(const AudioQueueSoundDevice&) = delete;

    bool canCloseWhenIdle() override { return false; }
    bool openDevice(uint8_t format) override;
    void closeDevice() override;
    void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) override;
    bool isDeviceOpen() const override { return m_output.isOpen(); }
    void writeBuffer(SoundBufferHeader& header) override;

    AudioQueueOutput& output() { return m_output; }
    AudioQueuePlatform& platform() { return *m_platform; }

private:
    int32_t formatWord() const override { return 0x0F; }
    int32_t sampleRate() const override { return 44100; }
    SoundChunk* takeChunk(uint32_t bytes) override;
    int32_t render(SoundChunk* chunk) override;
    void giveBack(SoundChunk* chunk) override;

    SoundMix& m_mix;
    std::unique_ptr<AudioQueuePlatform> m_platform;
    AudioQueueOutput m_output;
    std::mutex m_chunkLock;
    SoundChunk m_chunks[kChunks];
    std::vector<uint8_t> m_storage;
    // The chunk a mixer buffer is being written into, and the mixer buffer rendered next.
    SoundChunk* m_rendering = nullptr;
    int32_t m_next = 0;
    std::atomic<bool> m_opening { false };
};

} // namespace tapestry

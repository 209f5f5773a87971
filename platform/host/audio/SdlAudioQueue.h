#pragma once

#include "runtime/media/AudioQueueOutput.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tapestry {

// An output audio queue over SDL2 audio: the buffers enqueued are played in order (SDL's callback
// copies them into its stream, a buffer possibly across two callbacks), and each played buffer
// goes back to the fill callback, which refills and enqueues it again. The fill callback runs on
// the queue's own thread, never on SDL's: SDL's thread holds SDL's device lock while it plays, and
// the fill callback waits for the mixer's lock, under which the mixer starts and stops the queue
// (taking SDL's lock). With nothing queued SDL plays silence. A buffer's start time is when what is queued before it
// has played. The audio session is recorded state: its activation and listeners are counted.
class SdlAudioQueue final : public AudioQueuePlatform {
public:
    SdlAudioQueue() = default;
    ~SdlAudioQueue() override;
    SdlAudioQueue(const SdlAudioQueue&) = delete;
    SdlAudioQueue& operator=(const SdlAudioQueue&) = delete;

    // Whether SDL2 audio opens an output device for 44.1 kHz 16-bit stereo (the device is closed again).
    static bool deviceOpens();

    bool create(const Format& format, FillCallback callback, void* user) override;
    bool setVolume(float volume) override;
    Buffer* allocateBuffer(uint32_t bytes) override;
    void freeBuffer(Buffer* buffer) override;
    bool enqueue(Buffer* buffer) override;
    bool enqueueWithStartTime(Buffer* buffer, int64_t& startHostNs) override;
    bool getVolume(float& volume) override;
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
    int64_t buffersPlayed() const { return m_played.load(); }
    float volume() const { return m_volume; }

private:
    static void callback(void* self, uint8_t* stream, int length);
    void play(uint8_t* stream, int length);
    // The queue's thread: hands the played buffers to the fill callback.
    void giveBack();
    void stopGivingBack();

    uint32_t m_device = 0;
    Format m_format {};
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
    std::atomic<int64_t> m_played { 0 };
    // Played buffers waiting for the fill callback (under m_lock).
    std::deque<Buffer*> m_returned;
    std::condition_variable m_returnedChanged;
    bool m_stopping = false;
    std::thread m_giver;
};

// The mixer's output device over an output audio queue: eight queue buffers of 4,096 bytes, each
// carrying the mixer buffer it holds (its user data; -1 when free, -2 when never used), and the
// audio session the playback mode chooses (recorded state). The mixer's own buffers are two of
// 1,024 frames (more while the application resigned the active state). A buffer the queue played
// is mixed again at once and enqueued; the queue always plays what the mixer produces.
class AudioQueueSoundDevice final : public SoundOutputDevice {
public:
    static constexpr int32_t kFrames = 1024;
    static constexpr int32_t kBufferBytes = kFrames * 4;
    static constexpr int32_t kQueueBuffers = 8;
    static constexpr int32_t kMixerBuffers = 2;
    // A never-used queue buffer plays only this much of its first mix.
    static constexpr uint32_t kFirstUseBytes = 128;
    static constexpr intptr_t kFree = -1;
    static constexpr intptr_t kNeverUsed = -2;

    AudioQueueSoundDevice(SoundMix& mix, std::unique_ptr<AudioQueuePlatform> platform);
    ~AudioQueueSoundDevice() override;
    AudioQueueSoundDevice(const AudioQueueSoundDevice&) = delete;
    AudioQueueSoundDevice& operator=(const AudioQueueSoundDevice&) = delete;

    bool canCloseWhenIdle() override { return false; }
    // The session of the playback mode: 0 media, 1 voice (with the speakerphone choice), 2 ambient.
    void applyCategory(int32_t mode) override;
    bool openDevice(uint8_t format) override;
    void closeDevice() override;
    void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) override;
    bool isDeviceOpen() const override { return m_queue; }
    // Enqueues the mixed buffer on the first free queue buffer.
    void writeBuffer(SoundBufferHeader& header) override;
    // Every buffer the mixer has at opening; only buffer 0 after an earlier failure.
    int32_t buffersToPrime(int32_t bufferCount) override { return m_error != 0 ? 1 : bufferCount; }
    bool keepsExtraBuffers() override { return SoundMix::applicationInactive(); }
    bool hasError() const override { return m_error != 0; }
    void pace() override;
    // The host clock the due times of the written buffers are read on.
    double clockMs() const override { return double(m_platform->hostTimeNs()) / 1e6; }

    // The audio session's interruption: 1 begins (nothing happens), 0 ends (a queue still running
    // is started again after the session is activated; a failed start closes the output).
    void onInterruption(int32_t state);
    // The output's and the session's choice (the mixer tells it; in voice mode it forces the
    // speaker route).
    void setSpeakerphone(bool on) override { m_speakerphone = on; }
    bool speakerphone() const { return m_speakerphone; }

    AudioQueuePlatform& platform() { return *m_platform; }
    // The last failed creation or start (cleared by closing), the latency of the last enqueue and the
    // queue's volume (below 0 until known).
    int32_t error() const { return m_error; }
    double latencyMs() const { return m_latencyMs; }
    float volume() const { return m_volume; }
    // The mixer buffer a queue buffer carries, or kFree / kNeverUsed.
    intptr_t queueBufferUse(int32_t i) const { return m_buffers[i] ? m_buffers[i]->userData : kNeverUsed; }
    // The session state: the mode last applied and its category's four characters.
    int32_t sessionMode() const { return m_sessionMode; }
    uint32_t sessionCategory() const { return m_sessionCategory; }
    // The pacing step's clock has started.
    bool pacingStarted() const { return m_clockStart != 0; }

    // The queue's fill callback: a buffer came back played.
    static void fillCallback(void* user, AudioQueuePlatform::Buffer* buffer);

private:
    void refill(AudioQueuePlatform::Buffer* buffer);
    void close();

    SoundMix& m_mix;
    std::unique_ptr<AudioQueuePlatform> m_platform;
    std::recursive_mutex m_lock;
    std::atomic<bool> m_queue { false };
    AudioQueuePlatform::Buffer* m_buffers[kQueueBuffers] = {};
    int32_t m_error = 0;
    double m_latencyMs = 0;
    float m_volume = -1.0f;
    bool m_speakerphone = false;
    bool m_interruptionListener = false;
    bool m_routeListener = false;
    int32_t m_sessionMode = -1;
    uint32_t m_sessionCategory = 0;
    // The pacing step: its wall clock, the frames counted since, and the buffers it feeds (nothing
    // adds to them here).
    int64_t m_clockStart = 0;
    int64_t m_framesCounted = 0;
    std::vector<AudioQueuePlatform::Buffer*> m_filled;
};

} // namespace tapestry

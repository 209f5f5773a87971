#include "platform/host/audio/SdlAudioQueue.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

const uint8_t* queueBytesOf(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

// SDL's disk driver stands in for a sound card: the mixer's buffers travel as chunks through the
// audio queue output's eight buffers into SDL's stream, and what is played lands in a file.
TEST(SdlAudioQueue, TheMixerPlaysThroughTheQueueOutput)
{
    const std::string path = ::testing::TempDir() + "sdl_audio_queue_test.raw";
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    SoundMix mix;
    auto device = std::make_unique<AudioQueueSoundDevice>(mix, std::make_unique<SdlAudioQueue>());
    auto& queue = static_cast<SdlAudioQueue&>(device->platform());
    mix.setDevice(device.get());

    std::vector<uint8_t> data;
    for (int i = 0; i < 1500; ++i) {
        data.push_back(uint8_t(1234 & 0xFF));
        data.push_back(uint8_t(1234 >> 8));
    }
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 1500;
    channel->format.setDataOwner(&data, queueBytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    ASSERT_TRUE(mix.addChannel(channel, 10));
    ASSERT_TRUE(device->isDeviceOpen());
    EXPECT_TRUE(queue.isRunning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queue.buffersPlayed() < 12 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mix.setDevice(nullptr);
    EXPECT_FALSE(device->isDeviceOpen());
    ASSERT_GE(queue.buffersPlayed(), 12);

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> played { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    auto sampleAt = [&](size_t sample) {
        return int16_t(uint16_t(uint8_t(played[2 * sample]) | (uint8_t(played[2 * sample + 1]) << 8)));
    };
    // The priming buffers are silence; then the 1,500 frames whole, in both sides, then silence.
    const size_t samples = played.size() / 2;
    size_t start = 0;
    while (start < samples && sampleAt(start) == 0)
        ++start;
    ASSERT_GE(samples - start, size_t(2048 * 2)) << "the sound was not played whole";
    EXPECT_EQ(start % 2, 0u);
    int wrong = 0;
    for (size_t sample = 0; sample < 2048 * 2; ++sample)
        wrong += sampleAt(start + sample) != (sample < 3000 ? 1234 : 0);
    EXPECT_EQ(wrong, 0);
    channel->release();
    std::remove(path.c_str());
}

// A queue that cannot be made leaves the device closed: the mixer refuses the channel.
TEST(SdlAudioQueue, AQueueThatCannotBeMadeRefusesChannels)
{
    class Refusing final : public AudioQueuePlatform {
    public:
        bool create(const Format&, FillCallback, void*) override { return false; }
        bool setVolume(float) override { return false; }
        Buffer* allocateBuffer(uint32_t) override { return nullptr; }
        void freeBuffer(Buffer*) override { }
        bool enqueue(Buffer*) override { return false; }
        bool start() override { return false; }
        void stop(bool) override { }
        void flush() override { }
        void dispose(bool) override { }
        bool isRunning() override { return false; }
        void setSessionActive(bool) override { }
        void addInterruptionListener(void*) override { }
        void removeInterruptionListener(void*) override { }
        void addRouteChangeListener() override { }
    };
    SoundMix mix;
    AudioQueueSoundDevice device(mix, std::make_unique<Refusing>());
    mix.setDevice(&device);
    std::vector<uint8_t> data(400, 1);
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 200;
    channel->format.setDataOwner(&data, queueBytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    EXPECT_FALSE(mix.addChannel(channel, 10));
    EXPECT_FALSE(device.isDeviceOpen());
    mix.setDevice(nullptr);
    channel->release();
}

// A queue that records its buffers; a buffer enqueued starts 30 ms after the host clock.
class RecordingQueue final : public AudioQueuePlatform {
public:
    bool create(const Format&, FillCallback callback, void* user) override
    {
        fill = callback;
        this->user = user;
        return creates++ >= failCreates;
    }
    bool setVolume(float v) override
    {
        volume = v;
        return true;
    }
    bool getVolume(float& v) override
    {
        v = 0.75f;
        return true;
    }
    Buffer* allocateBuffer(uint32_t bytes) override
    {
        storage.emplace_back(bytes, 0xEE);
        buffers.push_back(std::make_unique<Buffer>());
        buffers.back()->data = storage.back().data();
        buffers.back()->capacity = bytes;
        return buffers.back().get();
    }
    void freeBuffer(Buffer*) override { }
    bool enqueue(Buffer* buffer) override
    {
        int64_t start = 0;
        return enqueueWithStartTime(buffer, start);
    }
    bool enqueueWithStartTime(Buffer* buffer, int64_t& start) override
    {
        enqueued.push_back({ -1, int(buffer->userData), buffer->byteSize });
        for (size_t i = 0; i < buffers.size(); ++i)
            if (buffers[i].get() == buffer)
                enqueued.back().queueBuffer = int(i);
        start = clock + 30000000;
        return true;
    }
    int64_t hostTimeNs() override { return clock; }
    bool start() override { return ++starts > failStarts; }
    void stop(bool) override { }
    void flush() override { }
    void dispose(bool) override
    {
        ++disposes;
        buffers.clear();
        storage.clear();
    }
    bool isRunning() override { return running; }
    void setSessionActive(bool active) override { sessionActive = active; }
    void addInterruptionListener(void*) override { ++listeners; }
    void removeInterruptionListener(void*) override { --listeners; }
    void addRouteChangeListener() override { ++routeListeners; }

    // The queue plays queue buffer i and hands it back.
    void played(int i) { fill(user, buffers[size_t(i)].get()); }

    struct Enqueued {
        int queueBuffer;
        int mixerBuffer;
        uint32_t bytes;
        bool operator==(const Enqueued&) const = default;
    };
    std::vector<Enqueued> enqueued;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<std::vector<uint8_t>> storage;
    FillCallback fill = nullptr;
    void* user = nullptr;
    int64_t clock = 5000000000;
    int creates = 0, failCreates = 0, starts = 0, failStarts = 0, disposes = 0;
    int listeners = 0, routeListeners = 0;
    bool running = true, sessionActive = false;
    float volume = -1;
};

struct QueueDeviceFixture {
    QueueDeviceFixture()
    {
        auto owned = std::make_unique<RecordingQueue>();
        queue = owned.get();
        device = std::make_unique<AudioQueueSoundDevice>(mix, std::move(owned));
        mix.setDevice(device.get());
    }
    ~QueueDeviceFixture()
    {
        mix.setDevice(nullptr);
        mix.becomeActive();
    }
    SoundMix mix;
    RecordingQueue* queue = nullptr;
    std::unique_ptr<AudioQueueSoundDevice> device;
};

TEST(AudioQueueSoundDevice, PrimesTwoBuffersAndAQueueBuffersFirstUsePlaysOnly128Bytes)
{
    QueueDeviceFixture f;
    ASSERT_TRUE(f.mix.openOutput());
    EXPECT_TRUE(f.queue->sessionActive);
    EXPECT_EQ(f.queue->listeners, 1);
    EXPECT_EQ(f.queue->routeListeners, 1);
    EXPECT_EQ(f.device->sessionCategory(), uint32_t('m') << 24 | 'e' << 16 | 'd' << 8 | 'i');
    // The volume is read from the queue once.
    EXPECT_FLOAT_EQ(f.device->volume(), 0.75f);
    using E = RecordingQueue::Enqueued;
    // The mixer's two buffers as silence: queue buffer 0 (free) whole, queue buffer 1 (never used)
    // only 128 bytes.
    EXPECT_EQ(f.queue->enqueued, (std::vector<E> { { 0, 0, 4096 }, { 1, 1, 128 } }));
    EXPECT_EQ(f.device->queueBufferUse(0), 0);
    EXPECT_EQ(f.device->queueBufferUse(2), AudioQueueSoundDevice::kNeverUsed);
    EXPECT_DOUBLE_EQ(f.device->latencyMs(), 30.0);

    // Queue buffer 1 played: mixer buffer 1 is mixed again onto the first free queue buffer, now
    // used, so whole.
    f.queue->enqueued.clear();
    f.queue->clock += 3000000;
    f.queue->played(1);
    EXPECT_EQ(f.queue->enqueued, (std::vector<E> { { 1, 1, 4096 } }));
    f.queue->played(0);
    EXPECT_EQ(f.queue->enqueued, (std::vector<E> { { 1, 1, 4096 }, { 0, 0, 4096 } }));
    EXPECT_EQ(f.mix.bufferCount(), 2);
}

TEST(AudioQueueSoundDevice, TellsTheMixerWhenEachBufferIsDue)
{
    QueueDeviceFixture f;
    std::vector<uint8_t> data(44100 * 2, 0x10);
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 44100;
    channel->format.setDataOwner(&data, queueBytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    channel->format.prepare();
    ASSERT_TRUE(f.mix.addChannel(channel, 10));
    // Queue buffer 0 plays, and mixer buffer 0 is mixed with the channel, due 30 ms later than now
    // (the queue's start time).
    const double mixedAtMs = double(f.queue->clock) / 1e6;
    f.queue->played(0);
    EXPECT_EQ(channel->positionMs(mixedAtMs), 0);
    // When it comes back played, its 1024 frames count from its due time on.
    f.queue->clock += 23000000;
    f.queue->played(0);
    EXPECT_EQ(channel->lastBufferDoneMs, mixedAtMs + 30.0);
    EXPECT_EQ(channel->positionMs(mixedAtMs + 30.0), (1024 + 22) / 44);
    EXPECT_EQ(channel->positionMs(mixedAtMs + 40.0), (1024 + 440 + 22) / 44);
    // The device's clock is the queue's host clock: a stream position read now counts the time since.
    f.queue->clock = int64_t((mixedAtMs + 40.0) * 1e6);
    EXPECT_DOUBLE_EQ(f.device->clockMs(), mixedAtMs + 40.0);
    EXPECT_EQ(f.mix.streamPlayback(*channel, 441).frames, (1024 + 440 + 220) / 441);
    f.mix.stopChannel(channel);
    channel->release();
}

TEST(AudioQueueSoundDevice, QueuesEightBuffersWhileInactiveAndGoesBackToTwo)
{
    QueueDeviceFixture f;
    ASSERT_TRUE(f.mix.openOutput());
    f.queue->enqueued.clear();
    f.mix.resignActive();
    // Mixer buffers 0 and 1 are in flight: 2 to 7 are made and queued on the never-used queue
    // buffers, each of whose first use plays 128 bytes.
    using E = RecordingQueue::Enqueued;
    EXPECT_EQ(f.queue->enqueued,
        (std::vector<E> { { 2, 2, 128 }, { 3, 3, 128 }, { 4, 4, 128 }, { 5, 5, 128 }, { 6, 6, 128 }, { 7, 7, 128 } }));
    EXPECT_EQ(f.mix.bufferCount(), 8);
    // While inactive, a played extra buffer is mixed again.
    f.queue->enqueued.clear();
    f.queue->played(4);
    EXPECT_EQ(f.queue->enqueued, (std::vector<E> { { 4, 4, 4096 } }));
    EXPECT_EQ(f.mix.bufferCount(), 8);

    // Active again: extra buffers stop circulating as they come back, and the mixer drops them.
    f.mix.becomeActive();
    f.queue->enqueued.clear();
    for (int i : { 7, 6, 5, 4, 3, 2 })
        f.queue->played(i);
    EXPECT_TRUE(f.queue->enqueued.empty());
    f.queue->played(0);
    f.queue->played(1);
    EXPECT_EQ(f.queue->enqueued, (std::vector<E> { { 0, 0, 4096 }, { 1, 1, 4096 } }));
    for (int i = 0; i < 6; ++i) {
        f.queue->played(0);
        f.queue->played(1);
    }
    EXPECT_EQ(f.mix.bufferCount(), 2);
}

TEST(AudioQueueSoundDevice, AFailedOpenIsKeptUntilCloseAndInterruptionsRestartTheQueue)
{
    QueueDeviceFixture f;
    f.queue->failCreates = 1;
    std::vector<uint8_t> data(400, 1);
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 200;
    channel->format.setDataOwner(&data, queueBytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    EXPECT_FALSE(f.mix.addChannel(channel, 10));
    EXPECT_NE(f.device->error(), 0);
    // Pacing does nothing while closed.
    f.mix.paceOutput();
    EXPECT_FALSE(f.device->pacingStarted());

    // The next sound opens it; with the earlier failure kept only buffer 0 is primed, and the frame
    // tick's pacing step starts its clock (nothing is handed to it here).
    ASSERT_TRUE(f.mix.openOutput());
    EXPECT_EQ(f.queue->enqueued.size(), 1u);
    f.mix.paceOutput();
    EXPECT_TRUE(f.device->pacingStarted());
    EXPECT_EQ(f.queue->enqueued.size(), 1u);

    // An interruption's end restarts a queue that still runs; a failed start closes the output.
    const int starts = f.queue->starts;
    f.device->onInterruption(1);
    EXPECT_EQ(f.queue->starts, starts);
    f.device->onInterruption(0);
    EXPECT_EQ(f.queue->starts, starts + 1);
    EXPECT_TRUE(f.device->isDeviceOpen());
    f.queue->failStarts = 1000;
    f.device->onInterruption(0);
    EXPECT_FALSE(f.device->isDeviceOpen());
    EXPECT_EQ(f.device->error(), 0);
    EXPECT_EQ(f.queue->listeners, 0);
    channel->release();
}

TEST(AudioQueueSoundDevice, VoiceModeAppliesPlayAndRecordWithTheSpeakerphoneChoice)
{
    QueueDeviceFixture f;
    ASSERT_TRUE(f.mix.openOutput());
    f.mix.setSpeakerphone(true);
    EXPECT_TRUE(f.device->speakerphone());
    f.mix.setPlaybackMode(1);
    EXPECT_EQ(f.device->sessionMode(), 1);
    EXPECT_EQ(f.device->sessionCategory(), uint32_t('p') << 24 | 'l' << 16 | 'a' << 8 | 'r');
    EXPECT_TRUE(f.device->speakerphone());
    f.mix.setPlaybackMode(2);
    EXPECT_EQ(f.device->sessionCategory(), uint32_t('a') << 24 | 'm' << 16 | 'b' << 8 | 'i');
    EXPECT_EQ(f.queue->routeListeners, 1);
}

} // namespace
} // namespace tapestry

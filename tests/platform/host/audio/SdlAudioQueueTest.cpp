#include "platform/host/audio/SdlAudioQueue.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

} // namespace
} // namespace tapestry

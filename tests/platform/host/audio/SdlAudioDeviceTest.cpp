#include "platform/host/audio/SdlAudioDevice.h"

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

const uint8_t* bytesOf(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

// SDL's disk driver stands in for a sound card: what the device plays lands in a file.
TEST(SdlAudioDevice, PlaysTheMixersBuffersThroughSdl)
{
    const std::string path = ::testing::TempDir() + "sdl_audio_device_test.raw";
    std::remove(path.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    SoundMix mix;
    SdlAudioDevice device(mix);
    mix.setDevice(&device);
    EXPECT_EQ(mix.bufferFrames(), SdlAudioDevice::kFrames);

    std::vector<uint8_t> data;
    for (int i = 0; i < 1500; ++i) {
        data.push_back(uint8_t(1234 & 0xFF));
        data.push_back(uint8_t(1234 >> 8));
    }
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 1500;
    channel->format.setDataOwner(&data, bytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    ASSERT_TRUE(mix.addChannel(channel, 10));
    ASSERT_TRUE(device.isDeviceOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device.buffersPlayed() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mix.setDevice(nullptr);
    EXPECT_FALSE(device.isDeviceOpen());
    ASSERT_GE(device.buffersPlayed(), 3);

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> played { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    auto sampleAt = [&](size_t sample) {
        return int16_t(uint16_t(uint8_t(played[2 * sample]) | (uint8_t(played[2 * sample + 1]) << 8)));
    };
    // The device may pull silent buffers before the channel is added, and a machine too loaded to
    // fill the device in time plays silence between buffers. What was played, silence left out, is
    // 1,500 frames of the sample in both sides, each side in its place.
    const size_t samples = played.size() / 2;
    size_t start = 0;
    while (start < samples && sampleAt(start) == 0)
        ++start;
    EXPECT_EQ(start % 2, 0u);
    size_t heard = 0;
    int wrong = 0;
    for (size_t sample = start; sample < samples; ++sample) {
        if (sampleAt(sample) == 0)
            continue;
        ++heard;
        wrong += sampleAt(sample) != 1234;
    }
    EXPECT_EQ(heard, 3000u) << "the sound was not played whole";
    EXPECT_EQ(wrong, 0);
    channel->release();
    std::remove(path.c_str());
}

} // namespace
} // namespace tapestry

#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundOutputDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

const uint8_t* bytesOf(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

// The frame tick mixes the buffers due by the player's clock from the moment the device opened; a
// long stall mixes at most 32 of them.
TEST(MixerSoundOutput, APolledOutputMixesTheBuffersDueByTheClockSinceItsDeviceOpened)
{
    std::unique_ptr<MixerSoundOutput> output = MixerSoundOutput::withBufferSink();
    ASSERT_NE(output->bufferSink(), nullptr);
    EXPECT_TRUE(output->mixesOnTick());
    EXPECT_EQ(MixerSoundOutput::mixerOf(output.get()), &output->mix());
    SoundOutput plain;
    EXPECT_EQ(MixerSoundOutput::mixerOf(&plain), nullptr);
    const std::vector<int16_t>& samples = output->bufferSink()->samples;

    // Closed: time passes and nothing is mixed.
    output->setMixClock(1000);
    output->mixPolled();
    EXPECT_TRUE(samples.empty());

    // 44.1 kHz 16-bit mono raw samples, 10 seconds of them.
    std::vector<uint8_t> data(441000 * 2, 1);
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = 441000;
    channel->format.setDataOwner(&data, bytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    ASSERT_TRUE(output->mix().addChannel(channel, 10));
    output->mixPolled();
    EXPECT_TRUE(samples.empty());
    struct Step {
        double nowMs;
        size_t buffers;
    };
    // 100 ms after opening: 4 buffers of 1,024 frames (4,410 frames due); 10 s later 32 more.
    for (const Step& step : { Step { 1100, 4 }, Step { 1110, 4 }, Step { 1117, 5 }, Step { 11117, 37 } }) {
        output->setMixClock(step.nowMs);
        output->mixPolled();
        EXPECT_EQ(samples.size(), step.buffers * 2048) << step.nowMs;
    }
    EXPECT_EQ(samples[0], 0x0101);
    // Stopping the player's channels through the output.
    output->stopPlayer(nullptr);
    EXPECT_TRUE(output->mix().channels().empty());
    channel->release();
}

} // namespace
} // namespace tapestry

/*
 * Drives the voice chat audio path with generated signals, calling each stage by hand. A speaker
 * output renders queued blocks at the unit's rate, a processing unit is told what was played and
 * then cleans a microphone frame in place, and a microphone input hands captured bytes to a
 * reader. The two canceller tests compare the energy left with and without a far end instead of
 * exact samples, and count only late frames, once the canceller has had time to adapt. The audio
 * session's record is shared state, so the test that reads it resets it first.
 */
#include "platform/host/audio/VoiceProcessing.h"
#include "platform/host/audio/AudioSession.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tapestry {
namespace {

// The start offset keeps the phase running when a signal is made in pieces: a second piece of 320
// samples with start 320 continues the first without a jump.
std::vector<int16_t> tone(int32_t samples, int32_t rate, double hz, double amplitude, int32_t start = 0)
{
    std::vector<int16_t> out(static_cast<size_t>(samples), 0);
    for (int32_t i = 0; i < samples; ++i)
        out[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * (i + start) / rate)));
    return out;
}

class QueuedSpeaker final : public VoiceSpeakerSource {
public:
    int32_t formatWord() override { return format; }
    bool decodesOnDemand() override { return false; }
    bool decode(VoiceAudioBlock&) override { return false; }
    // Counts blocks handed back, whether they were rendered to the end or dropped by a stop.
    void blockPlayed(VoiceAudioBlock*) override { ++played; }
    int32_t format = 0x52;
    int played = 0;
};

TEST(VoiceProcessing, SpeakerOutputConvertsToTheUnitRateAndRendersSilenceWhilePaused)
{
    audiosession::resetForTests();
    EnhancedMicrophoneManager manager;
    QueuedSpeaker speaker;
    VoiceSpeakerOutput output(speaker, &manager);
    EXPECT_EQ(VoiceSpeakerOutput::speakerRate(0x52), 8000);
    EXPECT_EQ(VoiceSpeakerOutput::speakerRate(0xB2), 16000);
    EXPECT_EQ(VoiceSpeakerOutput::speakerRate(0x0E), 44100);
    ASSERT_TRUE(output.start(false));
    EXPECT_EQ(audiosession::recorded().category, audiosession::kPlayAndRecord);
    EXPECT_TRUE(audiosession::recorded().voiceChatMode);
    EXPECT_TRUE(audiosession::recorded().defaultToSpeaker);

    // 800 samples at 8 kHz last 100 ms. The output is given a pointer to the block, so the block
    // has to stay alive until blockPlayed reports it.
    VoiceAudioBlock block { tone(800, 8000, 500, 8000) };
    output.enqueue(&block);
    output.pause();
    // Filled with ones, so the zeros found below must have been written by the paused render.
    std::vector<int16_t> out(1600, 1);
    output.render(out.data(), 1600);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    // Silence while paused uses up nothing: the block is still queued and plays in full after the
    // resume.
    EXPECT_EQ(speaker.played, 0);
    output.resume();
    output.render(out.data(), 1600);
    EXPECT_EQ(speaker.played, 1);
    // 100 ms of the 8 kHz block fill about 1,600 frames at 16 kHz (the converter lags a little):
    // the 500 Hz tone crosses zero about 100 times.
    int crossings = 0;
    // Skipping 200 samples leaves out the converter's start. The other 1,400 last 87.5 ms, and 500
    // Hz crosses zero 1,000 times a second, so about 87 crossings fit the accepted 84 to 96.
    for (size_t i = 200; i + 1 < out.size(); ++i)
        crossings += (out[i] < 0) != (out[i + 1] < 0);
    EXPECT_NEAR(crossings, 90, 6);
    // The block may be queued again because it was handed back above. Stopping returns it without
    // a render, which brings the count to 2.
    output.enqueue(&block);
    output.stop();
    EXPECT_EQ(speaker.played, 2);
}

TEST(VoiceProcessing, TheCancellerRemovesWhatTheSpeakerPlayed)
{
    auto residual = [](bool withFarEnd) {
        VoiceProcessingUnit unit;
        double energy = 0;
        for (int32_t f = 0; f < 150; ++f) {
            // Each frame starts 320 samples after the last, so the tone runs on unbroken over the
            // 150 frames, three seconds at 16 kHz.
            std::vector<int16_t> played = tone(VoiceProcessingUnit::kFrame, 16000, 700, 6000, f * 320);
            std::vector<int16_t> echo = played;
            for (int16_t& s : echo)
                s = int16_t(s / 2);
            // The far end goes in before the microphone frame that holds its echo, so the
            // canceller already knows the sound it has to remove.
            if (withFarEnd)
                unit.played(played.data(), int32_t(played.size()));
            unit.process(echo.data());
            // The first 100 frames, two seconds, are for adapting; only the last second counts.
            if (f >= 100)
                for (int16_t s : echo)
                    energy += double(s) * s;
        }
        return energy;
    };
    EXPECT_LT(residual(true) * 10, residual(false));
}

const uint8_t* noiseBytes(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

// A loopback through the room: the mixer plays a noise sound into its device (the loudspeaker) and
// the microphone hears the left side at half its level, at the unit's rate. With the mixer's
// output tapped as the far end the canceller's output is far quieter than without; while the unit
// does not listen the tap keeps nothing.
TEST(VoiceProcessing, TheMixersPlayedOutputIsTheCancellersFarEnd)
{
    constexpr int32_t kSeconds = 5;
    std::vector<uint8_t> noise;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 44100 * kSeconds; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The remainder is 0 to 7999, so samples lie between -4000 and 3999. They are stored low
        // byte first.
        const auto sample = uint16_t(int16_t(int32_t(seed >> 16) % 8000 - 4000));
        noise.push_back(uint8_t(sample & 0xFF));
        noise.push_back(uint8_t(sample >> 8));
    }
    auto residual = [&noise](bool tapped, bool listening) {
        VoiceProcessingUnit unit;
        unit.setListening(listening);
        VoiceFarEndTap tap(unit);
        BufferSinkDevice loudspeaker;
        SoundMix mix;
        mix.setDevice(&loudspeaker);
        if (tapped)
            mix.setOutputTap(&tap);
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        // This is 0x0E, the word for which speakerRate gives 44100 in the first test. The samples
        // are mono, two bytes each, hence the halved byte count below.
        channel->format.format = (3 << 2) | 2;
        channel->format.sampleCount = uint32_t(noise.size() / 2);
        channel->format.setDataOwner(&noise, noiseBytes);
        channel->format.setSampleData(0, int32_t(noise.size()));
        EXPECT_TRUE(mix.addChannel(channel, 10));
        SoundRateConverter room;
        room.reset(44100, VoiceProcessingUnit::kRate);
        std::vector<int16_t> heard;
        std::vector<int16_t> left;
        std::vector<int16_t> converted(1024);
        double energy = 0;
        int32_t frames = 0;
        // Stops two buffers short of the noise's end, so the sound does not run out while energy
        // is being measured.
        const int32_t buffers = 44100 * kSeconds / mix.bufferFrames() - 2;
        for (int32_t b = 0; b < buffers; ++b) {
            loudspeaker.samples.clear();
            mix.fillBuffer(b % 2, false);
            left.clear();
            for (size_t i = 0; i < loudspeaker.samples.size(); i += 2)
                left.push_back(int16_t(loudspeaker.samples[i] / 2));
            int32_t offset = 0;
            // One call may take only part of the input, as its output is limited to 1,024 samples.
            // The loop goes on from what was consumed and ends if nothing was, or it would never
            // finish.
            while (offset < int32_t(left.size())) {
                int32_t consumed = 0;
                const int32_t made = room.convert(left.data() + offset, int32_t(left.size()) - offset, 1,
                    converted.data(), int32_t(converted.size()), 1, consumed);
                heard.insert(heard.end(), converted.begin(), converted.begin() + made);
                if (consumed <= 0)
                    break;
                offset += consumed;
            }
            // Mixer buffers and unit frames differ in length, so samples short of a whole frame
            // stay in heard for the next buffer.
            while (heard.size() >= size_t(VoiceProcessingUnit::kFrame)) {
                unit.process(heard.data());
                // The last two seconds, once the canceller has adapted.
                if (frames++ >= (kSeconds - 2) * 50)
                    for (int32_t i = 0; i < VoiceProcessingUnit::kFrame; ++i)
                        energy += double(heard[size_t(i)]) * heard[size_t(i)];
                heard.erase(heard.begin(), heard.begin() + VoiceProcessingUnit::kFrame);
            }
        }
        mix.setOutputTap(nullptr);
        mix.stopAll();
        channel->release();
        return energy;
    };
    const double open = residual(false, true);
    ASSERT_GT(open, 0);
    EXPECT_LT(residual(true, true) * 10, open) << "the echo of what was played is cancelled";
    // The two runs need not match exactly; keeping more than half of the untapped energy is enough
    // to show that nothing was cancelled.
    EXPECT_GT(residual(true, false) * 2, open) << "a unit that does not listen is given nothing";
}

TEST(VoiceProcessing, AReadWithoutEnoughCapturedDataGivesNothing)
{
    EnhancedMicrophoneManager manager;
    VoiceMicrophoneInput input(nullptr, &manager);
    EXPECT_EQ(input.maximumLevel(), 4096);
    EXPECT_TRUE(input.isShared());
    VoiceMicrophoneInput none(nullptr, nullptr);
    EXPECT_EQ(none.start(512), 0); // no enhanced manager
    std::vector<int16_t> captured = tone(640, 16000, 300, 3000);
    // 640 samples of two bytes each make the 1,280 ready bytes expected below.
    input.captured(reinterpret_cast<const uint8_t*>(captured.data()), int32_t(captured.size() * 2));
    EXPECT_EQ(input.readyBytes(), 1280u);
    std::vector<int16_t> destination(256);
    bool gotData = true, flag = true;
    // The input was never started: read size 0, so 128 bytes more than 0 are wanted and there.
    EXPECT_EQ(input.read(destination.data(), gotData, flag), 1);
    EXPECT_TRUE(gotData);
    VoiceMicrophoneInput empty(nullptr, &manager);
    // The result is 1 here as well, so only gotData tells a reader whether samples arrived. It was
    // true after the read before, so this call must have cleared it.
    EXPECT_EQ(empty.read(destination.data(), gotData, flag), 1);
    EXPECT_FALSE(gotData);
}

} // namespace
} // namespace tapestry

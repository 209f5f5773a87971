/*
 * Drives the pieces that let late audio catch up: a latency estimate built from arrival times, two
 * stages that shorten a block of 16-bit samples, and the buffers and outputs around them. Both
 * stages are called alike: process takes a block, its frame count, an interval and the format
 * flags, rewrites the samples in place and returns how many frames remain. An interval of N above
 * 1 removes about one frame in N, and 0 asks for no shortening. Each test builds its own objects,
 * because the estimator and the resampler carry state between calls.
 */
#include "runtime/media/AudioCatchUpStages.h"
#include "runtime/media/AudioLatencyEstimator.h"
#include "runtime/media/AudioQueueOutput.h"
#include "runtime/media/SpeakerManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tapestry {
namespace {

TEST(AudioLatencyEstimator, WeightsTheNewestWindowsMostWithinTheBounds)
{
    AudioLatencyEstimator fresh;
    EXPECT_EQ(fresh.estimate(), 120u);
    EXPECT_EQ(fresh.maximum(), 3000);

    // Steady arrival: every window's spread stays 0.
    AudioLatencyEstimator steady;
    // Clock minus timestamp is 300 at each step. Only a change in that offset counts, not its
    // size, so the estimate stays at 120.
    for (int i = 0; i < 2000; ++i)
        steady.add(uint32_t(i * 20), 20, i * 20 + 300);
    EXPECT_EQ(steady.estimate(), 120u);

    // One completed window with a spread of 1000 ms, the rest unset.
    AudioLatencyEstimator one;
    // The offsets are 0 and 1000. The newest window weighs 987 of 2582 and the unset ones count as
    // 120, so (987 * 1000 + 1595 * 120) / 2582 = 456.4, cut to 456.
    one.add(0, 5000, 0);
    one.add(5000, 5001, 6000);
    EXPECT_EQ(one.currentWindow(), 1);
    EXPECT_EQ(one.estimate(), 456u);

    // Every window spread above 3000 ms.
    AudioLatencyEstimator wide;
    for (int w = 0; w < 16; ++w) {
        wide.add(0, 5000, 0);
        wide.add(0, 5001, 4000);
    }
    EXPECT_EQ(wide.estimate(), 3000u);

    // A timestamp ahead of the clock still gives a usable offset; carry keeps the spread.
    AudioLatencyEstimator ahead;
    // The offsets -100000 and -99000 give a spread of 1000. After carry they start afresh at 0 and
    // reach 500, and the window counts 1000 + 500 = 1500. A plain range over all four would be
    // above 100000.
    ahead.add(100000, 10, 0);
    ahead.add(100000, 10, 1000);
    ahead.carry();
    ahead.add(0, 10, 0);
    ahead.add(0, 10001, 500);
    EXPECT_EQ(ahead.estimate(), uint32_t((987 * 1500.0 + 120 * 1595.0) / 2582));
}

TEST(AudioCatchUp, DropperRemovesEveryIntervalthFrame)
{
    SampleDropStage dropper;
    std::vector<int16_t> mono { 0, 1, 2, 3, 4, 5, 6, 7 };
    CatchUpBlock block { mono.data(), 16 };
    int32_t flags = 0x52 & ~1;
    // Frames 0 and 4 go, the first of each group of four, and the others move down to close the
    // gaps.
    ASSERT_EQ(dropper.process(block, 8, 4, flags), 6);
    EXPECT_EQ(std::vector<int16_t>(mono.begin(), mono.begin() + 6), (std::vector<int16_t> { 1, 2, 3, 5, 6, 7 }));
    std::vector<int16_t> stereo;
    for (int16_t i = 0; i < 8; ++i) {
        stereo.push_back(int16_t(i * 10));
        stereo.push_back(int16_t(i * 10 + 1));
    }
    CatchUpBlock stereoBlock { stereo.data(), 32 };
    int32_t stereoFlags = 0x0F;
    ASSERT_EQ(dropper.process(stereoBlock, 8, 4, stereoFlags), 6);
    EXPECT_EQ(stereo[0], 10);
    EXPECT_EQ(stereo[1], 11);
    // Sample 6 is the left half of output frame 3, which was input frame 5. Whole frames are
    // dropped, so left and right stay paired.
    EXPECT_EQ(stereo[6], 50);
    EXPECT_EQ(dropper.process(stereoBlock, 6, 0, stereoFlags), 6);
    EXPECT_EQ(dropper.drain(nullptr, 10), 0);
}

// The channel number shifts the phase, so left and right differ and a mix-up between them would
// show in a comparison.
std::vector<int16_t> sine(int32_t frames, int32_t channels, double amplitude = 10000)
{
    std::vector<int16_t> out;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lround(amplitude * std::sin(0.05 * i + c))));
    return out;
}

TEST(AudioCatchUp, ResamplerSpeedsUpByTheIntervalAndKeepsItsState)
{
    ResampleStage stage;
    std::vector<int16_t> block = sine(1600, 1);
    CatchUpBlock b { block.data(), int32_t(block.size() * 2) };
    int32_t flags = 0x52; // Nellymoser 8 kHz mono
    EXPECT_EQ(ResampleStage::sampleRate(flags), 8000);
    EXPECT_EQ(stage.process(b, 1600, 0, flags), 1600); // no resampler yet: unchanged
    EXPECT_FALSE(stage.hasResamplers());
    int32_t made = stage.process(b, 1600, 16, flags);
    EXPECT_DOUBLE_EQ(stage.ratio(), 16.0 / 15.0);
    // One frame in 16 is lost: 1600 * 15 / 16 = 1500.
    EXPECT_NEAR(made, 1500, 20);
    EXPECT_EQ(stage.process(b, 1600, 0, flags), 1600 - 0 * 1); // ratio back to 1.0 keeps the resamplers
    EXPECT_TRUE(stage.hasResamplers());
    EXPECT_DOUBLE_EQ(stage.ratio(), 1.0);
}

TEST(AudioCatchUp, ALongBlockComesOutWholeAsTwoPiecesWould)
{
    for (int32_t channels : { 1, 2 }) {
        int32_t flags = channels == 2 ? 0x0F : 0x0E;
        std::vector<int16_t> whole = sine(5000, channels);
        // Both pieces are copied before any processing, because process overwrites whole with its
        // output.
        std::vector<int16_t> first(whole.begin(), whole.begin() + 4096 * channels);
        std::vector<int16_t> second(whole.begin() + 4096 * channels, whole.end());
        ResampleStage one, two;
        CatchUpBlock w { whole.data(), int32_t(whole.size() * 2) };
        int32_t made = one.process(w, 5000, 8, flags);
        CatchUpBlock p1 { first.data(), int32_t(first.size() * 2) };
        CatchUpBlock p2 { second.data(), int32_t(second.size() * 2) };
        int32_t a = two.process(p1, 4096, 8, flags);
        // The same stage takes the remaining 904 frames, so the state left by the first piece
        // carries over the join. A new stage here would lose it.
        int32_t b = two.process(p2, 904, 8, flags);
        // Interval 8 should leave about 5000 * 7 / 8 = 4375 frames. The totals must agree before
        // the loops below index whole from a * channels.
        ASSERT_GT(made, 4000) << channels;
        ASSERT_EQ(made, a + b) << channels;
        for (int32_t i = 0; i < a * channels; ++i)
            ASSERT_EQ(whole[size_t(i)], first[size_t(i)]) << i;
        for (int32_t i = 0; i < b * channels; ++i)
            ASSERT_EQ(whole[size_t(a * channels + i)], second[size_t(i)]) << i;
    }
}

TEST(AudioCatchUp, StereoMidPlusSideIsClamped)
{
    ResampleStage stage;
    std::vector<int16_t> loud;
    for (int i = 0; i < 256; ++i) {
        loud.push_back(32767);
        loud.push_back(-32768);
    }
    CatchUpBlock b { loud.data(), int32_t(loud.size() * 2) };
    int32_t flags = 0x0F;
    int32_t made = stage.process(b, 256, 1, flags); // ratio 1: passed through as mid and side
    ASSERT_EQ(made, 256);
    EXPECT_EQ(loud[200], 32767);
    // Halves cut towards zero give mid (32767 - 32768) / 2 = 0 and side (32767 + 32768) / 2 =
    // 32767, so the right channel comes back as 0 - 32767, one short of its input.
    EXPECT_EQ(loud[201], -32767);
}

TEST(AudioCatchUp, CameraFrameDescriptorTakesEachNewFrame)
{
    int settings = 0;
    std::unique_ptr<CameraFrameDescriptor> d(CameraFrameDescriptor::create(&settings, 320, 240, 15.0f));
    EXPECT_EQ(d->framePixels, nullptr);
    EXPECT_EQ(d->frameWord, 0);
    uint32_t pixels[4] {};
    d->setFrame(pixels, 7);
    // The descriptor keeps the pointer itself, not a copy of the pixels, so the array has to
    // outlive its use.
    EXPECT_EQ(d->framePixels, pixels);
    EXPECT_EQ(d->frameWord, 7);
    EXPECT_EQ(d->width, 320);
}

TEST(AudioSampleBuffers, PoolsReuseBuffersOfTheSameSizeAndReplaceOthers)
{
    AudioSampleBuffer* fresh = AudioSampleBuffer::create(64);
    EXPECT_EQ(fresh->length, 0u);
    EXPECT_TRUE(fresh->inUse); // not free
    EXPECT_EQ(fresh->capacity, 64u);
    EXPECT_EQ(fresh->owner, nullptr);
    AudioSampleBuffer::release(fresh);
    AudioSampleBuffer::release(nullptr);

    SoundChunkList pool;
    SoundChunk* a = pool.request(128);
    pool.giveBack(a);
    EXPECT_EQ(pool.request(128), a);
    pool.giveBack(a);
    static int replaced = 0;
    // The free 128-byte chunk does not fit, so it is replaced: the callback runs once and the
    // count stays at 1. The pointer a must not be used after this.
    SoundChunk* b = pool.request(256, [](SoundChunk*) { ++replaced; });
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(pool.count(), 1);
    pool.request(256); // none free: one more
    EXPECT_EQ(pool.count(), 2);
}

TEST(AudioSampleBuffers, SpeakerManagerAddsRemovesAndAnswersSilence)
{
    struct Output final : SpeakerOutput {
        void stopOutput() override { ++stops; }
        void restartOutput() override { ++restarts; }
        bool lastMessageEmpty() override { return empty; }
        int stops = 0, restarts = 0;
        bool empty = true;
    } a, b, stranger;
    // The manager is declared after the outputs and so destroyed before them, which matters
    // because a is still registered at the end.
    std::unique_ptr<SpeakerManager> manager(SpeakerManager::create());
    EXPECT_TRUE(manager->allSilent());
    manager->add(&a);
    manager->add(&b);
    manager->remove(&stranger);
    EXPECT_EQ(manager->count(), 2);
    b.empty = false;
    EXPECT_FALSE(manager->allSilent());
    manager->stopOutputs();
    manager->restartOutputs();
    // One stop and one restart for each of the two registered outputs.
    EXPECT_EQ(a.stops + b.stops + a.restarts + b.restarts, 4);
    manager->remove(&b);
    EXPECT_TRUE(manager->allSilent());
    EXPECT_EQ(manager->count(), 1);
}

} // namespace
} // namespace tapestry

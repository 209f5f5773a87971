#include "runtime/media/TempoFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tapestry {
namespace {

// Frames of a tone (interleaved when stereo), from frame `from` on.
std::vector<int16_t> tone(int32_t frames, int32_t channels, double hz, int32_t rate, int64_t from = 0)
{
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    for (int32_t i = 0; i < frames; ++i) {
        const double t = double(from + i) / rate;
        out[size_t(i) * size_t(channels)] = int16_t(std::lround(8000 * std::sin(2 * M_PI * hz * t)));
        if (channels == 2)
            out[size_t(i) * 2 + 1] = int16_t(std::lround(4000 * std::sin(2 * M_PI * hz * 1.5 * t)));
    }
    return out;
}

// Runs `total` frames through the filter in calls of `step`; answers every frame it gave.
std::vector<int16_t> runFilter(
    TempoFilter& filter, int32_t total, int32_t step, int32_t n, uint32_t format, int32_t channels, int32_t rate)
{
    std::vector<int16_t> out;
    for (int32_t done = 0; done < total; done += step) {
        const int32_t frames = std::min(step, total - done);
        std::vector<int16_t> buffer = tone(frames, channels, 200, rate, done);
        buffer.resize(size_t(TempoFilter::kMaxFrames) * 2 * size_t(channels));
        const int32_t made = filter.process(buffer.data(), frames, n, int32_t(buffer.size() * sizeof(int16_t)), format);
        out.insert(out.end(), buffer.begin(), buffer.begin() + made * channels);
    }
    return out;
}

TEST(TempoFilter, BlockSizesAndSpeedsOfTheCatchUpCounts)
{
    struct Case {
        int32_t n;
        int32_t total;
        int32_t out;
    } cases[] = {
        // n = 10 at 44.1 kHz: blocks of 1644 in, 1480 out; 16,440 frames give 14,800.
        { 10, 16440, 14800 },
        // n = 2 doubles the speed.
        { 2, 2960 * 5, 1480 * 5 },
        // 16: 1578 in per 1480 out.
        { 16, 1578 * 7, 1480 * 7 },
    };
    for (const Case& c : cases) {
        TempoFilter filter;
        const std::vector<int16_t> out = runFilter(filter, c.total, 4000, c.n, 0x0E, 1, 44100);
        EXPECT_EQ(int32_t(out.size()), c.out) << c.n;
    }
    TempoStretcher stretcher;
    stretcher.configure(10.0 / 9, 44100);
    EXPECT_EQ(stretcher.outBlock(), 1480);
    EXPECT_EQ(stretcher.inBlock(), 1644);
    // The table, and rates beyond it.
    for (auto [rate, block] : std::vector<std::pair<int32_t, int32_t>> { { 8000, 270 }, { 10000, 270 }, { 11025, 360 },
             { 12000, 370 }, { 16000, 510 }, { 22050, 730 }, { 44000, 1200 }, { 44100, 1480 }, { 48000, 1567 } })
        EXPECT_EQ(TempoStretcher::outBlockForRate(rate), block) << rate;
    // Working rates: the rate index, but speech codecs at their own rates.
    for (auto [format, rate] :
        std::vector<std::pair<uint32_t, int32_t>> { { 0x02, 5512 }, { 0x06, 11025 }, { 0x0A, 22050 }, { 0x0E, 44100 },
            { 0xB6, 16000 }, { 0x46, 16000 }, { 0x56, 8000 }, { 0x76, 8000 }, { 0x86, 8000 }, { 0x66, 11025 } })
        EXPECT_EQ(TempoFilter::workingRate(format), rate) << format;
}

TEST(TempoFilter, PassesThroughAtFactorOneAndRefusesLongRuns)
{
    // No catch-up and no stretcher yet: the run is left as it is.
    TempoFilter idle;
    std::vector<int16_t> samples = tone(1000, 1, 200, 44100);
    const std::vector<int16_t> original = samples;
    EXPECT_EQ(idle.process(samples.data(), 1000, 0, 2000, 0x0E), 1000);
    EXPECT_EQ(samples, original);
    EXPECT_EQ(idle.stretchers(), 0);
    // A factor of exactly 1 passes whole blocks through unchanged (the first waits in staging).
    TempoFilter unity;
    const std::vector<int16_t> out = runFilter(unity, 2960, 1000, 1, 0x0E, 1, 44100);
    ASSERT_EQ(out.size(), 2960u);
    EXPECT_EQ(out, tone(2960, 1, 200, 44100));
    EXPECT_EQ(unity.stretchers(), 1);
    // Runs above 4096 frames give nothing.
    std::vector<int16_t> longRun(4097 * 2);
    EXPECT_EQ(unity.process(longRun.data(), 4097, 16, int32_t(longRun.size() * 2), 0x0E), 0);
    // A partial block waits in staging; flush hands it out.
    TempoFilter partial;
    std::vector<int16_t> some = tone(700, 1, 200, 44100);
    EXPECT_EQ(partial.process(some.data(), 700, 16, 4096, 0x0E), 0);
    std::vector<int16_t> flushed(1000);
    EXPECT_EQ(partial.flush(flushed.data(), 1000), 700);
    EXPECT_EQ(std::vector<int16_t>(flushed.begin(), flushed.begin() + 700), tone(700, 1, 200, 44100));
}

TEST(TempoFilter, SpeedsUpStereoWithoutBreaksOrAChangeOfPitch)
{
    for (int32_t channels : { 1, 2 }) {
        TempoFilter filter;
        const uint32_t format = channels == 2 ? 0x0F : 0x0E;
        const int32_t total = 1578 * 40;
        const std::vector<int16_t> out = runFilter(filter, total, 1093, 16, format, channels, 44100);
        EXPECT_EQ(filter.stretchers(), channels);
        ASSERT_EQ(out.size(), size_t(1480 * 40 * channels));
        // No jumps: neighbouring samples of the 200 Hz tone differ by at most its steepest slope
        // (228 a frame) and what a cross-fade adds.
        int32_t steepest = 0;
        for (size_t i = size_t(channels); i < out.size(); ++i)
            steepest = std::max(steepest, std::abs(int32_t(out[i]) - out[i - size_t(channels)]));
        EXPECT_LT(steepest, 400) << channels;
        // The pitch stays: zero crossings of the left side come every 110 frames or so.
        int32_t crossings = 0;
        for (size_t i = size_t(channels); i < out.size(); i += size_t(channels))
            crossings += (out[i - size_t(channels)] < 0) != (out[i] < 0);
        const double frames = double(out.size()) / channels;
        EXPECT_NEAR(frames / crossings, 44100.0 / 400, 3) << channels;
    }
}

TEST(TempoStretcher, SlowsDownWithoutBreaksOrAChangeOfPitch)
{
    // A factor of each first-lag rule (inBlock / outBlock from 0.9 down to 0.5), and one below the
    // slowest, which plays at 0.5.
    struct Case {
        double factor;
        int32_t inBlock;
    } cases[] = { { 0.9, 1332 }, { 0.63, 932 }, { 0.58, 858 }, { 0.52, 769 }, { 0.5, 740 }, { 0.3, 740 } };
    for (const Case& c : cases) {
        TempoStretcher stretcher;
        stretcher.configure(c.factor, 44100);
        EXPECT_EQ(stretcher.inBlock(), c.inBlock) << c.factor;
        constexpr int32_t kBlocks = 30;
        const int32_t total = c.inBlock * kBlocks + 100;
        const std::vector<int16_t> input = tone(total, 1, 200, 44100);
        std::vector<int16_t> out;
        for (int32_t done = 0; done < total; done += 1000) {
            const int32_t frames = std::min(1000, total - done);
            std::vector<int16_t> buffer(8192);
            int32_t splice = 0;
            const int32_t made = stretcher.process(
                input.data() + done, frames, buffer.data(), int32_t(buffer.size()), false, -1, splice);
            ASSERT_LE(made, int32_t(buffer.size()));
            out.insert(out.end(), buffer.begin(), buffer.begin() + made);
        }
        // Every whole block in gives a whole block out; the rest waits.
        ASSERT_EQ(out.size(), size_t(1480 * kBlocks)) << c.factor;
        EXPECT_EQ(stretcher.staged(), 100);
        // No jumps and no silent stretches: repeats join where the tone matches itself.
        int32_t steepest = 0;
        for (size_t i = 1; i < out.size(); ++i)
            steepest = std::max(steepest, std::abs(int32_t(out[i]) - out[i - 1]));
        EXPECT_LT(steepest, 400) << c.factor;
        for (size_t at = 0; at + 1480 <= out.size(); at += 1480) {
            const int32_t peak = std::abs(*std::max_element(out.begin() + long(at), out.begin() + long(at + 1480),
                [](int16_t a, int16_t b) { return std::abs(int32_t(a)) < std::abs(int32_t(b)); }));
            EXPECT_GT(peak, 7000) << c.factor << " block " << at / 1480;
        }
        // The pitch stays: a zero crossing every 110 frames or so.
        int32_t crossings = 0;
        for (size_t i = 1; i < out.size(); ++i)
            crossings += (out[i - 1] < 0) != (out[i] < 0);
        EXPECT_NEAR(double(out.size()) / crossings, 44100.0 / 400, 3) << c.factor;
    }
}

} // namespace
} // namespace tapestry

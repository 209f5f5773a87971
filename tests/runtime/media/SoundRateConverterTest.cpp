#include "runtime/media/SoundRateConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tapestry {
namespace {

constexpr int kDeviceRate = 44100;

// One second of stereo: 440 Hz plus a tone at 30% of the input's Nyquist rate on the left, 1 kHz
// on the right.
std::vector<int16_t> twoTones(int rate)
{
    std::vector<int16_t> frames(size_t(rate) * 2);
    for (int i = 0; i < rate; ++i) {
        const double t = double(i) / rate;
        frames[2 * i] = int16_t(8000 * std::sin(2 * M_PI * 440 * t) + 6000 * std::sin(2 * M_PI * 0.15 * rate * t));
        frames[2 * i + 1] = int16_t(7000 * std::sin(2 * M_PI * 1000 * t));
    }
    return frames;
}

// Ours, fed in uneven pieces into uneven output room, as the mixer feeds it.
std::vector<int16_t> convertInPieces(const std::vector<int16_t>& in, int rate)
{
    SoundRateConverter converter;
    converter.reset(rate, kDeviceRate);
    const int frames = int(in.size() / 2);
    std::vector<int16_t> out(size_t(int64_t(frames) * kDeviceRate / rate + 64) * 2);
    int written = 0;
    for (int position = 0; position < frames;) {
        const int piece = std::min(frames - position, 97 + position % 300);
        const int room = std::min(int(out.size() / 2) - written, 400);
        int32_t consumed = 0;
        written += converter.convert(in.data() + 2 * position, piece, 2, out.data() + 2 * written, room, 2, consumed);
        position += consumed;
    }
    out.resize(size_t(written) * 2);
    return out;
}

// libswresample's conversion with its default filter. Ours lags its input by 16 frames, so the
// oracle's input is the same signal after 16 frames of silence.
std::vector<int16_t> convertWithSwresample(const std::vector<int16_t>& in, int rate)
{
    std::vector<int16_t> delayed(32, 0);
    delayed.insert(delayed.end(), in.begin(), in.end());
    SwrContext* context = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(
            &context, &stereo, AV_SAMPLE_FMT_S16, kDeviceRate, &stereo, AV_SAMPLE_FMT_S16, rate, 0, nullptr)
            < 0
        || swr_init(context) < 0) {
        swr_free(&context);
        return {};
    }
    const int frames = int(delayed.size() / 2);
    std::vector<int16_t> out(size_t(int64_t(frames) * kDeviceRate / rate + 4096) * 2);
    const auto* input = reinterpret_cast<const uint8_t*>(delayed.data());
    auto* output = reinterpret_cast<uint8_t*>(out.data());
    int made = swr_convert(context, &output, int(out.size() / 2), &input, frames);
    output = reinterpret_cast<uint8_t*>(out.data() + 2 * std::max(made, 0));
    made += swr_convert(context, &output, int(out.size() / 2) - made, nullptr, 0);
    swr_free(&context);
    out.resize(size_t(std::max(made, 0)) * 2);
    return out;
}

// Rates the mixer meets that are not powers of two of its own (MP3 at 48 and 32 kHz, the voice
// codecs at 16 and 8 kHz), and one that is: within 32 LSB of the oracle on signals of up to 14,000,
// at least 55 dB apart, away from the first and last 200 frames.
TEST(SoundRateConverter, AgreesWithLibswresampleForRatesOtherThanPowersOfTwo)
{
    for (const int rate : { 48000, 32000, 16000, 8000, 22050 }) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> in = twoTones(rate);
        const std::vector<int16_t> ours = convertInPieces(in, rate);
        const std::vector<int16_t> oracle = convertWithSwresample(in, rate);
        ASSERT_EQ(ours.size(), size_t(kDeviceRate) * 2);
        ASSERT_GE(oracle.size(), ours.size());
        double error = 0, signal = 0;
        int worst = 0;
        for (size_t i = 400; i + 400 < ours.size(); ++i) {
            const int difference = ours[i] - oracle[i];
            error += double(difference) * difference;
            signal += double(oracle[i]) * oracle[i];
            worst = std::max(worst, std::abs(difference));
        }
        EXPECT_LE(worst, 32);
        EXPECT_GE(10 * std::log10(signal / std::max(error, 1.0)), 55.0);
    }
}

TEST(SoundRateConverter, PiecesGiveTheSameFramesAsOneCallAndMonoIsDuplicated)
{
    const std::vector<int16_t> in = twoTones(16000);
    const std::vector<int16_t> pieces = convertInPieces(in, 16000);
    SoundRateConverter whole;
    whole.reset(16000, kDeviceRate);
    std::vector<int16_t> out(pieces.size() + 64);
    int32_t consumed = 0;
    const int32_t written = whole.convert(in.data(), 16000, 2, out.data(), int32_t(out.size() / 2), 2, consumed);
    EXPECT_EQ(consumed, 16000);
    ASSERT_EQ(size_t(written) * 2, pieces.size());
    EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), out.begin()));

    // A mono input comes out in both sides; a full output stops taking input.
    std::vector<int16_t> mono(800);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = in[2 * i];
    SoundRateConverter converter;
    converter.reset(8000, kDeviceRate);
    std::vector<int16_t> stereo(200 * 2);
    const int32_t made = converter.convert(mono.data(), 800, 1, stereo.data(), 200, 2, consumed);
    EXPECT_EQ(made, 200);
    EXPECT_LT(consumed, 800);
    EXPECT_LE(converter.inputFramesFor(200), 200 * 8000 / kDeviceRate + 2);
    for (int i = 0; i < made; ++i)
        EXPECT_EQ(stereo[2 * i], stereo[2 * i + 1]);
}

} // namespace
} // namespace tapestry

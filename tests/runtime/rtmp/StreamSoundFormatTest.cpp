/*
 * Checks the arithmetic that turns a sound message's format byte and payload length into a sample
 * rate and count, converts speech to a rate the output plays, and picks a time compression
 * strength. Tables of cases drive it; the stretching of samples is checked on a ramp, where lost
 * or disordered samples show at once.
 */
#include "runtime/rtmp/StreamSoundFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

TEST(StreamSoundFormat, RatesAndSamplesPerMessage)
{
    struct Case {
        uint8_t format;
        uint32_t length;
        int32_t rate;
        int32_t samples;
    } cases[] = {
        { 0x52, 128, 8000, 512 }, // Nellymoser 8 kHz: 256 per 64 bytes
        { 0x52, 0, 8000, 256 },
        { 0x42, 0, 16000, 768 },
        { 0x6E, 0, 44100, 2048 }, // Nellymoser at 44 kHz with no payload
        { 0x66, 0, 11025, 512 },
        { 0xB2, 90, 16000, 640 }, // Speex: two frames
        { 0x72, 160, 8000, 160 },
        { 0x0F, 400, 44100, 100 }, // PCM 16-bit stereo
        { 0x0A, 0, 22050, 512 },
        { 0x1E, 0, 44100, 2048 },
        { 0x2F, 0, 44100, 1152 }, // MP3 keeps the previous count
        { 0x9F, 0, 44100, 1024 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatSampleRate(c.format), c.rate) << int(c.format);
        // No row but the MP3 one expects 1152, so a previous count passed through by mistake would
        // show.
        EXPECT_EQ(samplesPerMessage(c.format, c.length, 1152), c.samples) << int(c.format);
    }
}

TEST(StreamSoundFormat, SpeechConvertsToARateTheOutputPlays)
{
    // Samples grow by the ratio of the rates, rounded down: 160 * 11025 / 8000 = 220.5 gives 220.
    // Nellymoser rounds for each block of 256, so 512 gives 2 * 352 = 704 and not 705.
    struct Case {
        uint8_t format;
        uint32_t length;
        int32_t decoded;
        uint8_t outFormat;
        int32_t outSamples;
    } cases[] = {
        { 0x52, 128, 512, 0x06, 704 }, // a 129-byte Nellymoser 8 kHz message: 704 samples at 11,025 Hz
        { 0x42, 64, 256, 0x0A, 352 },
        { 0xB2, 60, 320, 0x0A, 441 }, // Speex 320 samples: 441 at 22,050 Hz
        { 0x72, 160, 160, 0x06, 220 },
        { 0x82, 80, 80, 0x06, 110 },
    };
    for (const Case& c : cases) {
        SpeechConversion out;
        ASSERT_TRUE(speechConversion(c.format, c.length, c.decoded, out)) << int(c.format);
        EXPECT_EQ(out.format, c.outFormat) << int(c.format);
        EXPECT_EQ(out.samples, c.outSamples) << int(c.format);
        EXPECT_EQ(formatSampleRate(out.format), c.outFormat == 0x06 ? 11025 : 22050);
    }
    SpeechConversion none;
    EXPECT_FALSE(speechConversion(0x2F, 400, 1152, none));

    // A ramp stays a ramp; the first two and the last sample keep their values.
    std::vector<int16_t> samples(441, 0);
    for (int i = 0; i < 320; ++i)
        samples[size_t(i)] = int16_t(i * 10);
    // Stretching works in place, so the buffer already has room for all 441 results.
    stretchSamples(samples.data(), 320, 441);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 10);
    EXPECT_EQ(samples[440], 3190);
    for (size_t k = 3; k < 440; ++k)
        ASSERT_GE(samples[k], samples[k - 1]) << k;
    // Output 220 lies near input 159.6, about 1596; the tolerance is one input step.
    EXPECT_NEAR(samples[220], 220 * 320.0 / 441 * 10, 10);
}

TEST(StreamSoundFormat, TimeCompressionStrengthByBufferedLength)
{
    // The strength number falls as the buffer grows, and it is 0 up to and including 1200.
    struct Case {
        int32_t buffered;
        int32_t strength;
    } cases[] = { { 2300, 16 }, { 2200, 32 }, { 1700, 32 }, { 1600, 64 }, { 1301, 64 }, { 1250, 128 }, { 1201, 128 },
        { 1200, 0 }, { 1150, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(timeCompressionStrength(c.buffered, 1000), c.strength) << c.buffered;
}

} // namespace
} // namespace tapestry

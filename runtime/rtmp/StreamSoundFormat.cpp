/*
 * Derives playback figures from a sound message's format byte: its sample rate, the samples it
 * holds and, for speech codecs, the format and sample count to convert to. Bits 2 and 3 select one
 * of four rates, bit 1 means 16-bit samples and bit 0 stereo, though several codecs override these
 * with fixed values. Separate helpers stretch decoded samples in place and grade how far a buffer
 * exceeds its target.
 */
#include "runtime/rtmp/StreamSoundFormat.h"

namespace tapestry {

int32_t soundRateOfIndex(uint8_t format)
{
    static const int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    return kRates[(format >> 2) & 3];
}

int32_t formatSampleRate(uint8_t format)
{
    switch (soundCodecOf(format)) {
    case kCodecNellymoser8k:
    case kCodecG711ALaw:
    case kCodecG711MuLaw:
        return 8000;
    case kCodecNellymoser16k:
    case kCodecSpeex:
        return 16000;
    default:
        return soundRateOfIndex(format);
    }
}

int32_t samplesPerMessage(uint8_t format, uint32_t payloadLength, int32_t previous)
{
    // Halvings from 44100 Hz: 0 at that rate, 3 at 5512, so an empty PCM message counts as 1024 or
    // 128 samples.
    int32_t shift = 3 - ((format >> 2) & 3);
    switch (soundCodecOf(format)) {
    case kCodecPcm:
    case kCodecPcmLittleEndian: {
        if (payloadLength == 0)
            return 1024 >> shift;
        uint32_t frame = ((format & 2) ? 2u : 1u) * ((format & 1) ? 2u : 1u);
        return static_cast<int32_t>(payloadLength / frame);
    }
    case kCodecAdpcm:
        return 2048 >> shift;
    case kCodecMp3:
    case kCodecAac:
        return previous;
    case kCodecNellymoser16k:
    case kCodecNellymoser8k:
    case kCodecNellymoser: {
        // Whole 64-byte blocks give 256 samples each; dividing first drops a partial block, so 100
        // bytes count as 256.
        if (payloadLength > 0)
            return static_cast<int32_t>(payloadLength / 64 * 256);
        if (soundCodecOf(format) == kCodecNellymoser16k)
            return 768;
        if (soundCodecOf(format) == kCodecNellymoser8k)
            return 256;
        int32_t rate = soundRateOfIndex(format);
        int32_t samples = rate > 11000 ? 512 : 256;
        if (rate > 20000)
            samples *= 2;
        if (rate > 40000)
            samples *= 2;
        return samples;
    }
    case kCodecG711ALaw:
    case kCodecG711MuLaw:
        return 160;
    case kCodecSpeex:
        return 640;
    default:
        return 1024;
    }
}

// Formats 0x0A and 0x06 are 16-bit mono at 22050 and 11025 Hz. A 256-sample block becomes 352,
// from 256 * 11025 / 8000 = 352.8 cut down. When the result is false, out is left untouched.
bool speechConversion(uint8_t format, uint32_t payloadLength, int32_t decoded, SpeechConversion& out)
{
    switch (soundCodecOf(format)) {
    case kCodecNellymoser16k:
        out.format = 0x0A;
        out.samples = static_cast<int32_t>(payloadLength / 64 * 352);
        return true;
    case kCodecNellymoser8k:
        out.format = 0x06;
        out.samples = static_cast<int32_t>(payloadLength / 64 * 352);
        return true;
    case kCodecG711ALaw:
    case kCodecG711MuLaw:
        out.format = 0x06;
        out.samples = static_cast<int32_t>(int64_t(decoded) * 11025 / 8000);
        return true;
    case kCodecSpeex:
        out.format = 0x0A;
        // Widened to 64 bits because the product would overflow 32 bits above 97,391 samples; 640
        // samples give 882.
        out.samples = static_cast<int32_t>(int64_t(decoded) * 22050 / 16000);
        return true;
    default:
        return false;
    }
}

// Interpolates linearly within one buffer, which must have room for output frames of interleaved
// channels. Stretching 4 frames to 8, frame 5 falls at 2.5 and becomes the mean of source frames 2
// and 3.
void stretchSamples(int16_t* samples, int32_t decoded, int32_t output, int32_t channels)
{
    if (decoded <= 0 || output <= decoded || channels <= 0)
        return;
    const double step = double(output) / double(decoded);
    for (int32_t c = 0; c < channels; ++c) {
        int16_t* s = samples + c;
        const int16_t last = s[(decoded - 1) * channels];
        // From the end down, so that every source sample is read before it is overwritten.
        for (int32_t k = output - 2; k >= 2; --k) {
            const double x = k / step;
            const int32_t i = static_cast<int32_t>(x);
            const int32_t next = i + 1 < decoded ? i + 1 : decoded - 1;
            const double value = s[i * channels] + (x - i) * (s[next * channels] - s[i * channels]);
            s[k * channels] = static_cast<int16_t>(value);
        }
        s[(output - 1) * channels] = last;
    }
}

// The result falls as the surplus grows, so the largest surplus is tested first. For a target of
// 1000 ms, 1200 gives 0, 1250 gives 128, 1500 gives 64, 2000 gives 32 and 2300 gives 16.
int32_t timeCompressionStrength(int32_t bufferedMs, int32_t targetMs)
{
    if (double(bufferedMs) <= 1.2 * double(targetMs))
        return 0;
    if (bufferedMs > targetMs + 1200)
        return 16;
    if (bufferedMs > targetMs + 600)
        return 32;
    if (bufferedMs > targetMs + 300)
        return 64;
    return 128;
}

} // namespace tapestry

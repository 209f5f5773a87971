/*
 * Derives playback numbers from a sound's format word and its stored bytes. One method fills in
 * the rate, channels, sample size and first MP3 frame, another raises the sample count from the
 * data, and the rest answer questions about the codec alone. The data address is resolved anew in
 * each call and not kept, because the owner's storage can move.
 */
#include "runtime/media/SoundFormat.h"

#include "runtime/media/Mp3FrameHeader.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

void SoundFormat::prepare()
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    sampleRate = kRates[rateCode()];
    channels = (format & 1) ? 2 : 1;
    bytesPerSample = (format & 2) ? 2 : 1;
    mp3FrameBytes = 0;
    mp3SamplesPerFrame = 0;
    Mp3FrameHeader header;
    // An MP3 header is four bytes, so shorter data is not offered to the parser and the frame
    // fields stay 0.
    const uint8_t* data = sampleDataLength >= 4 ? sampleData() : nullptr;
    if (codec() == kMp3 && data && header.parse(data)) {
        mp3FrameBytes = header.frameBytes;
        mp3SamplesPerFrame = header.samplesPerFrame;
    }
}

} // namespace tapestry

namespace tapestry {

void SoundFormat::estimateSamples()
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    const uint8_t* data = sampleDataLength > 0 ? sampleData() : nullptr;
    const int32_t length = data ? sampleDataLength : 0;
    const int32_t stereo = (format & 1) ? 2 : 1;
    double estimate = 0;
    switch (codecValue()) {
    case 0x00:
    case 0x30:
        estimate = double(length / (((format & 2) ? 2 : 1) * stereo));
        break;
    case 0x10:
        // The first byte's top two bits give the code size less 2. With 1,000 stereo bytes and
        // 4-bit codes, 1000 * 8 / 4 / 2 gives 1,000 samples.
        if (length > 0)
            estimate = double(length) * 8.0 / double(2 + (data[0] >> 6)) / stereo;
        break;
    case 0x20:
        for (int32_t p = 0; length - p >= 4;) {
            Mp3FrameHeader header;
            if (data[p] == 0xFF && header.parse(data + p)) {
                // Scaled to the format's rate: a 1,152-sample frame at 44,100 Hz counts as 576 in
                // a 22,050 Hz sound.
                estimate += double(header.samplesPerFrame) * kRates[rateCode()] / header.sampleRate;
                p += header.frameBytes;
            } else {
                ++p;
            }
        }
        break;
    case 0x40:
    case 0x50:
    case 0x60:
        estimate = double(length) * 4.0;
        break;
    default:
        return;
    }
    estimatedSamples = estimate;
    const long rounded = std::lrint(estimate);
    if (rounded > long(sampleCount))
        sampleCount = uint32_t(std::min<long>(rounded, UINT32_MAX));
}

int32_t SoundFormat::playbackRate() const
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    switch (codecValue()) {
    case 0x50:
    case 0x70:
    case 0x80:
        return 8000;
    case 0x40:
    case 0xB0:
        return 16000;
    default:
        return kRates[rateCode()];
    }
}

bool isDecodableSoundFormat(int32_t formatWord)
{
    switch (formatWord & 0xFFF0) {
    case 0x00:
    case 0x10:
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x50:
    case 0x60:
    case 0x70:
    case 0x80:
    case 0xA0:
    case 0xB0:
        return true;
    default:
        return false;
    }
}

} // namespace tapestry

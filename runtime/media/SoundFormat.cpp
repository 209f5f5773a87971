#include "runtime/media/SoundFormat.h"

#include "runtime/media/Mp3FrameHeader.h"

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
    const uint8_t* data = sampleDataLength >= 4 ? sampleData() : nullptr;
    if (codec() == kMp3 && data && header.parse(data)) {
        mp3FrameBytes = header.frameBytes;
        mp3SamplesPerFrame = header.samplesPerFrame;
    }
}

} // namespace tapestry

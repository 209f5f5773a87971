#include "runtime/media/SoundFormat.h"

namespace tapestry {

void SoundFormat::prepare()
{
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    sampleRate = kRates[rateCode()];
    channels = (format & 1) ? 2 : 1;
    bytesPerSample = (format & 2) ? 2 : 1;
}

} // namespace tapestry

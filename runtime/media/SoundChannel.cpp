#include "runtime/media/SoundChannel.h"

#include "runtime/media/SoundDecoder.h"
#include "runtime/media/StreamBlockDecoder.h"

#include <algorithm>

namespace tapestry {

SoundChannel::SoundChannel(void* owner, SecurityContext* context)
    : player(owner)
    , securityContext(context)
{
}

SoundChannel::~SoundChannel() = default;

void SoundChannel::release()
{
    if (--m_refCount <= 0)
        delete this;
}

int32_t SoundChannel::positionMs(int64_t msSinceLastBuffer) const
{
    const int64_t perMs = format.sampleRate / 1000;
    if (!attached || perMs <= 0)
        return 0;
    // The time since the last completed buffer, at most 63 ms, in 44.1 kHz samples.
    const int64_t extra = std::clamp<int64_t>(msSinceLastBuffer * 44, 0, 2772);
    const int shift = format.rateShift();
    return int32_t(((extra >> shift) + (playedSamples >> shift) + perMs / 2) / perMs);
}

void SoundChannel::setDecoder(std::unique_ptr<StreamBlockDecoder> decoder) { m_decoder = std::move(decoder); }

SoundChannel* newSoundObject(void* player, SecurityContext* context) { return new SoundChannel(player, context); }

} // namespace tapestry

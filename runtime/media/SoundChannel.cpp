#include "runtime/media/SoundChannel.h"

#include "runtime/media/SoundDecoder.h"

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

void SoundChannel::setDecoder(std::unique_ptr<SoundDecoder> decoder) { m_decoder = std::move(decoder); }

SoundChannel* newSoundObject(void* player, SecurityContext* context) { return new SoundChannel(player, context); }

} // namespace tapestry

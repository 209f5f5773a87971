/*
 * Wraps media messages as reference-counted samples for a decode pipeline without copying the
 * payload. A sample's data points into its message, so fromMessage takes a message reference and
 * the final release gives it back.
 */
#include "runtime/netstream/MediaSample.h"

#include "runtime/rtmp/MediaMessage.h"

#include <cstdlib>

namespace tapestry {

MediaSample* MediaSample::fromMessage(MediaMessage* message, int32_t kind)
{
    auto* sample = new MediaSample();
    sample->kind = kind;
    sample->timeMs = message->timestamp();
    sample->data = message->data();
    sample->length = message->length();
    message->addRef();
    sample->source = message;
    if (message->kind() == 1 && message->length() > 0) {
        // A first byte of 0x17 gives frame type 1 and codec 7.
        int32_t frameType = message->data()[0] >> 4;
        int32_t codec = message->data()[0] & 0x0F;
        sample->codecClass = codec == 7 ? 5 : 1;
        // Tested before the frame type, because an AVC configuration record also carries frame
        // type 1.
        if (codec == 7 && message->length() > 1 && message->data()[1] == 0)
            sample->priority = kConfiguration;
        else if (frameType >= 1 && frameType <= 3)
            sample->priority = frameType;
    }
    return sample;
}

MediaSample::~MediaSample() = default;

void MediaSample::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // With a source, the bytes belong to the message and must not be freed here.
    if (source)
        source->release();
    else if (kind == kAudioData && ownsData)
        std::free(data);
    delete this;
}

uint32_t MediaSample::presentationTime() const
{
    if (!source)
        return timeMs;
    uint32_t time = source->timestamp();
    if (source->kind() == 1 && source->length() >= 5 && (source->data()[0] & 0x0F) == 7) {
        const uint8_t* p = source->data() + 2;
        int32_t offset = int32_t((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        // Sign extension: 0xFFFFD8 becomes -40, so timestamp 1000 presents at 960.
        if (offset & 0x800000)
            offset -= 0x1000000;
        time = uint32_t(int64_t(time) + offset);
    }
    return time;
}

} // namespace tapestry

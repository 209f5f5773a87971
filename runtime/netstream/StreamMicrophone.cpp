// A microphone's audio on the stream it is attached to.

#include "runtime/netstream/StreamMicrophone.h"

#include "runtime/netstream/NetStreamCore.h"
#include "runtime/rtmp/MediaMessage.h"

#include <cstring>

namespace tapestry {

StreamMicrophone::~StreamMicrophone() { attach(nullptr); }

void StreamMicrophone::attach(MicrophoneInstance* instance)
{
    MicrophoneInstance* previous = m_instance.load();
    if (previous == instance)
        return;
    // The instance stops delivering to this stream before it lets go: no send is under way after.
    if (previous)
        previous->detachStream(this);
    m_audioClock = -1;
    m_instance = instance;
    if (instance)
        instance->attachStream(this);
}

void attachStreamMicrophone(NetStreamCore& stream, MicrophoneInstance* instance)
{
    if (!instance) {
        stream.microphone.reset();
        return;
    }
    if (!stream.microphone)
        stream.microphone = std::make_unique<StreamMicrophone>(stream);
    stream.microphone->attach(instance);
}

bool StreamMicrophone::isPublishing() { return m_stream.mode.load() == 1; }

uint32_t StreamMicrophone::streamId() { return m_stream.streamId.load(); }

void StreamMicrophone::sendAudio(MicrophoneMessage&& message, int32_t clockTime)
{
    m_audioClock = clockTime;
    uint32_t id = m_stream.streamId.load();
    if (id == 0)
        return;
    // The message is the tag's bytes: header byte and codec data (an empty one: nothing), without
    // what follows dataSize for a loopback.
    uint32_t size = std::min<uint32_t>(message.dataSize, uint32_t(message.data.size()));
    MediaMessage* out = MediaMessage::create(size);
    if (!out)
        return;
    out->setType(8);
    out->setTimestamp(message.timestamp);
    out->setStreamId(id);
    if (size)
        std::memcpy(out->data(), message.data.data(), size);
    m_stream.sendOutgoing(out, 0, true);
}

} // namespace tapestry

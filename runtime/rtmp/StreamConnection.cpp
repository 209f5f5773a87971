#include "runtime/rtmp/StreamConnection.h"

#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>

namespace tapestry {

namespace {

class Locked {
public:
    explicit Locked(TMutex& mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~Locked() { m_mutex.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    TMutex& m_mutex;
};

} // namespace

void StreamConnection::addStream(void* stream)
{
    Locked held(streamsLock);
    streams.insert(streams.begin(), stream);
}

void StreamConnection::removeStream(void* stream)
{
    Locked held(streamsLock);
    streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
}

void StreamConnection::queueStatus(StreamStatusRecord record)
{
    Locked held(eventLock);
    events.push_back(std::move(record));
}

void StreamConnection::sendControl(const uint8_t* bytes, size_t length)
{
    controlMessages.emplace_back(bytes, bytes + length);
    wakeWriter();
}

void StreamConnection::registerChannel(MessageChannel* channel, int32_t priority)
{
    registeredChannels.emplace_back(channel, priority);
}

void StreamConnection::unregisterChannel(MessageChannel* channel)
{
    auto& list = registeredChannels;
    list.erase(
        std::remove_if(list.begin(), list.end(), [channel](const auto& entry) { return entry.first == channel; }),
        list.end());
}

MessageChannel::MessageChannel(StreamConnection* connection, void* stream, int32_t maxQueued, int32_t dropCount)
    : m_connection(connection)
    , m_stream(stream)
    , m_maxQueued(maxQueued)
    , m_dropCount(dropCount)
{
}

MessageChannel::~MessageChannel() { reset(); }

void MessageChannel::enqueueOutgoing(MediaMessage* message)
{
    if (!message)
        return;
    uint8_t type = message->type();
    if ((type == 8 || type == 9 || type == 40 || type == 41) && message->streamId() == 0) {
        message->release();
        return;
    }
    {
        Locked held(lock);
        if (m_maxQueued != -1 && int32_t(outgoing.size()) >= m_maxQueued) {
            for (int32_t i = 0; i < m_dropCount && !outgoing.empty(); ++i) {
                outgoing.front()->release();
                outgoing.pop_front();
            }
        }
        outgoing.push_back(message);
    }
    if (m_connection)
        m_connection->wakeWriter();
}

void MessageChannel::reset()
{
    Locked held(lock);
    for (MediaMessage* message : outgoing)
        message->release();
    outgoing.clear();
}

void MessageChannel::setStreamId(uint32_t id)
{
    Locked held(lock);
    m_streamId = id;
    for (MediaMessage* message : outgoing)
        message->setStreamId(id);
}

} // namespace tapestry

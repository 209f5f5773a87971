/*
 * Carries media messages between a connection's streams and its writer and reader, passing
 * ownership along with each pointer. Outgoing messages go from sendStreamMessage through a
 * channel's queue to produce, which holds them back while the connect command is unanswered or the
 * stream has no id. Incoming ones wait in a channel's queue for takeIncoming, or stay parked on
 * the connection until assignStreamId claims them by id. Separate mutexes guard the parked
 * messages, the connect command, the stream lists, the events and each channel's queues; none of
 * these functions takes a second one while holding the first.
 */
#include "runtime/rtmp/StreamConnection.h"

#include "runtime/rtmfp/SendFlow.h"

#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// Holds the mutex until the enclosing block ends, early returns included. Copying is deleted
// because a copy would unlock the same mutex a second time.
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

// One hook of each kind serves all connections. Callers load the pointer once into a local, so the
// null test and the call use the same handler even if another thread replaces it in between.
std::atomic<StreamConnection::OrphanedStreamsHandler> s_orphanedStreams { nullptr };
std::atomic<StreamConnection::StreamOutputsHandler> s_streamOutputs { nullptr };

} // namespace

// By the time this body runs, any derived part is already destroyed, so virtual calls the handler
// makes on the connection reach this base class's versions.
StreamConnection::~StreamConnection()
{
    OrphanedStreamsHandler handler = s_orphanedStreams.load();
    if (handler && !streams.empty())
        handler(*this);
    releaseQueued();
}

void StreamConnection::setOrphanedStreamsHandler(OrphanedStreamsHandler handler) { s_orphanedStreams = handler; }

void StreamConnection::setStreamOutputsHandler(StreamOutputsHandler handler) { s_streamOutputs = handler; }

void StreamConnection::pauseStreamOutputs(bool pause)
{
    if (StreamOutputsHandler handler = s_streamOutputs.load())
        handler(*this, pause);
}

// Leaves both holders empty, so a repeated call releases nothing twice. The inner block gives up
// stateLock before pendingConnectLock is taken.
void StreamConnection::releaseQueued()
{
    {
        Locked held(stateLock);
        for (MediaMessage* message : parked)
            message->release();
        parked.clear();
    }
    Locked held(pendingConnectLock);
    if (m_pendingConnect)
        m_pendingConnect->release();
    m_pendingConnect = nullptr;
    m_connectSent = false;
}

void StreamConnection::park(MediaMessage* message)
{
    Locked held(stateLock);
    parked.push_back(message);
}

// The caller owns what is returned. With ids 1, 2, 1 parked, asking for 1 returns the first and
// third messages in that order and leaves the second parked.
std::deque<MediaMessage*> StreamConnection::takeParked(uint32_t streamId)
{
    std::deque<MediaMessage*> taken;
    Locked held(stateLock);
    for (auto it = parked.begin(); it != parked.end();) {
        if ((*it)->streamId() == streamId) {
            taken.push_back(*it);
            it = parked.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void StreamConnection::setPendingConnect(MediaMessage* message)
{
    {
        Locked held(pendingConnectLock);
        if (m_pendingConnect)
            m_pendingConnect->release();
        m_pendingConnect = message;
        // Without this, a command set while an earlier one is unanswered would count as waiting
        // yet carry the old sent mark.
        m_connectSent = false;
    }
    // Woken after the block, so that the lock is already free when the writer comes to ask for the
    // message.
    wakeWriter();
}

bool StreamConnection::connectPending()
{
    Locked held(pendingConnectLock);
    return m_pendingConnect || m_connectSent;
}

MediaMessage* StreamConnection::takePendingConnect()
{
    Locked held(pendingConnectLock);
    MediaMessage* message = m_pendingConnect;
    if (message) {
        m_pendingConnect = nullptr;
        // Set in the same locked step that empties the pointer, so connectPending never turns
        // false between the hand-out and the response.
        m_connectSent = true;
    }
    return message;
}

void StreamConnection::clearPendingConnect()
{
    {
        Locked held(pendingConnectLock);
        if (m_pendingConnect)
            m_pendingConnect->release();
        m_pendingConnect = nullptr;
        m_connectSent = false;
    }
    // Messages queued during the connect have already spent their wake-ups on a produce that gave
    // nothing, so the writer needs a new one.
    wakeWriter();
}

void StreamConnection::addStream(void* stream)
{
    Locked held(streamsLock);
    // Newest first: a walk of the list meets the latest stream before the older ones.
    streams.insert(streams.begin(), stream);
}

void StreamConnection::removeStream(void* stream)
{
    {
        Locked held(streamsLock);
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        std::erase(waitingSubscribers, stream);
    }
    // Its queued statuses go with it (another stream may later be made at its address).
    Locked held(eventLock);
    std::erase_if(events, [&](const StreamStatusRecord& record) { return record.stream == stream; });
}

// Takes no lock itself; the caller keeps the list still by holding streamsLock.
bool StreamConnection::isWaiting(void* stream) const
{
    return std::find(waitingSubscribers.begin(), waitingSubscribers.end(), stream) != waitingSubscribers.end();
}

void StreamConnection::setWaiting(void* stream, bool waiting)
{
    Locked held(streamsLock);
    // Erasing first keeps a stream in the list at most once; setting it again moves it to the
    // back.
    std::erase(waitingSubscribers, stream);
    if (waiting)
        waitingSubscribers.push_back(stream);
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

void StreamConnection::registerSource(const RegisteredSource& source) { registeredSources.push_back(source); }

void StreamConnection::unregisterSources(void* user)
{
    std::erase_if(registeredSources, [user](const RegisteredSource& source) { return source.user == user; });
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
    // Counted before queuing: once the lock is dropped, the writer may take and release the
    // message, so it must not be read after that.
    if (m_stream && m_counter && type > 5)
        m_counter->countMessage(message->length(), type);
    {
        Locked held(lock);
        bound(outgoing);
        outgoing.push_back(message);
    }
    if (m_connection)
        m_connection->wakeWriter();
}

// Makes room before an append; the caller holds the channel's lock. With maxQueued 10 and
// dropCount 3, a queue of 10 loses its 3 oldest messages and the append then brings it to 8.
void MessageChannel::bound(std::deque<MediaMessage*>& queue)
{
    if (m_maxQueued == -1 || int32_t(queue.size()) < m_maxQueued)
        return;
    for (int32_t i = 0; i < m_dropCount && !queue.empty(); ++i) {
        queue.front()->release();
        queue.pop_front();
    }
}

void MessageChannel::appendIncoming(MediaMessage* message)
{
    if (!message)
        return;
    Locked held(lock);
    bound(incoming);
    incoming.push_back(message);
}

bool MessageChannel::appendIncomingWithin(MediaMessage* message, size_t maxMessages, size_t maxBytes)
{
    if (!message)
        return false;
    Locked held(lock);
    if (incoming.size() >= maxMessages)
        return false;
    // Starts from the new message's own length, so the limit includes it: with 900 bytes queued
    // and maxBytes 1000, a message of 100 is accepted and one of 101 refused. Older messages are
    // not dropped to make room.
    size_t bytes = message->length();
    for (const MediaMessage* queued : incoming)
        bytes += queued->length();
    if (bytes > maxBytes)
        return false;
    incoming.push_back(message);
    return true;
}

MediaMessage* MessageChannel::takeIncoming(int32_t type)
{
    // The pairing works one way: asking for 18 also accepts 15, but asking for 15 does not accept
    // 18.
    int32_t twin = type == 18 ? 15 : type == 19 ? 16 : type == 20 ? 17 : type;
    Locked held(lock);
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        int32_t t = (*it)->type();
        if (type == -1 || t == type || t == twin) {
            MediaMessage* message = *it;
            incoming.erase(it);
            return message;
        }
    }
    return nullptr;
}

MediaMessage* MessageChannel::produce()
{
    // Returns even when another channel has already taken the command and this gives null; going
    // on would send ordinary messages ahead of the connect response.
    if (m_connection && m_connection->connectPending())
        return m_connection->takePendingConnect();
    if (m_peerFlow && !m_peerFlow->isWritable())
        return nullptr;
    for (;;) {
        MediaMessage* message = nullptr;
        {
            Locked held(lock);
            if (outgoing.empty())
                return nullptr;
            // A stream's messages wait until the stream has its id.
            if (m_stream && outgoing.front()->streamId() == 0)
                return nullptr;
            message = outgoing.front();
            outgoing.pop_front();
        }
        // A closing channel loops on, releasing message after message, until the queue is empty or
        // a stream's front message has no id. The lock is retaken for each one, so other threads
        // can get in between.
        if (!m_closing)
            return message;
        message->release();
    }
}

void MessageChannel::reset()
{
    Locked held(lock);
    for (MediaMessage* message : outgoing)
        message->release();
    outgoing.clear();
    for (MediaMessage* message : incoming)
        message->release();
    incoming.clear();
}

// Restamping the queued messages is what lets produce hand out those that were made while the id
// was still 0.
void MessageChannel::setStreamId(uint32_t id)
{
    Locked held(lock);
    m_streamId = id;
    for (MediaMessage* message : outgoing)
        message->setStreamId(id);
}

void MessageChannel::assignStreamId(uint32_t id)
{
    setStreamId(id);
    if (m_connection) {
        // The first channel to call this with an id receives everything parked under it. The usual
        // bound applies to each append, so a long backlog can push out its own oldest messages.
        std::deque<MediaMessage*> waiting = m_connection->takeParked(id);
        {
            Locked held(lock);
            for (MediaMessage* message : waiting) {
                bound(incoming);
                incoming.push_back(message);
            }
        }
        m_connection->wakeWriter();
    }
}

MediaMessage* makeStreamMessage(
    const MessageChannel& channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
{
    // 0xFFFFFF is the largest length that RTMP's 24-bit length field can express. Null bytes are
    // accepted with a zero length, which gives an empty message.
    if (length > 0xFFFFFF || (length && !bytes))
        return nullptr;
    MediaMessage* message = nullptr;
    try {
        message = MediaMessage::create(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    message->setType(type);
    message->setTimestamp(timestamp);
    message->setStreamId(channel.streamId());
    if (length)
        std::memcpy(message->data(), bytes, length);
    return message;
}

// True means the message was made and handed over, not that it was queued: enqueueOutgoing
// releases audio or video whose stream id is 0.
bool sendStreamMessage(MessageChannel& channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp)
{
    MediaMessage* message = makeStreamMessage(channel, type, bytes, length, timestamp);
    if (!message)
        return false;
    channel.enqueueOutgoing(message);
    return true;
}

} // namespace tapestry

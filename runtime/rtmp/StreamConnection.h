#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/rtmp/ChunkStream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class MediaMessage;
class MessageChannel;
class ScriptObject;
class SendFlow;

// A status record for a connection's event queue: code, level, description and extra numeric
// properties, delivered to the stream's script object on the script thread.
struct StreamStatusRecord {
    void* stream = nullptr;
    std::string code;
    std::string level;
    std::string description;
    std::vector<std::pair<std::string, double>> extras;
};

// What a stream engine uses of its net connection: the connection's fields the streams read (local
// flag, URI, clock, the stream list, the counters, the event queue). This base records what the
// streams hand it (channels, control messages, wake-ups), which is what a connection without a
// transport does with them; a connection core with an RTMP connection passes them to its writer.
class StreamConnection {
public:
    StreamConnection(bool local, std::string uri)
        : m_local(local)
        , m_uri(std::move(uri))
    {
    }
    virtual ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Made with a null address.
    bool isLocal() const { return m_local; }
    void setLocal(bool local) { m_local = local; }
    const std::string& uri() const { return m_uri; }
    void setUri(std::string uri) { m_uri = std::move(uri); }
    virtual bool isConnected() const { return m_connected; }
    void setConnected(bool connected) { m_connected = connected; }
    // Milliseconds since the connection's player started.
    virtual uint32_t clockMs() { return m_clockMs; }
    void setClockMs(uint32_t ms) { m_clockMs = ms; }
    // The encoding of the values of the streams' commands and data (3: AMF3 messages); a net
    // connection's core answers its script object's.
    virtual int32_t objectEncoding() { return m_objectEncoding; }
    void setObjectEncoding(int32_t encoding) { m_objectEncoding = encoding; }

    // The streams of the connection (engine objects), guarded by streamsLock.
    TMutex streamsLock;
    std::vector<void*> streams;
    void addStream(void* stream);
    // Also drops the stream's records from the event queue and the waiting subscribers.
    void removeStream(void* stream);
    // Streams that stand for peers playing from this side and belong to no publisher yet, under
    // streamsLock.
    std::vector<void*> waitingSubscribers;
    bool isWaiting(void* stream) const;
    void setWaiting(void* stream, bool waiting);
    // Whether the peer-to-peer flow that carries the kind (0 audio, 1 video) of the stream has
    // failed since it was last asked (a stream without such a flow has none that failed).
    virtual bool peerFlowFailed(void* stream, int32_t kind)
    {
        (void)stream;
        (void)kind;
        return false;
    }
    // The figures of the peer-to-peer flow that carries the stream's outgoing channel of the kind
    // (0 audio, 1 video, 2 data, 3 spare): its smoothed round-trip time in ms and the fraction of
    // its fragments lost; false when no such flow carries it (either pointer may be null).
    virtual bool peerFlowFigures(void* stream, int32_t kind, double* srtt, double* lossRate)
    {
        (void)stream;
        (void)kind;
        (void)srtt;
        (void)lossRate;
        return false;
    }

    // What the stream engine does with the streams of a connection that goes away before them
    // (they keep no pointer to it); the destructor runs it with the stream list still intact.
    using OrphanedStreamsHandler = void (*)(StreamConnection& connection);
    static void setOrphanedStreamsHandler(OrphanedStreamsHandler handler);
    // What the stream engine does to the output devices of the connection's streams while the
    // connection's receive thread is suspended with its player: pause, then resume.
    using StreamOutputsHandler = void (*)(StreamConnection& connection, bool pause);
    static void setStreamOutputsHandler(StreamOutputsHandler handler);
    // Any thread: the streams' outputs pause (or resume) through the engine's handler, if any.
    void pauseStreamOutputs(bool pause);

    uint32_t takeStreamId() { return m_nextStreamId++; }
    // A stream that plays from a peer (its peer ID, or a group specification) joins the connection's
    // peer-to-peer session; false when the connection has none.
    virtual bool registerPeerStream(void* stream, uint32_t streamId, const std::string& peerId)
    {
        (void)stream;
        (void)streamId;
        (void)peerId;
        return false;
    }
    // The stream leaves the connection's peer-to-peer session: what it queued goes out, then its
    // flows close (nothing without a session).
    virtual void unregisterPeerStream(void* stream) { (void)stream; }
    // A stream playing from the peer the ID names subscribes again (after a close): its flows may
    // open towards that peer once more; false when the connection has no peer-to-peer session.
    virtual bool subscribePeerStream(void* stream, uint32_t streamId, const std::string& peerId)
    {
        (void)stream;
        (void)streamId;
        (void)peerId;
        return false;
    }
    // The connection's call numbers: one counter for its own calls (1 is the connect command's once
    // one is prepared) and its streams' calls, so that an answer's number names one call.
    int32_t nextTransactionId = 1;
    int32_t takeCallNumber() { return nextTransactionId++; }
    // A stream's call that awaits its answer: the responder (an older-model object) is recorded under
    // a new call number, which the call sends. This base keeps no responders and only numbers calls.
    virtual int32_t addStreamResponder(ScriptObject* responder)
    {
        (void)responder;
        return takeCallNumber();
    }
    // The answer ("_result" when isResult, else "_error") to a stream's call of the number: its
    // responder hears the value (AMF0 bytes) and its record goes. False when no record has the
    // number; ran tells whether a handler of the responder ran.
    virtual bool answerStreamCall(int32_t transaction, bool isResult, const std::vector<uint8_t>& value, bool& ran)
    {
        (void)transaction;
        (void)isResult;
        (void)value;
        ran = false;
        return false;
    }

    // The event queue: status records appended by the streams (any thread), delivered to their
    // streams on the script thread by the stream engine's tick.
    TMutex eventLock;
    std::deque<StreamStatusRecord> events;
    void queueStatus(StreamStatusRecord record);

    // The control channel: raw user control messages.
    std::vector<std::vector<uint8_t>> controlMessages;
    virtual void sendControl(const uint8_t* bytes, size_t length);
    // Counted from any thread that queues a message.
    std::atomic<int32_t> writerWakes { 0 };
    virtual void wakeWriter() { ++writerWakes; }

    // The chunk writer's registrations of channels with their priorities (the writer's weights).
    std::vector<std::pair<MessageChannel*, int32_t>> registeredChannels;
    virtual void registerChannel(MessageChannel* channel, int32_t priority);
    virtual void unregisterChannel(MessageChannel* channel);
    // Sources of the writer other than channels (a publisher's queued audio and video): the writer
    // asks producer(user, parameter) for its next message, from its thread, until the source is
    // unregistered (every source of the user goes at once).
    struct RegisteredSource {
        ChunkStream::Producer producer = nullptr;
        void* user = nullptr;
        int32_t parameter = 0;
        int32_t priority = 1;
    };
    std::vector<RegisteredSource> registeredSources;
    virtual void registerSource(const RegisteredSource& source);
    virtual void unregisterSources(void* user);

    // Received messages whose stream id matches no stream yet, oldest first, guarded by stateLock.
    TMutex stateLock;
    std::deque<MediaMessage*> parked;
    // Takes ownership.
    void park(MediaMessage* message);
    // Unlinks the parked messages of the stream id, oldest first.
    std::deque<MediaMessage*> takeParked(uint32_t streamId);

    // The connect command waiting to be sent: the channels hand it out once, then nothing until the
    // connect response arrives (clearPendingConnect). Any thread, under pendingConnectLock.
    TMutex pendingConnectLock;
    // Takes ownership of the message (a previous real one is released); signals the writer.
    void setPendingConnect(MediaMessage* message);
    // True while the command is waiting or sent without a response.
    bool connectPending();
    // The waiting command once (the caller owns it; it is then marked sent), else null.
    MediaMessage* takePendingConnect();
    // The connect response arrived: the channels produce again.
    void clearPendingConnect();

private:
    bool m_local;
    std::string m_uri;
    bool m_connected = true;
    uint32_t m_clockMs = 0;
    int32_t m_objectEncoding = 0;
    uint32_t m_nextStreamId = 1;
    MediaMessage* m_pendingConnect = nullptr;
    bool m_connectSent = false;

protected:
    // Releases the parked messages and a waiting connect command; the destructor runs it.
    void releaseQueued();
};

// What counts the messages a stream hands its channels: the statistics of the stream.
class ChannelMessageCounter {
public:
    virtual ~ChannelMessageCounter() = default;
    virtual void countMessage(uint32_t length, uint8_t type) = 0;
};

// A connection's command channel (no stream) or one of the four message channels of a stream (0
// audio, 1 video, 2 data and commands, 3 spare): the outgoing queue towards the connection's writer
// and the incoming queue from its reader, both bound as the two numbers say (maxQueued -1:
// unbounded; dropCount messages are released from the head when the bound is reached).
class MessageChannel {
public:
    MessageChannel(StreamConnection* connection, void* stream, int32_t maxQueued, int32_t dropCount);
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // Audio and video messages (8, 9, 40, 41) with stream id 0 are released, not queued; on a
    // stream's channel any other message of a type above 5 is counted first.
    void enqueueOutgoing(MediaMessage* message);
    // The counter of a stream's channel (null: nothing is counted).
    void setCounter(ChannelMessageCounter* counter) { m_counter = counter; }
    // Appends a received message, bounded as outgoing is.
    void appendIncoming(MediaMessage* message);
    // Appends a received message unless the incoming queue already holds maxMessages or the message
    // would take its bytes past maxBytes; false, the message still the caller's, when refused.
    bool appendIncomingWithin(MediaMessage* message, size_t maxMessages, size_t maxBytes);
    // The first received message of the type or its AMF3 twin (18 also takes 15, 19 takes 16, 20
    // takes 17); -1 takes any. The caller owns it; null when none.
    MediaMessage* takeIncoming(int32_t type);
    // What the writer sends next from this channel, or null. While the connection's connect command
    // is pending every channel hands it out once and then nothing; then a channel whose peer flow
    // takes no more data hands out nothing. A stream's channel hands out only messages that carry a
    // stream id; a message of a closing stream is released instead.
    MediaMessage* produce();
    // The peer-to-peer send flow that carries the channel's messages on an RTMFP connection (null:
    // none). Bound, read and produced from on that connection's loop thread only.
    void bindPeerFlow(SendFlow* flow) { m_peerFlow = flow; }
    SendFlow* peerFlow() const { return m_peerFlow; }
    // The flow slot of a stream's channel on an RTMFP connection (0 audio, 1 video, 2 commands and
    // data, 3 spare; the connection's own channel has none, -1).
    void setFlowKind(int32_t kind) { m_flowKind = kind; }
    int32_t flowKind() const { return m_flowKind; }
    // Releases everything queued.
    void reset();
    void setStreamId(uint32_t id);
    // The stream has its id: stamps it into the queued outgoing messages, moves the messages the
    // connection parked for it into incoming and signals the writer.
    void assignStreamId(uint32_t id);
    // Set by the stream's owner when the stream closes.
    void setClosing(bool closing) { m_closing = closing; }
    void* stream() const { return m_stream; }
    uint32_t streamId() const { return m_streamId; }
    void markReliable() { m_reliable = true; }
    bool reliable() const { return m_reliable; }
    void setConnection(StreamConnection* connection) { m_connection = connection; }
    StreamConnection* connection() const { return m_connection; }
    int32_t maxQueued() const { return m_maxQueued; }
    int32_t dropCount() const { return m_dropCount; }
    int32_t flushes = 0;
    void flush() { ++flushes; }

    TMutex lock;
    std::deque<MediaMessage*> outgoing;
    std::deque<MediaMessage*> incoming;

private:
    void bound(std::deque<MediaMessage*>& queue);

    StreamConnection* m_connection;
    void* m_stream;
    ChannelMessageCounter* m_counter = nullptr;
    uint32_t m_streamId = 0;
    int32_t m_maxQueued;
    int32_t m_dropCount;
    bool m_reliable = false;
    bool m_closing = false;
    SendFlow* m_peerFlow = nullptr;
    int32_t m_flowKind = -1;
};

// A new message of the type carrying the channel's stream id (0 without a stream), the timestamp and
// a copy of the bytes; null when the buffer cannot be made.
MediaMessage* makeStreamMessage(
    const MessageChannel& channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp);
// makeStreamMessage, then enqueueOutgoing; false when the message could not be made.
bool sendStreamMessage(
    MessageChannel& channel, uint8_t type, const uint8_t* bytes, uint32_t length, uint32_t timestamp);

} // namespace tapestry

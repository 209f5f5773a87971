/*
 * Runs a connection core's network host on its own thread and carries messages both ways between
 * the core and the host's flows. Outgoing messages come from a priority-ordered list of channels
 * and sources, which pumpMessages walks on the loop thread, handing what they produce to the host
 * together with their stream's record of flow slots. For incoming messages, receiveMessage turns
 * the record back into its stream and dispatches to the core. Separate locks guard the core
 * pointer, the entry list, the record map and the list of gone streams. The order of use is
 * startConnect, then close or detachCore, then destruction, which waits for the thread.
 */
#include "runtime/rtmp/RtmfpConnection.h"

#include "runtime/rtmfp/FlowMessage.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <cstring>

namespace mvmplus {

// Channels and sources registered with the core before this connection existed are taken over
// here, before any thread runs; later ones have to come through addChannel and addSource.
RtmfpConnection::RtmfpConnection(NetConnectionCore& core)
    : m_core(&core)
    , m_host(this)
    , m_thread(kThreadKind)
    , m_baseTime(core.clockMs())
{
    for (const auto& [channel, priority] : core.registeredChannels)
        addChannel(*channel, priority);
    for (const auto& source : core.registeredSources)
        addSource(source);
    m_host.groups().setEventSink(this);
}

// Holding m_coreLock across the call keeps detachCore from returning while the core is in use.
// Once the core is detached, the record is simply destroyed with its unique_ptr.
void RtmfpConnection::queueGroupEvent(std::unique_ptr<tapestry::GroupEventRecord> record)
{
    std::lock_guard<std::mutex> held(m_coreLock);
    if (m_core)
        m_core->queueGroupEvent(std::move(record));
}

void RtmfpConnection::forgetGroupEvents(void* group)
{
    std::lock_guard<std::mutex> held(m_coreLock);
    if (m_core)
        m_core->forgetGroupEvents(group);
}

// The wait comes first because the loop thread uses m_held without a lock; after it, a message
// still held belongs to nobody else and is released here.
RtmfpConnection::~RtmfpConnection()
{
    waitClosed();
    if (m_held)
        m_held->release();
}

// The parameters are stored before the thread starts because run reads them without a lock.
// m_started is also set beforehand, so that a close arriving right after the start is not ignored,
// and is taken back when the start fails.
bool RtmfpConnection::startConnect(const std::string& host, int32_t port, const std::string& url,
    tapestry::ThreadRegistry* threads, const std::string& turnProxy, const std::string& version)
{
    m_turnProxy = turnProxy;
    m_version = version;
    m_hostName = host;
    m_port = port;
    m_url = url;
    m_started.store(true);
    if (!m_thread.start(&RtmfpConnection::threadMain, this, 0, "NetConnection", threads)) {
        m_started.store(false);
        return false;
    }
    return true;
}

int RtmfpConnection::threadMain(void* user)
{
    static_cast<RtmfpConnection*>(user)->run();
    return 0;
}

void RtmfpConnection::run()
{
    if (m_host.connect(m_hostName, m_port, m_url)) {
        // A close asked while the connect was under way ends the loop in its first turn.
        if (m_closeRequested.load())
            m_host.requestClose();
        m_host.runLoop();
    }
    // Set after a failed connect as well as after the loop, so hasEnded covers both.
    m_ended.store(true);
}

void RtmfpConnection::close()
{
    if (!m_started.load())
        return;
    // The flag outlives a connect still under way: run looks at it after connecting and repeats
    // the request to the host.
    m_closeRequested.store(true);
    m_host.requestClose();
}

void RtmfpConnection::waitClosed()
{
    // The exchange lets one caller do the waiting. A second call, the destructor's after an
    // explicit wait, or a call without a successful start returns at once.
    if (!m_started.exchange(false))
        return;
    close();
    // A connect still under way ends in the loop's first turn.
    while (!m_ended.load() && m_host.state() == tapestry::RtmfpHost::kCreated)
        sched_yield();
    m_host.close();
    m_thread.stop(-1);
}

// A connection that never started, or was already waited for, counts as finished. Otherwise the
// thread itself must have returned, since m_ended is set slightly before that.
bool RtmfpConnection::finished() { return !m_started.load() || (m_ended.load() && !m_thread.isRunning()); }

void RtmfpConnection::detachCore()
{
    close();
    {
        // The pump calls channels and producers with this lock held, so once the list is cleared
        // none of them is being called and none will be called again from here.
        std::lock_guard<std::mutex> held(m_entriesLock);
        for (Entry& entry : m_entries) {
            if (entry.channel)
                entry.channel->bindPeerFlow(nullptr);
        }
        m_entries.clear();
    }
    // Waits for a callback that is using the core to finish; later callbacks find null and drop
    // what they bring. Code the core runs from such a callback must not call detachCore, as the
    // lock is not recursive.
    std::lock_guard<std::mutex> held(m_coreLock);
    m_core = nullptr;
}

void RtmfpConnection::addChannel(tapestry::MessageChannel& channel, int32_t priority)
{
    {
        std::lock_guard<std::mutex> held(m_entriesLock);
        Entry entry;
        entry.channel = &channel;
        entry.priority = priority;
        // Inserting before the first entry of lower priority keeps the list in descending order,
        // with equal priorities in order of registration. With 10, 5, 5 in the list, a 7 goes
        // between 10 and the first 5, and another 5 goes last.
        auto at = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const Entry& other) { return other.priority < priority; });
        m_entries.insert(at, entry);
    }
    m_host.wakeFlows();
}

void RtmfpConnection::removeChannel(tapestry::MessageChannel& channel)
{
    void* stream = channel.stream();
    bool streamLeft = false;
    {
        std::lock_guard<std::mutex> held(m_entriesLock);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                            [&](const Entry& entry) { return entry.channel == &channel; }),
            m_entries.end());
        // The flow is this connection's: a channel that moves on takes none with it.
        channel.bindPeerFlow(nullptr);
        // The record is shared by the channels and sources of a stream, so it may go only when no
        // remaining entry names that stream. The check runs under the same lock as the removal.
        streamLeft = stream && std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
            return (entry.channel && entry.channel->stream() == stream) || entry.source.user == stream;
        });
    }
    // Called after m_entriesLock is released. The connection's own channel has a null stream and
    // therefore no record to drop.
    if (stream && !streamLeft)
        dropRecord(stream);
}

void RtmfpConnection::addSource(const tapestry::StreamConnection::RegisteredSource& source)
{
    {
        std::lock_guard<std::mutex> held(m_entriesLock);
        Entry entry;
        entry.source = source;
        entry.priority = source.priority;
        auto at = std::find_if(
            m_entries.begin(), m_entries.end(), [&](const Entry& other) { return other.priority < source.priority; });
        m_entries.insert(at, entry);
    }
    m_host.wakeFlows();
}

// The pump calls producers under this lock, so after the return no producer is called with this
// user any more. Channel entries of the same stream stay.
void RtmfpConnection::removeSources(void* user)
{
    std::lock_guard<std::mutex> held(m_entriesLock);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                        [&](const Entry& entry) { return !entry.channel && entry.source.user == user; }),
        m_entries.end());
}

size_t RtmfpConnection::streamRecords()
{
    std::lock_guard<std::mutex> held(streamListLock());
    return m_streams.size();
}

void RtmfpConnection::dropRecord(void* stream)
{
    auto drop = [this, stream] {
        std::unique_ptr<tapestry::RtmfpStream> record;
        {
            std::lock_guard<std::mutex> held(streamListLock());
            auto found = m_streams.find(stream);
            if (found == m_streams.end())
                return;
            // The record leaves the map before its flows close, so streamFlowsGone finds no stream
            // for it and reports no peer as gone. The local pointer keeps it alive until
            // closeStreamFlows has returned, which runs outside the list lock.
            record = std::move(found->second);
            m_streams.erase(found);
        }
        // A held message for this record would leave m_heldStream pointing at freed memory, so it
        // is given up along with the record.
        if (m_heldStream == record.get()) {
            m_held->release();
            m_held = nullptr;
            m_heldStream = nullptr;
        }
        m_host.closeStreamFlows(record.get());
    };
    // The flows are the loop's to close; without a loop nothing holds them any more.
    if (m_host.state() == tapestry::RtmfpHost::kRunning) {
        m_host.post(drop);
        return;
    }
    std::lock_guard<std::mutex> held(streamListLock());
    auto found = m_streams.find(stream);
    // Without a running loop, a record that still has flows or incoming entries stays in the map,
    // as those may still refer to it.
    if (found != m_streams.end() && found->second->flowCount() == 0 && found->second->incoming.empty())
        m_streams.erase(found);
}

// Finds or makes the record. The map holds it by unique_ptr, so the returned address stays valid
// while other streams come and go, until the record itself is erased. The stream id is refreshed
// at each call, so the last caller's id counts.
tapestry::RtmfpStream* RtmfpConnection::recordFor(void* stream, uint32_t streamId)
{
    if (!stream)
        return nullptr;
    std::lock_guard<std::mutex> held(streamListLock());
    std::unique_ptr<tapestry::RtmfpStream>& record = m_streams[stream];
    if (!record)
        record = std::make_unique<tapestry::RtmfpStream>();
    record->streamId = streamId;
    return record.get();
}

void RtmfpConnection::setFarPeer(void* stream, uint32_t streamId, const std::string& peerId)
{
    tapestry::RtmfpStream* record = recordFor(stream, streamId);
    if (!record)
        return;
    // The loop reads the stream's fields: while it runs it makes the change itself. A stream that
    // left the session (a close) takes flows again.
    auto set = [record, peerId] {
        record->farPeerId = peerId;
        record->closed = false;
        record->allFlowsGone = false;
    };
    if (m_host.state() == tapestry::RtmfpHost::kRunning) {
        m_host.post(set);
        return;
    }
    std::lock_guard<std::mutex> held(streamListLock());
    set();
}

void RtmfpConnection::bindPeerStream(void* stream, uint32_t streamId, const tapestry::RtmfpPendingFlow& entry)
{
    tapestry::RtmfpStream* record = recordFor(stream, streamId);
    if (!record) {
        // Without a stream the flow is still passed on to the host, with a null record.
        m_host.post([this, entry] { m_host.attachIncomingFlow(nullptr, entry); });
        return;
    }
    m_host.post([this, record, entry] {
        tapestry::ReceiveFlow* flow = entry.flow;
        m_host.attachIncomingFlow(record, entry);
        // The flow becomes the record's peerConnectionFlow only if attaching made it the first
        // incoming one; a further flow for the same stream leaves that choice alone.
        if (flow && record->firstIncoming == flow)
            record->peerConnectionFlow = flow;
    });
}

// The reverse of the map's lookup, by linear search. It compares addresses without reading the
// record, so a pointer whose record has already been dropped gives null.
void* RtmfpConnection::streamOfRecord(const tapestry::RtmfpStream* record)
{
    if (!record)
        return nullptr;
    std::lock_guard<std::mutex> held(streamListLock());
    for (const auto& entry : m_streams) {
        if (entry.second.get() == record)
            return entry.first;
    }
    return nullptr;
}

bool RtmfpConnection::flowFigures(void* stream, int32_t kind, double* srtt, double* lossRate)
{
    // The kind indexes the record's flow slots, 0 to 3.
    if (!stream || kind < 0 || kind > 3)
        return false;
    bool found = false;
    // The lambda writes to this function's locals by reference, so it relies on the call having
    // finished when callOnIoThread returns. Without a record or a flow in the slot, found stays
    // false and the outputs are left untouched.
    m_host.callOnIoThread([&] {
        std::lock_guard<std::mutex> held(streamListLock());
        auto record = m_streams.find(stream);
        tapestry::SendFlow* flow = record == m_streams.end() ? nullptr : record->second->slots[kind].flow;
        if (!flow)
            return;
        found = true;
        if (srtt)
            *srtt = double(flow->srtt());
        // Loss is the undelivered share: a delivery ratio of 0.95 gives 0.05.
        if (lossRate)
            *lossRate = 1.0 - flow->deliveryRatio(uint32_t(m_host.now()));
    });
    return found;
}

// --- RtmfpConnectionSide ---

void RtmfpConnection::reportStatus(const std::string& code, const std::string& level)
{
    std::lock_guard<std::mutex> held(m_coreLock);
    if (!m_core)
        return;
    // Success goes out as a peer event with its level. Any other code is queued only at level
    // "status"; at another level, such as "error", nothing is queued here.
    if (code == "NetConnection.Connect.Success")
        m_core->queuePeerEvent(code, level);
    else if (level == "status")
        m_core->queueStatusCode(code);
}

void RtmfpConnection::receiveMessage(uint8_t type, uint32_t timestamp, uint32_t streamId, const uint8_t* body,
    uint32_t length, tapestry::RtmfpStream* stream)
{
    // A flow of a stream carries that stream's messages, whatever id another stream has.
    void* target = streamOfRecord(stream);
    tapestry::MediaMessage* message = tapestry::MediaMessage::create(length);
    if (!message)
        return;
    message->setType(type);
    message->setTimestamp(timestamp);
    message->setStreamId(streamId);
    if (length)
        std::memcpy(message->data(), body, length);
    std::lock_guard<std::mutex> held(m_coreLock);
    // The core takes over the message on dispatch; it is released here only when there is no core
    // to take it.
    if (m_core)
        m_core->dispatchReceived(message, target);
    else
        message->release();
}

// Hands over up to kMessagesPerPump messages. True means that limit was reached and more may be
// waiting; false means nothing was left to send or a message is waiting for its flow. A dropped
// message counts towards the limit too.
bool RtmfpConnection::pumpMessages(tapestry::RtmfpHost& host)
{
    for (int32_t handed = 0; handed < kMessagesPerPump; ++handed) {
        // A message refused earlier goes before anything new is produced, which keeps it ahead of
        // later messages from its own channel.
        tapestry::MediaMessage* message = m_held;
        tapestry::RtmfpStream* stream = m_heldStream;
        m_held = nullptr;
        m_heldStream = nullptr;
        if (!message) {
            // bindPeerFlow and recordFor take the stream list lock inside this one. Code that
            // holds the stream list lock must therefore not take m_entriesLock, or the two threads
            // could deadlock.
            std::lock_guard<std::mutex> held(m_entriesLock);
            // The scan restarts at the front for each message, so a lower priority is asked only
            // when those above it produce nothing: with entries at 10 and 5, the 5 gets a turn
            // once the 10 has none.
            for (Entry& entry : m_entries) {
                if (entry.channel) {
                    bindPeerFlow(*entry.channel);
                    message = entry.channel->produce();
                    if (message) {
                        stream = recordFor(entry.channel->stream(), entry.channel->streamId());
                        break;
                    }
                } else if (entry.source.producer) {
                    uint32_t streamId = 0, timestamp = 0;
                    message = entry.source.producer(entry.source.user, entry.source.parameter, &streamId, &timestamp);
                    if (message) {
                        // A producer returns the stream id and timestamp separately, so they are
                        // put on the message here; a channel's message is used as it comes.
                        message->setStreamId(streamId);
                        message->setTimestamp(timestamp);
                        stream = recordFor(entry.source.user, streamId);
                        break;
                    }
                }
            }
        }
        if (!message)
            return false;
        tapestry::RtmfpOutgoingMessage outgoing;
        outgoing.type = message->type();
        outgoing.timestamp = message->timestamp();
        outgoing.streamId = message->streamId();
        // Points into the message, which is why the message is released only after sendMessage has
        // returned.
        outgoing.body = message->data();
        outgoing.length = message->length();
        if (!host.sendMessage(outgoing, stream)) {
            // A stream whose flows went has no way out any more, nor has a connection message
            // without a server: they go rather than hold back everything queued after them.
            if ((stream && stream->closed) || (!stream && host.isServerless())) {
                message->release();
                continue;
            }
            // It waits for its flow, which calls the pump again once it takes data.
            int32_t kind = tapestry::flowmessage::kindOfType(outgoing.type);
            tapestry::SendFlow* flow = stream ? stream->slots[kind].flow : host.serverFlow();
            if (flow && !flow->isWritable())
                flow->requestWritable();
            m_held = message;
            m_heldStream = stream;
            return false;
        }
        message->release();
    }
    return true;
}

// Runs before each produce, so the channel sees the flow currently in its slot. A kind outside 0
// to 3, a stream without a record or an empty slot binds null, which also clears an earlier flow.
void RtmfpConnection::bindPeerFlow(tapestry::MessageChannel& channel)
{
    tapestry::SendFlow* flow = nullptr;
    if (!channel.stream()) {
        flow = m_host.serverFlow();
    } else if (channel.flowKind() >= 0 && channel.flowKind() < 4) {
        std::lock_guard<std::mutex> held(streamListLock());
        auto record = m_streams.find(channel.stream());
        if (record != m_streams.end())
            flow = record->second->slots[channel.flowKind()].flow;
    }
    channel.bindPeerFlow(flow);
    // A full flow calls the pump again once it takes data.
    if (flow && !flow->isWritable())
        flow->requestWritable();
}

// Only sets a flag: hasEnded turns true at once, while finished still waits for the thread to
// return.
void RtmfpConnection::connectionLost() { m_lost.store(true); }

void RtmfpConnection::resendPeerInfo()
{
    std::lock_guard<std::mutex> held(m_coreLock);
    if (!m_core)
        return;
    mvmplus::PeerEventRecord record;
    record.type = mvmplus::PeerEventRecord::kSendPeerInfo;
    m_core->queuePeerEventRecord(std::move(record));
}

void RtmfpConnection::streamFlowsGone(tapestry::RtmfpStream* record)
{
    // While the host closes, its release walks the records under their lock; no peer is reported
    // gone then. A record the connection already let go of is no stream of it any more.
    if (m_host.state() != tapestry::RtmfpHost::kRunning)
        return;
    void* stream = streamOfRecord(record);
    if (!stream)
        return;
    std::lock_guard<std::mutex> held(m_goneLock);
    m_gone.push_back(stream);
}

std::vector<void*> RtmfpConnection::takeGoneStreams()
{
    std::lock_guard<std::mutex> held(m_goneLock);
    std::vector<void*> gone;
    gone.swap(m_gone);
    return gone;
}

void RtmfpConnection::releasePeerStream(void* stream)
{
    if (m_host.state() != tapestry::RtmfpHost::kRunning)
        return;
    // The record is looked up again on the loop thread, because a removeChannel in between may
    // have dropped it.
    m_host.post([this, stream] {
        tapestry::RtmfpStream* record = nullptr;
        {
            std::lock_guard<std::mutex> held(streamListLock());
            auto found = m_streams.find(stream);
            if (found == m_streams.end())
                return;
            record = found->second.get();
        }
        // What the stream queued goes out first (a close's last command); its flows close with
        // it. A stream that leaves on its own is no peer that went.
        pumpMessages(m_host);
        // Marked closed before the flows go: when the host then refuses a message for this stream,
        // pumpMessages drops it instead of holding it and blocking the other channels.
        record->closed = true;
        record->allFlowsGone = true;
        m_host.closeStreamFlows(record);
    });
}

// Takes no lock itself, so the caller must hold streamListLock() while searching and while using
// the result. If two streams share an id, the first in map order is returned.
tapestry::RtmfpStream* RtmfpConnection::streamWithId(uint32_t streamId)
{
    for (auto& entry : m_streams) {
        if (entry.second->streamId == streamId)
            return entry.second.get();
    }
    return nullptr;
}

// Also relies on the caller holding streamListLock(). The visitor must not call recordFor or
// streamOfRecord, which take that non-recursive lock again, nor add or erase records during the
// walk.
void RtmfpConnection::forEachStream(const std::function<void(tapestry::RtmfpStream&)>& visit)
{
    for (auto& entry : m_streams)
        visit(*entry.second);
}

} // namespace mvmplus

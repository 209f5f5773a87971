#pragma once

#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/SequenceSet.h"
#include "runtime/rtmfp/Session.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstdint>
#include <map>
#include <vector>

namespace tapestry::test {

using Bytes = std::vector<uint8_t>;

// A fragment of the test kit's sending flow: one whole message.
class TestFragment : public SendFragment {
public:
    Bytes data;
    bool pending = true; // waits for a (re)transmission
};

// A sending flow in miniature: every message is one fragment, written as User Data (the first with
// the flow's metadata until something is acknowledged) and retransmitted when the session gives it
// up; acknowledgement ranges take fragments off its queue.
class TestSendFlow : public SendFlow {
public:
    TestSendFlow(RtmfpInstance* instance, FlowListener* listener, int32_t priority, uint32_t metadataValue = 5)
        : SendFlow(instance, listener, static_cast<uint32_t>(instance->now()))
        , m_priority(priority)
    {
        FlowMetadata metadata(1, metadataValue);
        uint8_t* encoded = nullptr;
        uint32_t length = 0;
        NetFlowMetadataCodec codec;
        if (codec.encode(&metadata, &encoded, &length))
            appendOption(0, encoded, length, &m_options);
        tbgc::runtimeFree(encoded);
    }
    ~TestSendFlow() override
    {
        for (auto& [sequence, fragment] : m_queue)
            releaseObject(fragment);
    }

    int32_t priority() const override { return m_priority; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }

    // Adds a return-flow association to the first chunks.
    void associate(uint64_t receiveFlowId)
    {
        uint8_t value[10];
        appendOption(0x0a, value, encodeVlu(receiveFlowId, value), &m_options);
    }

    bool write(const Bytes& message)
    {
        if (!m_open)
            return false;
        auto* fragment = new TestFragment();
        fragment->flow = this;
        fragment->sequence = m_nextSequence++;
        fragment->data = message;
        m_queue[fragment->sequence] = fragment;
        return !session() || session()->enqueue(this, m_priority);
    }

    int fillPacket(int32_t now) override
    {
        (void)now;
        PacketState& packet = instance()->packet();
        int written = 0;
        uint64_t previous = 0;
        for (auto& [sequence, fragment] : m_queue) {
            if (!fragment->pending)
                continue;
            bool next = written > 0 && sequence == previous + 1;
            bool withOptions = !m_acknowledged;
            Bytes body { static_cast<uint8_t>(withOptions ? 0x80 : 0x00) };
            uint8_t vlu[10];
            if (!next) {
                body.insert(body.end(), vlu, vlu + encodeVlu(flowId(), vlu));
                body.insert(body.end(), vlu, vlu + encodeVlu(sequence, vlu));
                body.insert(body.end(), vlu, vlu + encodeVlu(sequence - forwardSequence(), vlu));
            }
            if (withOptions) {
                body.insert(body.end(), m_options.data(), m_options.data() + m_options.length());
                body.push_back(0);
            }
            body.insert(body.end(), fragment->data.begin(), fragment->data.end());
            if (packet.room() < body.size() + 3)
                break;
            packet.beginChunk(next ? Session::kNextUserData : Session::kUserData);
            packet.appendToChunk(body.data(), static_cast<uint32_t>(body.size()));
            fragment->pending = false;
            fragment->packetSequence = session()->nextPacketSequence();
            fragment->nakCount = 0;
            ++fragment->transmissions;
            fragment->chunkLength = static_cast<uint32_t>(body.size());
            session()->addOutstanding(fragment);
            ++transmissions;
            ++written;
            previous = sequence;
        }
        if (written)
            return kSentFragment;
        for (auto& [sequence, fragment] : m_queue) {
            if (fragment->pending)
                return kCannotSend;
        }
        return kNothingLeft;
    }

    bool onAcknowledgement(uint8_t type, uint32_t bufferBytes, uint64_t cumulative, const uint8_t* rest,
        uint32_t length, uint64_t* highest) override
    {
        (void)bufferBytes;
        if (type != Session::kAckRanges)
            return false;
        SequenceSet acknowledged;
        if (cumulative)
            acknowledged.addRange(1, cumulative);
        const uint8_t* at = rest;
        const uint8_t* end = rest + length;
        uint64_t next = cumulative + 1;
        while (at < end) {
            uint64_t holes = 0, received = 0;
            uint32_t used = decodeVlu(at, &holes, end);
            if (!used)
                return false;
            at += used;
            if (!(used = decodeVlu(at, &received, end)))
                return false;
            at += used;
            uint64_t first = next + holes + 1;
            acknowledged.addRange(first, first + received);
            next = first + received + 1;
        }
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            TestFragment* fragment = it->second;
            if (!acknowledged.contains(it->first)) {
                ++it;
                continue;
            }
            if (fragment->packetSequence > *highest)
                *highest = fragment->packetSequence;
            session()->removeOutstanding(fragment);
            releaseObject(fragment);
            it = m_queue.erase(it);
            ++delivered;
            m_acknowledged = true;
        }
        if (cumulative > m_forward)
            m_forward = cumulative;
        return true;
    }

    void onFragmentLost(SendFragment* fragment) override
    {
        static_cast<TestFragment*>(fragment)->pending = true;
        ++losses;
        if (session())
            session()->enqueue(this, m_priority);
    }

    void onSessionOpened(Session* opened) override { openedSessions.push_back(opened); }
    void onSessionClosed(Session* closed) override { closedSessions.push_back(closed); }

    uint64_t forwardSequence() const { return m_forward; }
    size_t queued() const { return m_queue.size(); }

    int transmissions = 0;
    int delivered = 0;
    int losses = 0;
    std::vector<Session*> openedSessions;
    std::vector<Session*> closedSessions;

private:
    int32_t m_priority;
    bool m_open = true;
    bool m_acknowledged = false;
    uint64_t m_nextSequence = 1;
    uint64_t m_forward = 0;
    DataBuffer m_options;
    std::map<uint64_t, TestFragment*> m_queue;
};

// A receiving flow that records every fragment once, in sequence order, and acknowledges what it
// holds with ranges.
class RecordingReceiveFlow : public ReceiveFlow {
public:
    using ReceiveFlow::ReceiveFlow;

    int32_t priority() const override { return 0; }
    bool isOpen() const override { return m_open; }
    void close() override { m_open = false; }

    bool onFragment(uint8_t flags, const uint8_t* data, uint32_t length, uint64_t sequence, uint64_t forwardSequence,
        int32_t now) override
    {
        (void)flags;
        (void)forwardSequence;
        (void)now;
        ++arrivals;
        if (!m_received.contains(sequence)) {
            m_received.add(sequence);
            messages[sequence] = Bytes(data, data + length);
        }
        return true;
    }

    bool writeAcknowledgement(PacketState& packet) override
    {
        Bytes body;
        uint8_t vlu[10];
        auto put = [&](uint64_t value) { body.insert(body.end(), vlu, vlu + encodeVlu(value, vlu)); };
        put(flowId());
        put(64);
        SequenceRange* first = m_received.firstRange();
        uint64_t cumulative = first && first->first == 1 ? first->last : 0;
        put(cumulative);
        uint64_t next = cumulative + 1;
        struct Walk {
            uint64_t* next;
            Bytes* body;
        } walk { &next, &body };
        m_received.forEachRange(
            [](uint64_t from, uint64_t to, void* user) {
                auto* w = static_cast<Walk*>(user);
                if (to < *w->next)
                    return 1;
                uint8_t bytes[10];
                uint32_t n = encodeVlu(from - *w->next - 1, bytes);
                w->body->insert(w->body->end(), bytes, bytes + n);
                n = encodeVlu(to - from, bytes);
                w->body->insert(w->body->end(), bytes, bytes + n);
                *w->next = to + 1;
                return 1;
            },
            &walk);
        if (packet.room() < body.size() + 3)
            return false;
        packet.beginChunk(Session::kAckRanges);
        packet.appendToChunk(body.data(), static_cast<uint32_t>(body.size()));
        ++acknowledgements;
        return true;
    }

    std::map<uint64_t, Bytes> messages;
    int arrivals = 0;
    int acknowledgements = 0;

private:
    bool m_open = true;
    SequenceSet m_received;
};

// Makes a recording flow for every flow a far end opens, and keeps it.
class RecordingFlowListener : public FlowListener {
public:
    ~RecordingFlowListener() override
    {
        for (RecordingReceiveFlow* flow : flows)
            releaseObject(flow);
    }
    ReceiveFlow* makeReceiveFlow(
        Session* session, uint64_t flowId, SendFlow* associated, const FlowMetadata* metadata) override
    {
        (void)associated;
        (void)metadata;
        auto* flow = new RecordingReceiveFlow(
            session->instance(), this, static_cast<uint32_t>(session->instance()->now()), session, flowId);
        flows.push_back(retainObject(flow));
        return flow;
    }
    void onForeignHello(const uint8_t* discriminator, uint32_t length, const uint8_t* tag, uint32_t tagLength,
        const NetAddress* address, int32_t socket) override
    {
        (void)discriminator;
        (void)length;
        foreignTags.emplace_back(tag, tag + tagLength);
        if (redirectTo && instance && address) {
            // A rendezvous: point the initiator at the peer it looks for.
            DataBuffer body;
            uint8_t encoded[19];
            appendVlu(tagLength, &body);
            body.append(tag, tagLength);
            body.append(encoded, redirectTo->encode(encoded));
            instance->startup()->queuePacket(StartupSession::kRedirect, body.data(), body.length(), nullptr, 0, socket,
                *address, StartupPacket::kStartupMode, 0);
        }
    }

    RecordingReceiveFlow* flow(size_t i) const { return i < flows.size() ? flows[i] : nullptr; }

    std::vector<RecordingReceiveFlow*> flows;
    std::vector<Bytes> foreignTags;
    RtmfpInstance* instance = nullptr;
    const NetAddress* redirectTo = nullptr;
};

} // namespace tapestry::test

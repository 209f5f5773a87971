#pragma once

#include "runtime/rtmfp/MulticastStream.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tapestry::test {

using Bytes = std::vector<uint8_t>;

inline Bytes vluOf(uint64_t n)
{
    uint8_t bytes[10];
    uint32_t length = encodeVlu(n, bytes);
    return Bytes(bytes, bytes + length);
}

// A clock the test sets.
class SetClock : public TimerList {
public:
    int32_t now() const override { return clock; }
    // Runs every timer due up to t, each at its own due time, and leaves the clock at t.
    void runUntil(int32_t t)
    {
        int32_t due = 0;
        while (nextDueTime(&due) && !timeBefore(t, due)) {
            if (timeBefore(clock, due))
                clock = due;
            runDue();
        }
        clock = t;
    }
    void advance(int32_t ms) { runUntil(later(clock, static_cast<uint32_t>(ms))); }
    int32_t clock = 0;
};

class MulticastNet;
class TestNeighbor;

struct Delivered {
    uint64_t first;
    uint32_t count;
    Bytes bytes;
};

// A group on a set clock: its links are plain objects, its neighbours record what they send and,
// joined to a neighbour of another host, pass it on through the net.
class TestHost : public MulticastStreamHost {
public:
    explicit TestHost(SetClock* clock, MulticastNet* net = nullptr)
        : m_clock(clock)
        , m_net(net)
    {
    }
    ~TestHost() override
    {
        for (RefCountedObject* link : links)
            releaseObject(link);
    }
    TimerList* timers() override { return m_clock; }
    uint32_t random32() override { return random++; }
    void connectedLinks(std::vector<RefCountedObject*>& out) override { out = links; }
    MulticastNeighbor* makeNeighbor(MulticastStream* stream, RefCountedObject* link) override;
    void onStreamClosed(MulticastStream* stream) override { closed.push_back(stream); }
    void onFragmentArrived(MulticastStream*, void*, uint64_t sequence) override { arrived.push_back(sequence); }
    void onFragmentUnfetchable(MulticastStream*, void*, uint64_t sequence) override { unfetchable.push_back(sequence); }
    void onMessageDelivered(
        MulticastStream*, void*, const uint8_t* data, uint32_t length, uint64_t first, uint32_t count) override
    {
        delivered.push_back({ first, count, Bytes(data, data + length) });
        deliveredAt.push_back(m_clock->clock);
    }
    void onStreamStatus(MulticastStream*, void*, int32_t status) override { statuses.push_back(status); }

    RefCountedObject* addLink()
    {
        links.push_back(new RefCountedObject());
        return links.back();
    }

    SetClock* m_clock;
    MulticastNet* m_net;
    uint32_t random = 0;
    std::vector<RefCountedObject*> links;
    std::vector<MulticastStream*> closed;
    std::vector<uint64_t> arrived;
    std::vector<uint64_t> unfetchable;
    std::vector<Delivered> delivered;
    std::vector<int32_t> deliveredAt; // the clock at each delivery
    std::vector<int32_t> statuses;
    uint32_t srtt = 50;
    uint32_t rto = 200;
    bool opens = true;
};

struct SentMessage {
    Bytes bytes;
    bool limited;
    int32_t limits[2];
};

// Records the flow operations; with a peer, messages go to it through the net.
class TestNeighbor : public MulticastNeighbor {
public:
    TestNeighbor(MulticastStream* stream, RefCountedObject* link, TestHost* host)
        : MulticastNeighbor(stream, link)
        , m_host(host)
    {
    }
    bool openControl(const DataBuffer& metadata) override
    {
        opened.assign(metadata.data(), metadata.data() + metadata.length());
        return m_host->opens;
    }
    bool writeControl(const uint8_t* data, uint32_t length, const int32_t* limits) override;
    bool writeData(const uint8_t* data, uint32_t length, const int32_t* limits) override;
    uint32_t controlSrtt() const override { return m_host->srtt; }
    uint32_t dataSrtt() const override { return m_host->srtt; }
    uint32_t retransmitTimeout() const override { return m_host->rto; }
    void rates(uint32_t, double out[4]) const override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = i + 1;
    }
    void closeFlows() override { ++flowCloses; }

    // The control messages of one type.
    std::vector<Bytes> controlOf(uint8_t type) const
    {
        std::vector<Bytes> out;
        for (const SentMessage& message : control)
            if (!message.bytes.empty() && message.bytes[0] == type)
                out.push_back(message.bytes);
        return out;
    }

    TestHost* m_host;
    Bytes opened;
    std::vector<SentMessage> control;
    std::vector<SentMessage> data;
    int flowCloses = 0;
    TestNeighbor* peer = nullptr; // the far end's neighbour for the reverse link, not retained
};

inline MulticastNeighbor* TestHost::makeNeighbor(MulticastStream* stream, RefCountedObject* link)
{
    return new TestNeighbor(stream, link, this);
}

inline TestNeighbor* neighborOf(MulticastStream* stream, RefCountedObject* link)
{
    return static_cast<TestNeighbor*>(stream->neighborFor(link, false));
}

// Messages between joined neighbours, delivered when the net is pumped (never inside a send).
class MulticastNet {
public:
    struct Pending {
        TestNeighbor* to;
        bool control;
        Bytes bytes;
    };
    void send(TestNeighbor* to, bool control, const uint8_t* data, uint32_t length)
    {
        if (!control && dropEvery && ++dataSent % dropEvery == 0 && dropOnce(to, data, length))
            return;
        retainObject(to);
        pending.push_back({ to, control, Bytes(data, data + length) });
    }
    // Delivers until nothing is pending; the number delivered.
    int pump()
    {
        int count = 0;
        while (!pending.empty()) {
            Pending next = pending.front();
            pending.pop_front();
            if (next.control)
                next.to->onControlMessage(next.bytes.data(), static_cast<uint32_t>(next.bytes.size()));
            else
                next.to->onDataMessage(next.bytes.data(), static_cast<uint32_t>(next.bytes.size()));
            releaseObject(next.to);
            ++count;
        }
        return count;
    }
    ~MulticastNet()
    {
        for (Pending& next : pending)
            releaseObject(next.to);
    }
    std::deque<Pending> pending;
    // Every dropEvery-th data message is lost (0: none), each fragment at most once on its way to
    // one neighbour, so that what is sent again arrives.
    bool dropOnce(TestNeighbor* to, const uint8_t* data, uint32_t length)
    {
        MulticastDataMessage read;
        return parseMulticastData(data, length, &read) && dropped.insert({ to, read.sequence }).second;
    }
    uint32_t dropEvery = 0;
    uint32_t dataSent = 0;
    std::set<std::pair<TestNeighbor*, uint64_t>> dropped;
};

inline bool TestNeighbor::writeControl(const uint8_t* bytes, uint32_t length, const int32_t* limits)
{
    SentMessage message { Bytes(bytes, bytes + length), limits != nullptr, { 0, 0 } };
    if (limits) {
        message.limits[0] = limits[0];
        message.limits[1] = limits[1];
    }
    control.push_back(message);
    if (peer && m_host->m_net && !peer->isClosed())
        m_host->m_net->send(peer, true, bytes, length);
    return true;
}

inline bool TestNeighbor::writeData(const uint8_t* bytes, uint32_t length, const int32_t* limits)
{
    SentMessage message { Bytes(bytes, bytes + length), limits != nullptr, { 0, 0 } };
    if (limits) {
        message.limits[0] = limits[0];
        message.limits[1] = limits[1];
    }
    data.push_back(message);
    if (peer && m_host->m_net && !peer->isClosed())
        m_host->m_net->send(peer, false, bytes, length);
    return true;
}

// Joins two streams as neighbours of each other over a pair of links.
inline void joinStreams(MulticastStream* a, TestHost* hostA, MulticastStream* b, TestHost* hostB)
{
    RefCountedObject* toB = hostA->addLink();
    RefCountedObject* toA = hostB->addLink();
    auto* ab = static_cast<TestNeighbor*>(a->neighborFor(toB, true));
    auto* ba = static_cast<TestNeighbor*>(b->neighborFor(toA, true));
    ab->peer = ba;
    ba->peer = ab;
}

} // namespace tapestry::test

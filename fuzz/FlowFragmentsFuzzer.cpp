// libFuzzer target: what a peer's User Data and acknowledgement chunks do to the two halves of a
// flow, without the session's packet reading in between. Over an open responder session, the input
// is a list of operations: fragments (flags, a sequence number near the cumulative acknowledgement,
// a forward sequence number, data) for a receive flow accepted with a capacity and mode the input
// picks; mode changes; acknowledgements written into packets of a chosen room; writes of messages
// with and without limits, packets filled and acknowledgements (bitmap or ranges) for a send flow;
// flow exceptions and closes; the clock moving with the timers. Checked: no message is delivered
// twice, the receive flow never holds more than its capacity, and the send flow's bytes in flight
// never pass what it queued.
#include "FlowFuzzHeap.h"
#include "FlowFuzzSession.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using namespace tapestry;

// Accepts the flow with the input's capacity and mode and checks each delivery is new.
class CheckingListener : public test::RecordingFlowListener {
public:
    void onMessage(ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence,
        uint32_t count) override
    {
        (void)flow;
        (void)userData;
        (void)data;
        if (!delivered.insert(sequence).second || count == 0 || length > capacity)
            std::abort();
    }
    std::set<uint64_t> delivered;
    uint32_t capacity = 0;
};

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    uint8_t byte() { return at < end ? *at++ : 0; }
    bool done() const { return at >= end; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    static flowfuzz::Endpoint* endpoint = new flowfuzz::Endpoint();
    if (size < 2 || size > 4096)
        return 0;
    RtmfpInstance* instance = endpoint->instance;
    Session* session = flowfuzz::openResponderSession(*endpoint);
    Reader in { data, data + size };

    CheckingListener listener;
    listener.capacity = 1024u * (1 + in.byte() % 64);
    listener.bufferCapacity = listener.capacity;
    listener.mode = in.byte() % 3;
    auto* receiver = new ReceiveFlow(session, 4, nullptr, nullptr, false);
    receiver->setListener(&listener);
    receiver->offer();
    SendFlow* sender = test::makeSendFlow(instance, &endpoint->listener, in.byte() % 8, 5, 16384);
    sender->bindSession(session);

    std::vector<uint8_t> payload(1500);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i);
    PacketState& packet = instance->packet();
    uint64_t queuedSequence = 0;
    while (!in.done()) {
        uint8_t op = in.byte();
        switch (op % 8) {
        case 0:
        case 1: { // a fragment near the cumulative acknowledgement
            uint8_t flags = in.byte() & 0x33;
            uint64_t base = receiver->cumulativeAck();
            uint64_t sequence = base + in.byte() % 24;
            uint8_t back = in.byte();
            uint64_t forward = back == 0xff ? UINT64_MAX : (sequence > back % 16 ? sequence - back % 16 : 0);
            if (forward > sequence)
                forward = sequence;
            uint32_t length = (op & 0x80) ? 1024u * (in.byte() % 4) + in.byte() : in.byte() % 40;
            if (length > payload.size())
                length = static_cast<uint32_t>(payload.size());
            receiver->onFragment(flags, payload.data(), length, sequence, forward, instance->now());
            if (static_cast<uint32_t>(receiver->bufferedBytes()) > listener.capacity)
                std::abort();
            break;
        }
        case 2:
            receiver->setDeliveryMode(in.byte() % 3);
            endpoint->host.runJobs(instance, 2);
            break;
        case 3: // an acknowledgement into a packet of some room
            packet.beginPacket(8 + in.byte() % 64, false);
            receiver->writeAcknowledgement(packet);
            if (packet.chunkBytes() > 8 + 63u)
                std::abort();
            packet.abandonPacket();
            break;
        case 4: { // a message, then a packet filled
            uint32_t length = in.byte() * 12u;
            const int32_t limits[2] = { static_cast<int32_t>(in.byte()) * 10, (op & 0x80) ? -1 : -2 };
            sender->write(payload.data(), length > payload.size() ? 0 : length, (op & 0x40) ? limits : nullptr);
            queuedSequence = sender->nextSequence();
            packet.beginPacket(Session::kMaxPacketSize, false);
            sender->fillPacket(instance->now());
            packet.abandonPacket();
            break;
        }
        case 5: { // an acknowledgement for the send flow
            uint8_t type = (op & 0x80) ? 0x50 : 0x51;
            uint32_t window = 1024u * in.byte();
            uint64_t cumulative = in.byte() % (queuedSequence + 2);
            uint8_t n = in.byte() % 16;
            std::vector<uint8_t> rest;
            for (uint8_t i = 0; i < n; ++i)
                rest.push_back(in.byte());
            uint64_t highest = 0;
            sender->onAcknowledgement(type, window, cumulative, rest.data(), n, &highest);
            if (sender->bytesInFlight() > static_cast<uint32_t>(sender->queuedBytes()))
                std::abort();
            break;
        }
        case 6:
            if (op & 0x80)
                sender->onException(in.byte());
            else if (op & 0x40)
                receiver->close();
            else
                sender->abandonOlderThan(in.byte());
            break;
        default:
            endpoint->host.clock = static_cast<int32_t>(static_cast<uint32_t>(endpoint->host.clock) + in.byte() * 40u);
            instance->runTimers();
            while (instance->flushInterface(endpoint->socket)) { }
            endpoint->host.runJobs(instance, 2);
            break;
        }
    }
    sender->close();
    receiver->onSessionClosed();
    session->close(Session::kAbort);
    endpoint->host.runJobs(instance, 16);
    while (instance->flushInterface(endpoint->socket)) { }
    releaseObject(sender);
    releaseObject(receiver);
    releaseObject(session);
    for (test::RecordedFlow& recorded : endpoint->listener.flows)
        releaseObject(recorded.flow);
    endpoint->listener.flows.clear();
    for (test::RecordedFlow& recorded : listener.flows)
        releaseObject(recorded.flow);
    listener.flows.clear();
    if (instance->sessionCount() != 0)
        std::abort();
    return 0;
}

// libFuzzer target: a multicast stream's neighbour traffic as peers send it. The input is a program of
// control and data messages from three neighbours to a playing subscriber and to a publisher, clock
// steps that run the stream timers, publishes, neighbours that close and local availability. After
// every step the window stays within its bound and every fragment held lies in it; every data message
// that reads builds again to the same bytes.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/MulticastPublisher.h"
#include "runtime/rtmfp/MulticastSubscriber.h"
#include "runtime/rtmfp/Timer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace tapestry;

// Replays the input as steps, each a command byte, a length byte and up to that many bytes,
// against one subscriber and one publisher on a shared host. The host gives both streams the same
// clock, links and pseudo-random sequence, and the clock moves only when runUntil is called, so
// timing follows from the input alone. Data messages the streams send end in QuietNeighbor, which
// aborts if one does not survive a parse and rebuild; check then tests both streams after each
// step.
class FuzzClock : public TimerList {
public:
    int32_t now() const override { return clock; }
    int32_t clock = 0;
};

// A neighbour whose flows take every message.
class QuietNeighbor : public MulticastNeighbor {
public:
    using MulticastNeighbor::MulticastNeighbor;
    bool openControl(const DataBuffer&) override { return true; }
    bool writeControl(const uint8_t*, uint32_t, const int32_t*) override { return true; }
    bool writeData(const uint8_t* data, uint32_t length, const int32_t*) override
    {
        MulticastDataMessage read;
        if (!parseMulticastData(data, length, &read))
            std::abort();
        DataBuffer again;
        if (!buildMulticastData(read.flags, read.sequence, read.fragmentsFollowing, read.payload, read.length, &again)
            || !again.equals(data, length))
            std::abort();
        return true;
    }
    uint32_t controlSrtt() const override { return 40; }
    uint32_t dataSrtt() const override { return 40; }
    uint32_t retransmitTimeout() const override { return 100; }
    void rates(uint32_t, double out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
    void closeFlows() override { }
};

class FuzzHost : public MulticastStreamHost {
public:
    TimerList* timers() override { return clock; }
    // Assigns and returns the next state of a linear congruential sequence. A fresh host starts at
    // 1, so a saved input meets the same sequence when run again.
    uint32_t random32() override { return random = random * 1103515245u + 12345u; }
    void connectedLinks(std::vector<RefCountedObject*>& out) override { out = links; }
    MulticastNeighbor* makeNeighbor(MulticastStream* stream, RefCountedObject* link) override
    {
        return new QuietNeighbor(stream, link);
    }
    FuzzClock* clock = nullptr;
    uint32_t random = 1;
    std::vector<RefCountedObject*> links;
};

void check(const MulticastStream* stream)
{
    // The count may stand one above kMaxWindowEntries; two above is an abort.
    if (stream->windowCount() > static_cast<int32_t>(MulticastStream::kMaxWindowEntries) + 1)
        std::abort();
    // Only the two ends of the held set are looked up. An empty set has no ends, so that is tested
    // first.
    if (!stream->held().isEmpty()
        && (!stream->fragmentAt(stream->held().lowest()) || !stream->fragmentAt(stream->held().highest())))
        std::abort();
}

// Moves the clock to t by way of each due time, so that a timer runs at its own time, or at the
// current time if overdue. From 0 to 1000 with timers at 400 and 1100, the clock stops at 400,
// runs that timer, then goes to 1000 and leaves the other pending.
void runUntil(FuzzClock* clock, int32_t t)
{
    int32_t due = 0;
    while (clock->nextDueTime(&due) && !timeBefore(t, due)) {
        if (timeBefore(clock->clock, due))
            clock->clock = due;
        clock->runDue();
    }
    clock->clock = t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 4096)
        return 0;
    auto* clock = new FuzzClock();
    FuzzHost host;
    host.clock = clock;
    for (int i = 0; i < 3; ++i)
        host.links.push_back(new RefCountedObject());
    auto* publisher = new MulticastPublisher(&host);
    const uint8_t name[] = { 'f' };
    publisher->setName(name, 1);
    auto* subscriber = new MulticastSubscriber(&host);
    const DataBuffer* metadata = publisher->buildMetadata();
    subscriber->parseMetadata(metadata->data(), metadata->length());
    subscriber->start(nullptr, size % 2 ? MulticastSubscriber::kAsComplete : MulticastSubscriber::kInOrder);
    subscriber->startIdleTimer();
    MulticastStream* streams[2] = { subscriber, publisher };
    for (MulticastStream* stream : streams)
        stream->attachNeighbors();

    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t op = data[at];
        uint32_t length = data[at + 1];
        at += 2;
        // The length byte may promise more than is left: 200 with 10 bytes to go becomes 10.
        length = static_cast<uint32_t>(std::min<size_t>(length, size - at));
        // A private copy, so that reading past the message is caught.
        auto* bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        if (length)
            std::memcpy(bytes, data + at, length);
        at += length;
        // Bit 7 picks the stream, bits 0 to 2 the action, and bits 3 to 7 together the link. So
        // 0x8A is a data message (2) to the publisher from link 17 % 3 = 2.
        MulticastStream* stream = streams[(op >> 7) & 1];
        MulticastNeighbor* neighbor = stream->neighborFor(host.links[(op >> 3) % 3], false);
        switch (op & 7) {
        case 0:
        case 1:
            if (neighbor)
                neighbor->onControlMessage(bytes, length);
            break;
        case 2:
            if (neighbor)
                neighbor->onDataMessage(bytes, length);
            break;
        case 3:
            // The payload is not read here, only its length counts. The longest step is 255 * 61 +
            // 31 * 997 = 46462.
            runUntil(clock, later(clock->clock, length * 61u + (op >> 3) * 997u));
            break;
        case 4: {
            // Up to 16 copies, so that messages of several fragments are cut too.
            std::vector<uint8_t> message;
            // Bits 3 to 6 give the extra copies, so 0x1C makes 3 + 1 = 4. The largest message is
            // 16 * 255 = 4080 bytes.
            for (uint32_t copy = 0; copy <= ((op >> 3) & 15u); ++copy)
                message.insert(message.end(), bytes, bytes + length);
            publisher->publish(message.empty() ? nullptr : message.data(), static_cast<uint32_t>(message.size()));
            break;
        }
        case 5:
            // An existing neighbour closes only with bit 6 set and is otherwise left alone; a
            // missing one is attached again, so a link can come and go within a run.
            if (neighbor && (op & 0x40))
                neighbor->close();
            else if (!neighbor)
                stream->attachNeighbor(host.links[(op >> 3) % 3]);
            break;
        case 6: {
            // Up to eight bytes form a big-endian number: AB CD gives 0xABCD, no bytes give 0.
            uint64_t n = 0;
            for (uint32_t i = 0; i < length && i < 8; ++i)
                n = (n << 8) | bytes[i];
            subscriber->injectAvailability(n);
            subscriber->injectFragment(bytes, length);
            break;
        }
        case 7: {
            // Small steps, or any 32-bit value.
            uint32_t value = length ? bytes[0] * 40u : 0;
            if (length >= 4)
                value = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
            switch ((op >> 3) & 7) {
            case 0:
                stream->setWindowDuration(value);
                break;
            case 1:
                stream->setFetchPeriod(value);
                break;
            case 2:
                stream->setAvailabilityPeriod(value);
                break;
            case 3:
                stream->setRelayMargin(value);
                break;
            case 4:
                stream->setPushNeighborLimit(value % 5);
                break;
            case 5:
                stream->setFetchDeadlineMargin(value);
                break;
            case 6:
                stream->setIdleTimeout(value * 10);
                break;
            default:
                publisher->setHeartbeat(value, value & 1);
                break;
            }
            break;
        }
        }
        std::free(bytes);
        check(subscriber);
        check(publisher);
    }
    // The clock runs on by 20000 after the stop, so that timers due within that span fire before
    // the streams close.
    publisher->stop();
    runUntil(clock, later(clock->clock, 20000));
    for (MulticastStream* stream : streams) {
        // The streams go first, while the links and the clock are still held here.
        stream->close();
        releaseObject(stream);
    }
    for (RefCountedObject* link : host.links)
        releaseObject(link);
    releaseObject(clock);
    return 0;
}

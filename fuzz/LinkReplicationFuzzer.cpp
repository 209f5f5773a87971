// libFuzzer target: a neighbour's object replication messages (each a 16-bit length and its bytes)
// arriving at an established link of a group that holds objects 0 to 50 and wants 60 to 100, with
// the neighbour allowed to request. The index list reader hands out ordered ranges within 2^64 - 1;
// the link keeps what the neighbour announced within its range limit, at most four requests of its
// own and a bounded list of the neighbour's.
#include "FlowFuzzHeap.h"
#include "FlowFuzzLink.h"
#include "runtime/rtmfp/LinkMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tapestry;

struct Order {
    bool any = false;
    uint64_t lastEnd = 0;
};

bool checkRange(uint64_t first, uint64_t last, void* user)
{
    auto* order = static_cast<Order*>(user);
    if (last < first || (order->any && (order->lastEnd == UINT64_MAX || first < order->lastEnd + 2)))
        std::abort();
    order->any = true;
    order->lastEnd = last;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 65536)
        return 0;
    static CryptoAdapter* crypto = new CryptoAdapter(false, nullptr, nullptr);
    flowfuzz::LinkBench bench(crypto);
    bench.overlay->changeHave(0, 50, true);
    bench.overlay->changeWant(60, 100, true);
    bench.link->allowRequests();
    flowfuzz::forEachMessage(data, size, [&bench](const uint8_t* message, uint32_t length) {
        auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        if (length)
            std::memcpy(copy, message, length);
        if (length > 1) {
            Order order;
            readIndexList(copy + 1, copy + length, checkRange, &order);
        }
        bench.link->onReplicationMessage(copy, length);
        std::free(copy);
        NeighborLink* link = bench.link;
        if (link->peerHas().rangeCount() > NeighborLink::kPeerRangeLimit || link->requested().size() > 4
            || link->pendingRequestCount() > NeighborLink::kPendingRequestLimit)
            std::abort();
        bench.advance(10);
    });
    return 0;
}

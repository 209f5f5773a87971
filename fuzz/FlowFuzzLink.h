#pragma once

// A joined group overlay with one neighbour link made by hand (established, without flows) on an
// instance under fuzzing, for the targets that feed a link its peer's messages. Its listener takes
// postings, serves requested objects at once and takes arriving ones, checking what it is handed.
#include "FlowFuzzHost.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/RtmfpInstance.h"

#include <cstdint>
#include <cstdlib>

namespace flowfuzz {

using namespace tapestry;

class CheckingOverlayListener : public GroupOverlayListener {
public:
    bool onPosting(GroupOverlay*, void*, const uint8_t* data, uint32_t length) override
    {
        if (length && !data)
            std::abort();
        return true;
    }
    void onObjectRequested(GroupOverlay* overlay, void*, uint64_t, uint64_t, RefCountedObject* handle) override
    {
        auto* request = static_cast<PendingObjectRequest*>(handle);
        uint8_t object[3] = { 1, 2, 3 };
        if (!request || !overlay->writeRequestedObject(request->id(), object, sizeof object))
            std::abort();
    }
    bool onObjectArrived(
        GroupOverlay*, void*, uint64_t first, uint64_t last, const uint8_t* data, uint32_t length) override
    {
        if (last < first || (length && !data))
            std::abort();
        return false;
    }
};

struct LinkBench {
    explicit LinkBench(CryptoAdapter* crypto)
    {
        instance = new RtmfpInstance(&host, &listener, crypto, &codec);
        overlay = instance->joinGroupOverlay("fuzz-group", nullptr, &events, nullptr);
        if (!overlay)
            std::abort();
        uint8_t id[32] = { 7 };
        link = new NeighborLink(overlay, id, sizeof id);
        link->setFlags(NeighborLink::kEstablished | NeighborLink::kHelloSent, 0);
        overlay->onNeighborConnected(link);
    }
    ~LinkBench()
    {
        overlay->close();
        releaseObject(link);
        releaseObject(overlay);
        host.runJobs(instance, 8);
        for (FlowFuzzHost::Job& job : host.jobs)
            releaseObject(job.job);
        host.jobs.clear();
        releaseObject(instance);
    }
    // Moves the clock and runs what became due.
    void advance(int32_t ms)
    {
        host.clock += ms;
        instance->runTimers();
        host.runJobs(instance, 8);
    }

    FlowFuzzHost host;
    FlowListener listener;
    NetFlowMetadataCodec codec;
    CheckingOverlayListener events;
    RtmfpInstance* instance = nullptr;
    GroupOverlay* overlay = nullptr;
    NeighborLink* link = nullptr;
};

// The messages of an input: each a 16-bit big-endian length and that many bytes (cut at the end).
template <typename Visit> void forEachMessage(const uint8_t* data, size_t size, Visit visit)
{
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = (static_cast<size_t>(data[at]) << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        visit(data + at, static_cast<uint32_t>(length));
        at += length;
    }
}

} // namespace flowfuzz

#pragma once

#include "FlowHeap.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowListener.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"

#include <cstdint>
#include <vector>

namespace tapestry::test {

// A host loop in miniature: a settable clock, the reports it received, and the jobs posted to it,
// which runTurn hands back to the instance as the next loop turn would.
class RecordingPlatform : public RtmfpPlatform {
public:
    struct Job {
        int32_t type;
        RefCountedObject* job;
        int32_t argument;
    };

    ~RecordingPlatform() override { dropJobs(); }

    // Releases the jobs not run; a host does so before its instance and heap go.
    void dropJobs()
    {
        std::vector<Job> dropped;
        dropped.swap(jobs);
        for (Job& job : dropped)
            releaseObject(job.job);
    }

    int32_t now() override { return clock; }
    void timersChanged() override { ++timerReports; }
    void sendPending(int32_t interface) override { pending.push_back(interface); }
    void schedule(int32_t type, RefCountedObject* job, int32_t argument) override
    {
        jobs.push_back({ type, retainObject(job), argument });
    }
    void instanceClosed() override { ++closedReports; }
    void sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface) override
    {
        sent.push_back({ std::vector<uint8_t>(data, data + length), destination.port(), interface });
    }

    // Runs the jobs posted before this turn; the number run.
    int runTurn(RtmfpInstance* instance)
    {
        std::vector<Job> turn;
        turn.swap(jobs);
        for (Job& job : turn) {
            instance->runJob(job.type, job.job);
            releaseObject(job.job);
        }
        return static_cast<int>(turn.size());
    }

    struct Datagram {
        std::vector<uint8_t> bytes;
        uint16_t port;
        int32_t interface;
    };

    int32_t clock = 0;
    std::vector<Datagram> sent;
    int timerReports = 0;
    int closedReports = 0;
    std::vector<int32_t> pending;
    std::vector<Job> jobs;
};

// An instance over a recording host with its adapter (of the given kind) and codec, made in SetUp
// after prepareAdapter and the clock's start value.
template <typename Adapter> class InstanceTestBase : public FlowHeapTest {
protected:
    virtual void prepareAdapter(Adapter* adapter) { (void)adapter; }
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        crypto = new Adapter();
        prepareAdapter(crypto);
        instance = new RtmfpInstance(&platform, &listener, crypto, &codec);
    }
    void TearDown() override
    {
        platform.dropJobs();
        releaseObject(instance);
        releaseObject(crypto);
        FlowHeapTest::TearDown();
    }

    RecordingPlatform platform;
    FlowListener listener;
    NetFlowMetadataCodec codec;
    Adapter* crypto = nullptr;
    RtmfpInstance* instance = nullptr;
};

// The default adapter with a static key.
class StaticKeyAdapter : public CryptoAdapter {
public:
    StaticKeyAdapter()
        : CryptoAdapter(false, nullptr, nullptr)
    {
    }
};

} // namespace tapestry::test

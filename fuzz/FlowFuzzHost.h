#pragma once

#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/RtmfpInstance.h"
#include "runtime/rtmfp/RtmfpPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

// The host of an instance under fuzzing: a clock the harness moves, the posted jobs it runs as the
// following loop turns would, and a check of every datagram the instance hands out.
class FlowFuzzHost : public tapestry::RtmfpPlatform {
public:
    struct Job {
        int32_t type;
        tapestry::RefCountedObject* job;
    };
    int32_t now() override { return clock; }
    void timersChanged() override { }
    void sendPending(int32_t) override { }
    void schedule(int32_t type, tapestry::RefCountedObject* job, int32_t) override
    {
        jobs.push_back({ type, tapestry::retainObject(job) });
    }
    void instanceClosed() override { }
    void sendDatagram(const uint8_t* data, uint32_t length, const tapestry::NetAddress&, int32_t) override
    {
        if (!data || length < 5 || length > 8192)
            std::abort();
    }
    // Up to the given number of loop turns, while jobs are posted.
    void runJobs(tapestry::RtmfpInstance* instance, int turns)
    {
        for (int turn = 0; turn < turns && !jobs.empty(); ++turn) {
            std::vector<Job> turnJobs;
            turnJobs.swap(jobs);
            for (Job& job : turnJobs) {
                instance->runJob(job.type, job.job);
                tapestry::releaseObject(job.job);
            }
        }
    }

    std::vector<Job> jobs;
    int32_t clock = 1000;
};

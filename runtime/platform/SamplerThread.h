#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace mvmplus {

// The object a sampler thread ticks. The tick runs on the sampler thread and may only set
// flags that the script thread polls.
class SamplerTickTarget {
public:
    virtual void tick() = 0;

protected:
    ~SamplerTickTarget() = default;
};

struct SamplerThread {
    std::atomic<uint32_t> intervalMicros;
    SamplerTickTarget* target;
    pthread_t thread;
    bool threadCreated;
};

// Starts a thread that sleeps for the interval and then ticks the target, until stopped.
SamplerThread* startTelemetrySamplerThread(uint32_t intervalMicros, SamplerTickTarget* target);
// Stops the thread (it finishes its current sleep and one tick), joins it and frees the record.
void stopTelemetrySamplerThread(SamplerThread* record);

} // namespace mvmplus

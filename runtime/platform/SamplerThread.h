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
    // The VM sampler's tick writes 1 here; null ends the thread.
    std::atomic<std::atomic<uint32_t>*> flag { nullptr };
    pthread_t thread;
    bool threadCreated;
};

// Starts a thread that sleeps for the interval and then ticks the target, until stopped.
SamplerThread* startTelemetrySamplerThread(uint32_t intervalMicros, SamplerTickTarget* target);
// Stops the thread (it finishes its current sleep and one tick), joins it and frees the record.
void stopTelemetrySamplerThread(SamplerThread* record);

// The VM sampler's tick thread: every intervalMs milliseconds it writes 1 to the flag, until the stop
// clears the record's flag (one last write may still land before it ends). A null flag ends the
// thread at once. Null when the record cannot be allocated; a thread that cannot be made leaves a
// record that ticks nothing.
SamplerThread* startSamplerTickThread(int32_t intervalMs, std::atomic<uint32_t>* flag);
// Clears the flag, joins the thread and frees the record (null-safe).
void stopSamplerTickThread(SamplerThread* record);

} // namespace mvmplus

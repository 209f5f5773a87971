#include "runtime/platform/SamplerThread.h"

#include "runtime/platform/VmPlatform.h"

#include <ctime>
#include <new>

namespace mvmplus {

namespace {

void* telemetrySamplerThread(void* argument)
{
    auto* record = static_cast<SamplerThread*>(argument);
    for (;;) {
        uint32_t interval = record->intervalMicros.load();
        if (!interval)
            break;
        timespec pause { static_cast<time_t>(interval / 1000000), static_cast<long>(interval % 1000000) * 1000 };
        nanosleep(&pause, nullptr);
        record->target->tick();
    }
    return nullptr;
}

} // namespace

SamplerThread* startTelemetrySamplerThread(uint32_t intervalMicros, SamplerTickTarget* target)
{
    void* memory = platformAlloc(sizeof(SamplerThread));
    if (!memory)
        return nullptr;
    auto* record = new (memory) SamplerThread;
    record->intervalMicros.store(intervalMicros);
    record->target = target;
    record->threadCreated = pthread_create(&record->thread, nullptr, telemetrySamplerThread, record) == 0;
    return record;
}

void stopTelemetrySamplerThread(SamplerThread* record)
{
    if (!record)
        return;
    if (record->threadCreated) {
        record->intervalMicros.store(0);
        pthread_join(record->thread, nullptr);
    }
    record->~SamplerThread();
    platformFree(record);
}

} // namespace mvmplus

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

void* samplerTickThread(void* argument)
{
    auto* record = static_cast<SamplerThread*>(argument);
    std::atomic<uint32_t>* flag = record->flag.load();
    if (!flag)
        return nullptr;
    uint32_t interval = record->intervalMicros.load();
    timespec pause { static_cast<time_t>(interval / 1000000), static_cast<long>(interval % 1000000) * 1000 };
    do {
        nanosleep(&pause, nullptr);
        flag->store(1, std::memory_order_relaxed);
    } while (record->flag.load());
    return nullptr;
}

SamplerThread* makeRecord(
    uint32_t intervalMicros, SamplerTickTarget* target, std::atomic<uint32_t>* flag, void* (*body)(void*))
{
    void* memory = platformAlloc(sizeof(SamplerThread));
    if (!memory)
        return nullptr;
    auto* record = new (memory) SamplerThread;
    record->intervalMicros.store(intervalMicros);
    record->target = target;
    record->flag.store(flag);
    record->threadCreated = pthread_create(&record->thread, nullptr, body, record) == 0;
    return record;
}

void freeRecord(SamplerThread* record)
{
    record->~SamplerThread();
    platformFree(record);
}

} // namespace

SamplerThread* startTelemetrySamplerThread(uint32_t intervalMicros, SamplerTickTarget* target)
{
    return makeRecord(intervalMicros, target, nullptr, telemetrySamplerThread);
}

void stopTelemetrySamplerThread(SamplerThread* record)
{
    if (!record)
        return;
    if (record->threadCreated) {
        record->intervalMicros.store(0);
        pthread_join(record->thread, nullptr);
    }
    freeRecord(record);
}

SamplerThread* startSamplerTickThread(int32_t intervalMs, std::atomic<uint32_t>* flag)
{
    uint32_t micros = intervalMs > 0 ? static_cast<uint32_t>(intervalMs) * 1000 : 0;
    return makeRecord(micros, nullptr, flag, samplerTickThread);
}

void stopSamplerTickThread(SamplerThread* record)
{
    if (!record)
        return;
    record->flag.store(nullptr);
    if (record->threadCreated)
        pthread_join(record->thread, nullptr);
    freeRecord(record);
}

} // namespace mvmplus

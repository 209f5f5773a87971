#include "runtime/vm/workers/SafepointManager.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/workers/NativeThreadId.h"

#include <sched.h>

namespace tapestry {

namespace {

thread_local SafepointRecord* t_currentRecord = nullptr;

// Runs body inside a register spill with the record safe: the spill position is published before
// the state (both sequentially consistent stores, so each is a full barrier).
template <class Body> void whileSafe(SafepointRecord* record, Body&& body)
{
    struct Call {
        SafepointRecord* record;
        Body* body;
    };
    Call call { record, &body };
    mvmplus::callWithRegistersSaved(
        [](void* position, void* argument) {
            auto* call = static_cast<Call*>(argument);
            call->record->stackTop.store(position);
            call->record->state.store(SafepointRecord::kSafe);
            (*call->body)();
        },
        &call);
}

} // namespace

SafepointRecord* SafepointManager::currentRecord() { return t_currentRecord; }

void SafepointManager::setCurrentRecord(SafepointRecord* record) { t_currentRecord = record; }

SafepointManager::SafepointManager()
    : m_cpuCount(tapestry::cpuCount())
{
}

SafepointManager::~SafepointManager() = default;

void SafepointManager::becomeRunning(SafepointRecord* record)
{
    PlatformCriticalSection* lock = m_monitor.lock();
    lock->lock();
    record->state.store(SafepointRecord::kRunning);
    m_monitor.notifyAll();
    lock->unlock();
}

void SafepointManager::registerRecord(SafepointRecord* record)
{
    SafepointRecord* outer = t_currentRecord;
    record->outer = outer;
    if (outer) {
        // The outer record counts as safe while the nested one exists.
        outer->stackTop.store(record);
        outer->state.store(SafepointRecord::kSafe);
    }
    PlatformCriticalSection* lock = m_monitor.lock();
    lock->lock();
    m_records.pushFront(record);
    record->manager.store(this);
    m_monitor.notifyAll();
    lock->unlock();
    t_currentRecord = record;
}

void SafepointManager::unregisterRecord(SafepointRecord* record)
{
    SafepointRecord* outer = record->outer;
    PlatformCriticalSection* lock = m_monitor.lock();
    safepointAwareAcquire(lock);
    if (m_records.contains(record))
        m_records.remove(record);
    record->manager.store(nullptr);
    m_monitor.notifyAll();
    lock->unlock();
    t_currentRecord = outer;
    if (!outer)
        return;
    // Leaving the shadowed state waits for a request of the outer manager to finish.
    if (SafepointManager* outerManager = outer->manager.load())
        outerManager->becomeRunning(outer);
    else
        outer->state.store(SafepointRecord::kRunning);
}

bool SafepointManager::markThreads(SafepointRecord* own)
{
    for (SafepointRecord* record : m_records) {
        if (record->isolateId == own->isolateId || record->state.load() != SafepointRecord::kRunning
            || !record->pollWord)
            continue;
        for (;;) {
            if (markRecord(record))
                break;
            int32_t old = record->pollWord->load();
            if (old == kInterruptSafepoint)
                break;
            if (old != 0)
                return false;
        }
    }
    return true;
}

bool SafepointManager::markRecord(SafepointRecord* record)
{
    if (record->core)
        return record->core->markSafepointRequest();
    int32_t old = 0;
    return record->pollWord->compare_exchange_strong(old, kInterruptSafepoint);
}

int32_t SafepointManager::requestStopAtNextPoll()
{
    SafepointRecord* own = t_currentRecord;
    int32_t asked = 0;
    PlatformCriticalSection* lock = m_monitor.lock();
    // A request that holds the manager stops every thread itself; waiting for it could wait for a
    // thread that waits for the caller (the watchdog asks under its own lock).
    if (!lock->tryLock())
        return 0;
    for (SafepointRecord* record : m_records) {
        if ((own && record->isolateId == own->isolateId) || record->state.load() != SafepointRecord::kRunning
            || !record->pollWord)
            continue;
        if (markRecord(record))
            ++asked;
    }
    lock->unlock();
    return asked;
}

void SafepointManager::stopAtPoll()
{
    m_stopsServed.fetch_add(1);
    park();
}

void SafepointManager::waitUntilAllSafe()
{
    bool oneProcessor = m_cpuCount <= 1;
    for (SafepointRecord* record : m_records) {
        int32_t spins = 0;
        while (record->state.load() == SafepointRecord::kRunning) {
            if (oneProcessor || ++spins >= kSpinsBeforeYield) {
                sched_yield();
                spins = 0;
            }
        }
    }
}

void SafepointManager::requestSafepoint(SafepointTask* task)
{
    // A thread outside every protocol requests with a record of its own that no one marks.
    SafepointRecord standIn;
    standIn.isolateId = -1;
    SafepointRecord* own = t_currentRecord ? t_currentRecord : &standIn;
    PlatformCriticalSection* lock = m_monitor.lock();
    safepointAwareAcquire(lock);
    uintptr_t self = currentNativeThreadId();
    for (;;) {
        own->state.store(SafepointRecord::kSafe);
        m_requester.store(self);
        if (markThreads(own))
            break;
        // A thread has another interrupt pending: retry after the next change of any record.
        own->state.store(SafepointRecord::kRunning);
        m_requester.store(0);
        safepointAwareWait(&m_monitor);
    }
    waitUntilAllSafe();
    // Clears a request that another requester left on this thread's own core; any other reason
    // stays pending.
    if (own->pollWord) {
        int32_t expected = kInterruptSafepoint;
        own->pollWord->compare_exchange_strong(expected, 0);
    }
    task->run();
    own->state.store(SafepointRecord::kRunning);
    m_requester.store(0);
    lock->unlock();
}

void safepointAwareAcquire(PlatformCriticalSection* lock)
{
    if (lock->tryLock())
        return;
    SafepointRecord* record = t_currentRecord;
    SafepointManager* manager = record ? record->manager.load() : nullptr;
    if (!manager || record->state.load() != SafepointRecord::kRunning) {
        lock->lock();
        return;
    }
    whileSafe(record, [lock] { lock->lock(); });
    // Not running again while a safepoint task runs: the requester holds the manager lock.
    manager->becomeRunning(record);
}

void safepointAwareWait(WaitNotifyMonitor* monitor)
{
    SafepointRecord* record = t_currentRecord;
    SafepointManager* manager = record ? record->manager.load() : nullptr;
    if (!manager) {
        monitor->wait();
        return;
    }
    whileSafe(record, [monitor] { monitor->wait(); });
    manager->becomeRunning(record);
}

bool safepointAwareTimedWait(WaitNotifyMonitor* monitor, int32_t ms)
{
    SafepointRecord* record = t_currentRecord;
    SafepointManager* manager = record ? record->manager.load() : nullptr;
    if (!manager)
        return monitor->timedWait(ms);
    bool timedOut = false;
    whileSafe(record, [monitor, ms, &timedOut] { timedOut = monitor->timedWait(ms); });
    manager->becomeRunning(record);
    return timedOut;
}

void park()
{
    SafepointRecord* record = t_currentRecord;
    SafepointManager* manager = record ? record->manager.load() : nullptr;
    if (!manager)
        return;
    PlatformCriticalSection* lock = manager->monitor()->lock();
    // Blocks until the requester has run its task and released the manager lock.
    whileSafe(record, [lock] { lock->lock(); });
    record->state.store(SafepointRecord::kRunning);
    manager->monitor()->notifyAll();
    lock->unlock();
}

bool enterSafepointIfRequested()
{
    SafepointRecord* record = t_currentRecord;
    if (!record)
        return false;
    SafepointManager* manager = record->manager.load();
    if (!manager)
        return true;
    // The requester's own thread does not wait for itself.
    uintptr_t requester = manager->requester();
    if (requester && requester == currentNativeThreadId())
        return true;
    if (requester)
        park();
    else
        manager->stopAtPoll();
    return true;
}

} // namespace tapestry

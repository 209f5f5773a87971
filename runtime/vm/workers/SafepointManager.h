#pragma once

#include "runtime/platform/IntrusiveList.h"
#include "runtime/vm/workers/WaitNotifyMonitor.h"

#include <atomic>
#include <cstdint>

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

class SafepointManager;

// One thread's part in the safepoint protocol of one manager, for the length of a scope
// (SafepointThreadScope). Only the owner thread changes its state.
struct SafepointRecord {
    enum State : int32_t {
        kRunning = 0, // the thread may touch shared VM state
        kSafe = 1, // parked, blocked in a safepoint-aware acquire or wait, or shadowed by a nested record
    };

    std::atomic<int32_t> state { kRunning };
    // Where the owner's registers were spilled when it became safe; for a shadowed record, the
    // nested record. Written before state becomes safe.
    std::atomic<void*> stackTop { nullptr };
    // The record that was current on the thread when this one was registered.
    SafepointRecord* outer = nullptr;
    // The link in the manager's list (under the manager lock).
    IntrusiveListNode<SafepointRecord> listNode;
    // The manager while registered.
    std::atomic<SafepointManager*> manager { nullptr };
    // The interrupt word of the core whose script the thread runs; a requester stores 3 there.
    std::atomic<int32_t>* pollWord = nullptr;
    // That core, when the thread runs one: a request also raises its stack limit, so that the
    // core's next stack check polls the word.
    mvmplus::MvmCore* core = nullptr;
    int32_t isolateId = 0;
};

// Work run once on the requesting thread while every other registered thread is safe.
class SafepointTask {
public:
    virtual void run() = 0;

protected:
    ~SafepointTask() = default;
};

// Stops the threads of one aggregate at points where they touch no shared VM state, runs a task
// and lets them go again. A requester marks every running thread of another isolate through its
// core's interrupt word (compare-and-swap from 0 to 3), waits until every registered thread is
// safe, runs the task and releases the manager lock; the parked threads continue one after
// another as the lock comes free. Requests are served one after the other: a second requester
// blocks, safe, on the manager lock.
class SafepointManager {
public:
    static constexpr int32_t kInterruptSafepoint = 3;
    // The wait phase yields the processor after this many reads that found a thread running.
    static constexpr int32_t kSpinsBeforeYield = 128;

    SafepointManager();
    // Records must have left the list before.
    ~SafepointManager();
    SafepointManager(const SafepointManager&) = delete;
    SafepointManager& operator=(const SafepointManager&) = delete;

    // The calling thread must have a current record. Returns when the task has run.
    void requestSafepoint(SafepointTask* task);
    // Asks every running thread of another isolate than the caller's (any thread, with a record or
    // none) to stop at its next safepoint poll, and returns at once: no task, no wait for the
    // threads. A thread with another interrupt pending is left alone (it is on its way to its
    // interrupt check anyway), and nothing is asked while another request holds the manager (that
    // request stops every thread). The number of threads asked.
    int32_t requestStopAtNextPoll();
    // The stops the polls have made so far.
    int32_t stopsServed() const { return m_stopsServed.load(); }
    // Called by a poll that found the request: safe (registers spilled) through the manager lock,
    // so until any task running now has finished.
    void stopAtPoll();
    void registerRecord(SafepointRecord* record);
    void unregisterRecord(SafepointRecord* record);

    // The thread performing a request, 0 when none.
    uintptr_t requester() const { return m_requester.load(); }
    bool isRequestedBy(uintptr_t thread) const { return thread && m_requester.load() == thread; }
    int32_t cpuCount() const { return m_cpuCount; }
    void setCpuCount(int32_t count) { m_cpuCount = count < 1 ? 1 : count; }
    WaitNotifyMonitor* monitor() { return &m_monitor; }
    // Registered records (under the manager lock).
    SafepointRecord* records() const { return m_records.first(); }

    // The way out of the safe state: takes the manager lock (so never while a task runs), sets the
    // record running, broadcasts and releases.
    void becomeRunning(SafepointRecord* record);

    // The thread-local slots: the thread's current record (null outside every protocol).
    static SafepointRecord* currentRecord();
    static void setCurrentRecord(SafepointRecord* record);

private:
    // Marks the running threads of other isolates; false when one had another interrupt pending.
    bool markThreads(SafepointRecord* own);
    // 3 into the record's word (and its core's raised stack limit); false when the word held
    // anything but 0.
    static bool markRecord(SafepointRecord* record);
    void waitUntilAllSafe();

    // Newest first.
    IntrusiveList<SafepointRecord, &SafepointRecord::listNode> m_records;
    WaitNotifyMonitor m_monitor;
    std::atomic<uintptr_t> m_requester { 0 };
    std::atomic<int32_t> m_stopsServed { 0 };
    int32_t m_cpuCount;
};

// Takes a lock. Uncontended: one try-lock. Otherwise, on a thread whose record is running, the
// thread is safe while it blocks, and becomes running again only under its manager's lock (so not
// while a safepoint task runs).
void safepointAwareAcquire(PlatformCriticalSection* lock);
// Waits on the monitor (its lock held once), safe while it waits when the thread has a record.
void safepointAwareWait(WaitNotifyMonitor* monitor);
// As safepointAwareWait with a time limit; true when the time ran out.
bool safepointAwareTimedWait(WaitNotifyMonitor* monitor, int32_t ms);
// The gate of a thread whose interrupt word held 3: safe until the requester has run its task.
void park();
// What a core's interrupt check does with a safepoint request: parks when the thread has a record
// whose manager has a request running, and otherwise stops there as a request to stop at the next
// poll asks (safe until no task runs). False when the thread has no record.
bool enterSafepointIfRequested();

// Holds a lock taken with safepointAwareAcquire for a scope.
class SafepointAwareLocker {
public:
    explicit SafepointAwareLocker(PlatformCriticalSection* lock)
        : m_lock(lock)
    {
        safepointAwareAcquire(lock);
    }
    ~SafepointAwareLocker() { m_lock->unlock(); }
    SafepointAwareLocker(const SafepointAwareLocker&) = delete;
    SafepointAwareLocker& operator=(const SafepointAwareLocker&) = delete;

private:
    PlatformCriticalSection* m_lock;
};

} // namespace tapestry

#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/vm/workers/SafepointManager.h"
#include "runtime/vm/workers/WaitNotifyMonitor.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace mvmplus {
class MvmCore;
class Toplevel;
} // namespace mvmplus

namespace tapestry {

class Isolate;
class VMThread;

// All isolates of the process: hands out isolate ids, keeps the tables of isolates and of their
// threads, owns the isolate state machine and the safepoint manager, starts and terminates
// isolates and, at shutdown, waits for them all and joins their threads. Created with the
// primordial isolate and held by the primary player.
//
// Lock order: the state lock, then the table lock; the state lock, then an isolate's waitLock and
// a wait queue's lock. All are recursive and taken safepoint-aware.
class Aggregate : public AtomicRefCounted {
public:
    static constexpr int32_t kLargestId = 2147483647;
    // The platform's isolate factory: a new isolate of the player's class for (id, parent id,
    // aggregate). The shell installs it; without one no isolate is made.
    using IsolateFactory = Isolate* (*)(int32_t id, int32_t parentId, Aggregate* aggregate);
    static void setIsolateFactory(IsolateFactory factory);

    Aggregate();
    ~Aggregate() override;

    // A new isolate (state 1) listed under a new id, or null while shutting down or without a
    // factory. Without a parent it is the primordial isolate.
    Isolate* newIsolate(Isolate* parent);
    // Starts the isolate's thread: state 2, or 7 when the thread cannot be started.
    bool startIsolate(Isolate* isolate);
    void setIsolateState(Isolate* isolate, int32_t state);
    int32_t getIsolateState(Isolate* isolate);
    // The listed isolate of an id (no reference added), or null.
    Isolate* getIsolate(int32_t id);

    // The isolate's core becomes the core, which holds a counted reference to the isolate;
    // setCore does it without the lock (the primordial isolate).
    void attachCore(mvmplus::MvmCore* core, Isolate* isolate);
    void setCore(mvmplus::MvmCore* core, Isolate* isolate);
    void detachCore(Isolate* isolate);
    // The end of an isolate's run: state 6 unless it failed or ended by an error, its waiters
    // woken, its core cleared.
    void isolateFinished(Isolate* isolate);

    // Termination of one isolate by id, asked from the caller's toplevel (null from a thread that
    // runs no script). False when the id is unknown or the isolate was not running; an isolate
    // terminating itself throws the termination error.
    bool terminateIsolate(int32_t id, mvmplus::Toplevel* toplevel);
    // Shutdown: no isolate is made from now on; isolates not yet started end at once, running ones
    // are asked to finish. clearCurrentRecord is the variant of the player's close path, which
    // also leaves the calling thread's safepoint protocol.
    void terminateAll(bool clearCurrentRecord = false);
    // Waits until every isolate has ended, then joins and deletes their threads.
    void waitForAllAndJoin();

    // Runs the task while every other thread that runs script of the aggregate is stopped.
    void runSafepointTask(SafepointTask* task);
    // Asks every running isolate's thread (but the caller's) to stop at its next safepoint poll and
    // returns at once (SafepointManager::requestStopAtNextPoll): the script time-out watchdog's
    // request, which must not wait for threads that may never come to a poll. The threads asked.
    int32_t stopRunningIsolatesAtNextPoll();
    // During a safepoint task (the requester holds the table lock): visits the core of every running
    // isolate (the byte arrays refresh each core's domain memory so).
    void forEachRunningCore(void (*visit)(mvmplus::MvmCore* core));

    // The listed isolates in a running state (3, 4 or 5), each with a reference the caller releases.
    std::vector<Isolate*> runningIsolates();

    // Throws Error 1513, which no script handler catches and telemetry does not see.
    [[noreturn]] virtual void throwTerminated(mvmplus::Toplevel* toplevel);
    // A wait ended by an interrupt: the script time-out when it is pending on the toplevel's core,
    // else the termination error.
    [[noreturn]] void throwForInterruptedWait(mvmplus::Toplevel* toplevel);

    SafepointManager* safepoints() { return &m_safepoints; }
    int32_t primordialId() const { return m_primordialId.load(); }
    int32_t activeCount() const { return m_activeCount.load(); }
    bool isShuttingDown() const { return m_shuttingDown.load(); }
    int32_t isolateCount();
    int32_t threadCount();
    // The id the next isolate would get when ids have not wrapped (for tests of the wrap).
    void setNextId(int32_t id) { m_nextId = id; }
    // Removes the thread recorded for an isolate and returns it, unless it is the calling thread's
    // own VMThread (then null, and it stays recorded).
    VMThread* takeThread(int32_t isolateId);

private:
    // Keyed by isolate id (hash: the id as unsigned, shifted right by 3).
    class IdTable : public HashTable {
    public:
        IdTable(int32_t bucketCount, bool countsIsolates)
            : HashTable(bucketCount)
            , m_countsIsolates(countsIsolates)
        {
        }
        ~IdTable() override { removeAll(); }

    protected:
        uint32_t hash(Word key) override { return static_cast<uint32_t>(key) >> 3; }
        void onRemove(Word key, Word value) override;

    private:
        bool m_countsIsolates;
    };

    int32_t newIsolateId();
    // Applies a state change (state lock held).
    void changeState(Isolate* isolate, int32_t state);

    WaitNotifyMonitor m_stateMonitor;
    int32_t m_nextId = 1; // under the state lock
    bool m_idsWrapped = false; // under the state lock
    IdTable m_isolates { 16, true };
    WaitNotifyMonitor m_tableMonitor;
    std::atomic<int32_t> m_primordialId { 0 };
    std::atomic<int32_t> m_activeCount { 0 };
    SafepointManager m_safepoints;
    std::atomic<bool> m_shuttingDown { false };
    IdTable m_threads { 15, false };
};

} // namespace tapestry

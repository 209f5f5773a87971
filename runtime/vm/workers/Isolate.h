#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/workers/ChannelItem.h"
#include "runtime/vm/workers/Runnable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace mvmplus {
class MvmCore;
class Toplevel;
} // namespace mvmplus

namespace tapestry {

class Aggregate;
class ChannelItem;
class WaitQueue;

// One independent script world: a VM core with its own player, heap and toplevel, run by one
// thread. The primordial isolate is the main player's; every started worker is another, run on a
// VMThread. Shared between threads with an atomic count; its aggregate's table holds one reference
// while it is listed. The concrete class is the player's (the platform's isolate factory makes it).
class Isolate : public Runnable, public AtomicRefCounted {
public:
    enum State : int32_t {
        kNone = 0,
        kNew = 1,
        kCanStart = 2,
        kStarting = 3,
        kRunning = 4,
        kFinishing = 5,
        kTerminated = 6,
        kFailed = 7,
        kAborted = 8,
        kException = 9,
    };

    Isolate(int32_t id, int32_t parentId, Aggregate* aggregate);
    // Frees the code; joins and deletes the isolate's thread unless it runs on it; drops the
    // aggregate.
    ~Isolate() override;

    // The body of the isolate's thread: ends at once (state 6) when termination came first, else
    // enters state 3 and runs doRun.
    void run() override;
    // Copies the worker's code (the bytes of its byte array) into one code block.
    virtual void setCode(const uint8_t* bytes, uint32_t length);
    virtual bool isDone() const { return state() > kFinishing; }
    // Asked when the isolate enters state 5 or 9 (under the aggregate's state lock).
    virtual void stop() { }
    // The isolate's work on its own thread.
    virtual void doRun() = 0;
    // Told every state change, under the aggregate's state lock.
    virtual void onStateChanged(int32_t state) { (void)state; }
    // Clears the shared properties, then wakes the waiters of the isolate's current wait.
    virtual void clearSharedAndWake();
    // The channel item of a value sent from this isolate's toplevel (null for undefined). The
    // player's isolates add their own script objects; everything else is the builtin classes'.
    virtual ChannelItem* makeItem(mvmplus::Toplevel* toplevel, mvmplus::Atom value);
    static ChannelItem* makeBuiltinItem(mvmplus::Toplevel* toplevel, mvmplus::Atom value);

    int32_t id() const { return m_id; }
    int32_t parentId() const { return m_parentId.load(); }
    void clearParentId() { m_parentId.store(0); }
    Aggregate* aggregate() const { return m_aggregate.get(); }
    bool isPrimordial() const;
    int32_t state() const { return m_state.load(); }
    bool failed() const { return m_failed.load(); }
    bool terminating() const { return m_terminating.load(); }
    mvmplus::MvmCore* core() const { return m_core.load(); }
    const uint8_t* code() const { return m_code; }
    uint32_t codeLength() const { return m_codeLength; }

    // The isolate a core runs in (the core's counted isolate reference), or null.
    static Isolate* of(mvmplus::MvmCore* core);

    // With waitLock held: interrupts every waiter of the current wait.
    void wakeWaiters();
    // With waitLock held (and the current wait's lock when there is one): sets terminating.
    void markTerminating();

    // The worker's shared properties, by the UTF-8 bytes of their names. Setting a null item (undefined)
    // removes the property. The reader gets the item's value in its toplevel under the lock (its
    // errors reach the reader after the lock is released).
    void setSharedProperty(const std::string& key, std::unique_ptr<ChannelItem> item);
    mvmplus::Atom getSharedProperty(const std::string& key, mvmplus::Toplevel* toplevel);
    size_t sharedPropertyCount();

    // What wait queues use: waitLock guards currentWait and terminating.
    PlatformCriticalSection* waitLock() { return &m_waitLock; }
    WaitQueue* currentWait() const { return m_currentWait; }
    void setCurrentWait(WaitQueue* queue) { m_currentWait = queue; }

protected:
    void destroy() override { delete this; }

private:
    friend class Aggregate;

    uint8_t* m_code = nullptr;
    uint32_t m_codeLength = 0;
    int32_t m_id;
    std::atomic<int32_t> m_parentId;
    std::atomic<mvmplus::MvmCore*> m_core { nullptr };
    WaitQueue* m_currentWait = nullptr; // under waitLock
    TMutex m_waitLock;
    FixedHeapRef<Aggregate> m_aggregate;
    // Changed under the aggregate's state lock.
    std::atomic<int32_t> m_state { kNew };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_terminating { false };
    TMutex m_sharedLock;
    std::unordered_map<std::string, std::unique_ptr<ChannelItem>> m_sharedProperties; // under sharedLock
};

} // namespace tapestry

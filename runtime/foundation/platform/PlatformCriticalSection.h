#pragma once

#include "runtime/foundation/memory/GCEnterFrame.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace tapestry {

// A recursive lock that takes part in the out-of-memory abort. Levels entered with `enter` while the
// thread is inside the runtime (an enter frame exists) are tracked: while a thread holds tracked
// levels, the lock is linked once into that thread's abort-unwind list, and an abort releases every
// tracked level before it unwinds the thread.
class CriticalSection : public tbgc::AbortUnwindObject {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Locks, then counts a tracked level when the heap exists and the thread has an enter frame; the
    // first level links the lock into the frame's abort-unwind list. Returns the frame, or null when
    // the level is not tracked.
    tbgc::GCEnterFrame* enter();
    // Uncounts one tracked level (unlinking the lock at the last); does not unlock.
    void leaveTracking();
    // Releases every tracked level (the abort).
    void unwind() override;

    uint32_t trackedCount() const { return m_trackedCount; }
    // Changes whenever an abort released the lock; guards use it to see that their level is gone.
    uint32_t abortGeneration() const { return m_abortGeneration.load(std::memory_order_relaxed); }

protected:
    CriticalSection() = default;
    ~CriticalSection() override;

private:
    // Forgets tracked levels left by the thread that destroys the lock.
    void dropTracking();

    // Changed only by the thread that holds the lock.
    uint32_t m_trackedCount = 0;
    std::atomic<uint32_t> m_abortGeneration { 0 };
};

// The runtime's lock over a recursive POSIX mutex. Owners call init after construction and
// destroyMutex before destruction (TMutex does both).
class PlatformCriticalSection : public CriticalSection {
public:
    PlatformCriticalSection() = default;

    // Creates the recursive mutex. A mutex that cannot be made is a fatal stop: a lock that does not
    // exclude would let every caller in.
    void init();
    // Destroys the mutex when no thread holds it (a held mutex is left alone); either way the lock is
    // uninitialised afterwards.
    void destroyMutex();
    bool isInitialised() const { return m_initialised.load(std::memory_order_acquire); }

    // A lock before init or after destroyMutex is a fatal stop; an unlock then does nothing.
    void lock() override;
    void unlock() override;
    // Takes the mutex when no other thread holds it (false before init and after destroyMutex).
    bool tryLock();

    // The mutex itself, for condition waits.
    pthread_mutex_t* nativeMutex() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex {};
    std::atomic<bool> m_initialised { false };
};

// A PlatformCriticalSection that makes its mutex at construction and destroys it at destruction.
class TMutex : public PlatformCriticalSection {
public:
    TMutex() { init(); }
    ~TMutex() override { destroyMutex(); }
};

// Holds a lock for a scope: enter at construction, leaveTracking and unlock at destruction. A level
// that an out-of-memory abort has already released is not released again.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection* lock);
    ~CriticalSectionGuard();
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection* m_lock;
    uint32_t m_generation;
    bool m_tracked;
};

} // namespace tapestry

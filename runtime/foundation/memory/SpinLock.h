#pragma once

#include <atomic>
#include <cstdint>

namespace tbgc {

// A tag that is unique to the calling thread while it lives.
inline uintptr_t currentThreadTag()
{
    static thread_local char tag;
    return reinterpret_cast<uintptr_t>(&tag);
}

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A busy-waiting lock for short critical sections. Not recursive.
class SpinLock {
public:
    void lock()
    {
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed))
                spinPause();
        }
    }
    bool try_lock() { return !m_locked.exchange(true, std::memory_order_acquire); }
    void unlock() { m_locked.store(false, std::memory_order_release); }
    bool isLocked() const { return m_locked.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_locked { false };
};

// A spin lock that favours one thread, named when the lock is set up: once that thread has taken
// it kBiasAfter times since any other thread last did, it holds the bias, and takes and drops the
// lock with plain stores and loads instead of an atomic exchange (which costs a full memory
// barrier). The favoured thread announces itself in m_ownerInside and then checks m_biased; any
// other thread takes the inner lock, clears m_biased, makes every running thread of the process
// pass a memory barrier (processBarrier) and waits for the favoured thread to leave. A favoured
// thread interrupted by that barrier before its check sees the bias gone; one interrupted after
// its announcement has made the announcement visible, so the other thread waits for it. Where
// the system has no such process-wide barrier the bias is never given, and the lock is a plain
// SpinLock.
class BiasedSpinLock {
public:
    static constexpr uint32_t kBiasAfter = 4096;

    void favour(uintptr_t thread) { m_favoured = thread; }
    bool favours(uintptr_t thread) const { return m_favoured == thread; }

    // For the favoured thread: takes the lock without an atomic exchange while it holds the
    // bias; false otherwise. Dropped by unlockBiased.
    bool tryBiased()
    {
        m_ownerInside.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_biased.load(std::memory_order_acquire)) [[likely]]
            return true;
        m_ownerInside.store(false, std::memory_order_relaxed);
        return false;
    }
    void unlockBiased() { m_ownerInside.store(false, std::memory_order_release); }

    // For any other thread: takes the inner lock; true when the favoured thread holds the bias,
    // which the caller must then take away (revokeBias) before it goes on. Dropped by
    // unlockExchanged.
    bool lockExchangedFindsBias()
    {
        m_lock.lock();
        return m_biased.load(std::memory_order_relaxed);
    }
    // With the inner lock held: clears the bias and waits for the favoured thread to leave.
    [[gnu::cold]] void revokeBias();
    void unlockExchanged() { m_lock.unlock(); }

    // Either thread, either way.
    void lock()
    {
        if (!favours(currentThreadTag())) {
            if (lockExchangedFindsBias())
                revokeBias();
            return;
        }
        if (!tryBiased())
            lockWithoutBias();
    }
    // For the favoured thread once tryBiased failed: takes the inner lock, and the bias for later
    // acquisitions after kBiasAfter of these.
    void lockWithoutBias()
    {
        m_lock.lock();
        if (++m_run >= kBiasAfter) [[unlikely]]
            grantBias();
    }
    void unlock()
    {
        // Only the favoured thread sets m_ownerInside, and it clears it before it takes the
        // inner lock, so the flag and the thread tell which way the lock was taken.
        if (m_ownerInside.load(std::memory_order_relaxed) && favours(currentThreadTag()))
            unlockBiased();
        else
            m_lock.unlock();
    }
    bool biased() const { return m_biased.load(std::memory_order_relaxed); }
    // Whether the system has the process-wide barrier that the bias needs.
    static bool canBias();

private:
    // With the inner lock held by the favoured thread, after kBiasAfter acquisitions since the
    // last revocation.
    [[gnu::cold]] void grantBias();

    SpinLock m_lock;
    std::atomic<bool> m_biased { false };
    std::atomic<bool> m_ownerInside { false };
    uint32_t m_run = 0;
    uintptr_t m_favoured = 0;
};

// A spin lock that remembers which thread holds it, so that code unwinding after an
// out-of-memory abort can release it only when the aborting thread is the holder.
class OwnedSpinLock {
public:
    void lock()
    {
        m_lock.lock();
        m_owner.store(currentThreadTag(), std::memory_order_relaxed);
    }
    void unlock()
    {
        m_owner.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    }
    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == currentThreadTag(); }
    // Forgets any holder; used when the heap is torn down.
    void reset()
    {
        m_owner.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    }

private:
    SpinLock m_lock;
    std::atomic<uintptr_t> m_owner { 0 };
};

// Holds a lock for a scope; releases it at the end of the scope only when it is still held
// (an out-of-memory abort may already have released an OwnedSpinLock on its way out).
template <class Lock> class SpinLockHolder {
public:
    explicit SpinLockHolder(Lock& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~SpinLockHolder()
    {
        if (stillHeld())
            m_lock.unlock();
    }
    SpinLockHolder(const SpinLockHolder&) = delete;
    SpinLockHolder& operator=(const SpinLockHolder&) = delete;

private:
    bool stillHeld() const
    {
        if constexpr (requires(const Lock& l) { l.heldByCurrentThread(); })
            return m_lock.heldByCurrentThread();
        else
            return true;
    }
    Lock& m_lock;
};

} // namespace tbgc

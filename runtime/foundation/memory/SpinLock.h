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

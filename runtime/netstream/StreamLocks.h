#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tapestry {

// Holds a stream lock (recursive) for a scope; a null lock is skipped.
class StreamLock {
public:
    explicit StreamLock(PlatformCriticalSection& lock)
        : m_lock(&lock)
    {
        m_lock->lock();
    }
    explicit StreamLock(PlatformCriticalSection* lock)
        : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }
    ~StreamLock()
    {
        if (m_lock)
            m_lock->unlock();
    }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    PlatformCriticalSection* m_lock;
};

// A stream's time lock (recursive). The sound mixer pulls a stream's audio under its own lock and
// the pull takes this lock, so a thread holding it must not wait for the mixer: what it asks of the
// mixer meanwhile (adding or stopping a channel) runs once the thread lets the lock go.
class StreamTimeLock final : public TMutex {
public:
    void lock() override
    {
        TMutex::lock();
        noteTaken();
    }
    bool tryLock()
    {
        if (!TMutex::tryLock())
            return false;
        noteTaken();
        return true;
    }
    void unlock() override
    {
        std::vector<std::function<void()>> due;
        if (--m_depth == 0) {
            m_owner.store(std::thread::id(), std::memory_order_relaxed);
            due.swap(m_afterRelease);
        }
        TMutex::unlock();
        for (auto& step : due)
            step();
    }
    // Runs step now, or when this thread holds the lock, once it lets it go.
    void whenReleased(std::function<void()> step)
    {
        if (m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id())
            m_afterRelease.push_back(std::move(step));
        else
            step();
    }

private:
    void noteTaken()
    {
        if (m_depth++ == 0)
            m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    // Written by the holder only; the owner is read by any thread, which finds its own id there
    // only while it holds the lock.
    int m_depth = 0;
    std::atomic<std::thread::id> m_owner {};
    std::vector<std::function<void()>> m_afterRelease;
};

} // namespace tapestry

#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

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

} // namespace tapestry

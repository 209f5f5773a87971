#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include "runtime/platform/VmPlatform.h"

namespace tapestry {

tbgc::GCEnterFrame* CriticalSection::enter()
{
    lock();
    tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current();
    if (!frame)
        return nullptr;
    if (m_trackedCount++ == 0)
        frame->addAbortUnwind(this);
    return frame;
}

void CriticalSection::leaveTracking()
{
    if (!m_trackedCount)
        return;
    tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current();
    if (!frame)
        return;
    if (--m_trackedCount == 0)
        frame->removeAbortUnwind(this);
}

void CriticalSection::unwind()
{
    // Before the first release: a thread that takes the lock afterwards must see the new value.
    m_abortGeneration.fetch_add(1, std::memory_order_relaxed);
    while (m_trackedCount) {
        leaveTracking();
        unlock();
    }
}

// Runs when the lock is destroyed.
void CriticalSection::dropTracking()
{
    while (m_trackedCount && tbgc::GCEnterFrame::current())
        leaveTracking();
    // Levels counted under a frame that is gone cannot be uncounted through it; the base class
    // unlinks the lock if it is still linked.
    m_trackedCount = 0;
}

CriticalSection::~CriticalSection() { dropTracking(); }

void PlatformCriticalSection::init()
{
    if (isInitialised())
        return;
    pthread_mutexattr_t attributes;
    bool made = pthread_mutexattr_init(&attributes) == 0;
    if (made) {
        made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0
            && pthread_mutex_init(&m_mutex, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (!made)
        mvmplus::fatalStop("a lock's mutex cannot be created");
    m_initialised.store(true, std::memory_order_release);
}

void PlatformCriticalSection::destroyMutex()
{
    if (!isInitialised())
        return;
    if (pthread_mutex_trylock(&m_mutex) == 0) {
        pthread_mutex_unlock(&m_mutex);
        pthread_mutex_destroy(&m_mutex);
    }
    m_initialised.store(false, std::memory_order_release);
}

void PlatformCriticalSection::lock()
{
    // A lock without its mutex would let every caller through at once.
    if (!isInitialised())
        mvmplus::fatalStop("lock without a mutex (never made, or destroyed)");
    pthread_mutex_lock(&m_mutex);
}

bool PlatformCriticalSection::tryLock() { return isInitialised() && pthread_mutex_trylock(&m_mutex) == 0; }

void PlatformCriticalSection::unlock()
{
    if (isInitialised())
        pthread_mutex_unlock(&m_mutex);
}

CriticalSectionGuard::CriticalSectionGuard(CriticalSection* lock)
    : m_lock(lock)
{
    m_tracked = m_lock->enter() != nullptr;
    m_generation = m_lock->abortGeneration();
}

CriticalSectionGuard::~CriticalSectionGuard()
{
    if (m_tracked && m_lock->abortGeneration() != m_generation)
        return;
    m_lock->leaveTracking();
    m_lock->unlock();
}

} // namespace tapestry

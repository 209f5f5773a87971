/*
 * Runs a target on a native thread and tracks it through a state guarded by the monitor. The
 * starter creates the thread under the monitor's lock, and the entry function passes through that
 * lock before running the target. At the end it publishes the finished state and broadcasts, which
 * releases joiners and a waiting destructor.
 */
#include "runtime/vm/workers/VMThread.h"

#include "runtime/vm/workers/SafepointManager.h"

#include <cstdio>

namespace tapestry {

namespace {

std::atomic<int32_t> s_threadCount { 0 };
thread_local VMThread* t_currentVMThread = nullptr;

} // namespace

VMThread* VMThread::current() { return t_currentVMThread; }

VMThread::VMThread(Runnable* target)
    : m_target(target)
{
    int32_t number = s_threadCount.fetch_add(1) + 1;
    std::snprintf(m_name, sizeof(m_name), "Thread-%d", number);
}

VMThread::~VMThread()
{
    PlatformCriticalSection* lock = m_monitor.lock();
    safepointAwareAcquire(lock);
    if (m_state.load() != kNotStarted) {
        // Joiners still use the monitor after they wake, so a finished state alone is not enough
        // to let the members go.
        while (m_state.load() == kStarted || m_joiners != 0)
            safepointAwareWait(&m_monitor);
    }
    lock->unlock();
}

bool VMThread::start()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    if (pthread_attr_setstacksize(&attributes, kStackSize) != 0) {
        pthread_attr_destroy(&attributes);
        return false;
    }
    PlatformCriticalSection* lock = m_monitor.lock();
    safepointAwareAcquire(lock);
    bool started = false;
    if (m_state.load() == kNotStarted) {
        started = pthread_create(&m_handle, &attributes, entry, this) == 0;
        // If creation fails the state stays kNotStarted, so join returns at once and start can be
        // tried again.
        if (started)
            m_state.store(kStarted);
    }
    lock->unlock();
    pthread_attr_destroy(&attributes);
    return started;
}

void* VMThread::entry(void* argument)
{
    auto* thread = static_cast<VMThread*>(argument);
    t_currentVMThread = thread;
    PlatformCriticalSection* lock = thread->m_monitor.lock();
    // Waits until start has recorded the state.
    lock->lock();
    lock->unlock();
    try {
        thread->m_target->run();
    } catch (...) {
        // Nothing leaves a thread's entry; the target reports its own failures.
    }
    lock->lock();
    // Completion is reported through the state and the monitor, not pthread_join, so the native
    // thread can give up its joinable status here.
    pthread_detach(pthread_self());
    thread->m_state.store(kFinished);
    thread->m_monitor.notifyAll();
    lock->unlock();
    // After the unlock a waiting destructor may complete, so only the thread-local slot is touched
    // from here on.
    t_currentVMThread = nullptr;
    return nullptr;
}

int32_t VMThread::joinerCount()
{
    SafepointAwareLocker locker(m_monitor.lock());
    return m_joiners;
}

void VMThread::join()
{
    PlatformCriticalSection* lock = m_monitor.lock();
    safepointAwareAcquire(lock);
    if (m_state.load() == kStarted) {
        ++m_joiners;
        // Rechecked after each wake-up, since other joiners broadcast on this monitor too.
        while (m_state.load() != kFinished)
            safepointAwareWait(&m_monitor);
        --m_joiners;
        // The destructor may be waiting for the last joiner to leave.
        m_monitor.notifyAll();
    }
    lock->unlock();
}

} // namespace tapestry

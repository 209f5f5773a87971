#include "runtime/foundation/platform/PlatformEvent.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"

namespace tapestry {

PlatformEvent::PlatformEvent(void* owner)
    : m_owner(owner)
{
    pthread_cond_init(&m_condition, nullptr);
    pthread_mutex_init(&m_mutex, nullptr);
}

PlatformEvent::~PlatformEvent()
{
    pthread_cond_destroy(&m_condition);
    pthread_mutex_destroy(&m_mutex);
}

void PlatformEvent::signal()
{
    // Signalled with the mutex held, so that a waiter that wakes and destroys the event cannot
    // leave this call touching a destroyed condition.
    pthread_mutex_lock(&m_mutex);
    m_signalled = true;
    pthread_cond_signal(&m_condition);
    pthread_mutex_unlock(&m_mutex);
}

int PlatformEvent::wait(int timeoutMs)
{
    pthread_mutex_lock(&m_mutex);
    if (timeoutMs == kWaitForever) {
        while (!m_signalled)
            pthread_cond_wait(&m_condition, &m_mutex);
    } else {
        uint64_t deadline = deadlineAfterMs(timeoutMs);
        while (!m_signalled) {
            if (!waitConditionUntil(&m_condition, &m_mutex, deadline)) {
                pthread_mutex_unlock(&m_mutex);
                return TimedOut;
            }
        }
    }
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
    return Signalled;
}

void PlatformEvent::reset()
{
    pthread_mutex_lock(&m_mutex);
    m_signalled = false;
    pthread_mutex_unlock(&m_mutex);
}

bool waitConditionMs(pthread_cond_t* condition, PlatformCriticalSection* lock, int32_t timeoutMs)
{
    if (timeoutMs == PlatformEvent::kWaitForever) {
        pthread_cond_wait(condition, lock->nativeMutex());
        return true;
    }
    // A wake-up before the deadline counts as a signal (callers test their predicate).
    return waitConditionUntil(condition, lock->nativeMutex(), deadlineAfterMs(timeoutMs));
}

void broadcastCondition(pthread_cond_t* condition) { pthread_cond_broadcast(condition); }

} // namespace tapestry

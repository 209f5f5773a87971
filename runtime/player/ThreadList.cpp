#include "runtime/player/ThreadList.h"

namespace tapestry {

void ThreadList::add(TSafeThread* thread)
{
    CriticalSectionGuard guard(&m_lock);
    if (m_count < kMaxRegistered)
        m_threads[m_count++] = thread;
}

void ThreadList::remove(TSafeThread* thread)
{
    CriticalSectionGuard guard(&m_lock);
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_threads[i] != thread)
            continue;
        for (uint32_t k = i + 1; k < m_count; ++k)
            m_threads[k - 1] = m_threads[k];
        m_threads[--m_count] = nullptr;
        return;
    }
}

void ThreadList::suspendAll()
{
    CriticalSectionGuard guard(&m_lock);
    for (uint32_t i = 0; i < m_count; ++i)
        m_threads[i]->markForSuspend();
}

void ThreadList::resumeAll()
{
    CriticalSectionGuard guard(&m_lock);
    for (uint32_t i = 0; i < m_count; ++i)
        m_threads[i]->resume();
}

uint32_t ThreadList::count()
{
    CriticalSectionGuard guard(&m_lock);
    return m_count;
}

bool ThreadList::contains(TSafeThread* thread)
{
    CriticalSectionGuard guard(&m_lock);
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_threads[i] == thread)
            return true;
    }
    return false;
}

} // namespace tapestry

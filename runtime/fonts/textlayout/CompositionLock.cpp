/*
 * Grants one process-wide busy flag to one token at a time. The mutex guards only the flag, so a
 * holder can work for long without keeping the mutex, while waiters sleep on the condition
 * variable until a release.
 */
#include "runtime/fonts/textlayout/CompositionLock.h"

namespace tapestry::fonts {

CompositionLock& CompositionLock::instance()
{
    static CompositionLock lock;
    return lock;
}

void CompositionLock::acquire(Token& token)
{
    // A token that already holds returns at once; waiting on its own flag would never end.
    if (token.m_holds)
        return;
    std::unique_lock<std::mutex> guard(m_mutex);
    m_free.wait(guard, [this] { return !m_busy; });
    m_busy = true;
    token.m_holds = true;
}

void CompositionLock::tryAcquire(Token& token)
{
    if (token.m_holds)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_busy)
        return;
    m_busy = true;
    token.m_holds = true;
}

bool CompositionLock::busy()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_busy;
}

void CompositionLock::releaseHeld()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_busy = false;
    }
    m_free.notify_one();
}

void CompositionLock::Token::release()
{
    if (!m_holds)
        return;
    m_holds = false;
    CompositionLock::instance().releaseHeld();
}

} // namespace tapestry::fonts

/*
 * Reports a window's closing at most once and turns the dispatcher's "cancelled" answer into a
 * "not cancelled" result.
 */
#include "runtime/services/NativeWindowObject.h"

namespace tapestry {

void NativeWindowObject::close()
{
    if (m_closed)
        return;
    // Set before the callback, so a nested close() returns at once.
    m_closed = true;
    if (m_closedCallback)
        m_closedCallback(*this);
}

bool NativeWindowObject::dispatchEvent(const char* type, bool cancelable)
{
    if (!m_dispatcher)
        return true;
    bool cancelled = m_dispatcher(type, cancelable);
    return !(cancelable && cancelled);
}

} // namespace tapestry

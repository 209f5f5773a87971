#include "runtime/services/Window.h"

#include "runtime/services/NativeWindowObject.h"

namespace tapestry {

Window::~Window()
{
    m_windowObject = nullptr;
    m_closedCallback = nullptr;
}

bool Window::dispatchClosing(bool cancelable)
{
    return m_windowObject ? m_windowObject->dispatchEvent("closing", cancelable) : true;
}

void Window::dispatchClose()
{
    if (m_windowObject)
        m_windowObject->dispatchEvent("close", false);
}

void Window::notifyClosed()
{
    if (m_closedCallback)
        m_closedCallback(*this);
}

} // namespace tapestry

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

void Window::setX(int32_t x)
{
    WindowBounds bounds = readBounds();
    bounds.xmax += x - bounds.xmin;
    bounds.xmin = x;
    writeBounds(bounds);
}

void Window::setY(int32_t y)
{
    WindowBounds bounds = readBounds();
    bounds.ymax += y - bounds.ymin;
    bounds.ymin = y;
    writeBounds(bounds);
}

void Window::setWidth(int32_t width)
{
    WindowBounds bounds = readBounds();
    bounds.xmax = bounds.xmin + width;
    writeBounds(bounds);
}

void Window::setHeight(int32_t height)
{
    WindowBounds bounds = readBounds();
    bounds.ymax = bounds.ymin + height;
    writeBounds(bounds);
}

} // namespace tapestry

/*
 * Holds the option name tables and the part of a window that is the same on every platform. Each
 * bounds setter reads the whole rectangle, changes one axis and writes it back through the virtual
 * pair, so an override of readBounds and writeBounds serves all four. Closing runs through three
 * separate steps, dispatchClosing, dispatchClose and notifyClosed, which the deriving window calls
 * itself.
 */
#include "runtime/services/Window.h"

#include <cstring>

namespace tapestry {

WindowOptionsRecord WindowOptionsRecord::initialWindow()
{
    WindowOptionsRecord record;
    record.minimizable = record.maximizable = record.resizable = false;
    return record;
}

WindowOptionsRecord::Names& WindowOptionsRecord::typeNames()
{
    static constexpr const char* names[4] = { "normal", "lightweight", "utility", "modal" };
    return names;
}

WindowOptionsRecord::Names& WindowOptionsRecord::systemChromeNames()
{
    static constexpr const char* names[4] = { "standard", "alternate", "utility", "none" };
    return names;
}

WindowOptionsRecord::Names& WindowOptionsRecord::renderModeNames()
{
    static constexpr const char* names[4] = { "auto", "cpu", "gpu", "direct" };
    return names;
}

const char* WindowOptionsRecord::nameOf(Names& names, int32_t code) { return names[code >= 0 && code < 4 ? code : 0]; }

int32_t WindowOptionsRecord::codeOf(Names& names, const char* name)
{
    for (int32_t i = 0; name && i < 4; ++i) {
        if (std::strcmp(names[i], name) == 0)
            return i;
    }
    return -1;
}

Window::~Window()
{
    // The pointer is cleared before the call, so a target that looks at eventTarget() from
    // windowGone already finds null.
    if (WindowEventTarget* target = m_eventTarget) {
        m_eventTarget = nullptr;
        target->windowGone();
    }
    m_eventTarget = nullptr;
    m_closedCallback = nullptr;
}

bool Window::dispatchClosing(bool cancelable)
{
    // The target hears "closing" even when it cannot be cancelled; its answer then counts for
    // nothing and the result is true.
    return !(m_eventTarget && m_eventTarget->windowClosing(cancelable) && cancelable);
}

void Window::dispatchClose()
{
    if (m_eventTarget)
        m_eventTarget->windowClose();
}

void Window::notifyClosed()
{
    // A copy: the callback may replace itself.
    ClosedCallback callback = m_closedCallback;
    if (callback)
        callback(*this);
}

void Window::setX(int32_t x)
{
    WindowBounds bounds = readBounds();
    // xmax must move first, while xmin still holds the old edge: from 10..110, setX(30) adds 20
    // and gives 30..130.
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

#pragma once

#include "runtime/services/Window.h"

#include <functional>
#include <string>

namespace tapestry {

// The native side of the script API's NativeWindow: its options and title, its events, and its closing,
// which is reported once to the window-closed callback.
class NativeWindowObject {
public:
    explicit NativeWindowObject(const WindowOptionsRecord& options)
        : m_options(options)
    {
    }

    const WindowOptionsRecord& options() const { return m_options; }
    const std::string& title() const { return m_title; }
    // A null title takes the default title.
    void setTitle(const char* title, const std::string& defaultTitle) { m_title = title ? title : defaultTitle; }

    bool isClosed() const { return m_closed; }
    void setClosedCallback(std::function<void(NativeWindowObject&)> callback)
    {
        m_closedCallback = std::move(callback);
    }
    // Closes the window once; the callback hears of it.
    void close();

    // The window's events ("closing", cancelable, and "close"): the dispatcher answers whether a
    // listener cancelled the event. dispatchEvent answers true when the event was not cancelled
    // (always without a dispatcher).
    void setEventDispatcher(std::function<bool(const char* type, bool cancelable)> dispatcher)
    {
        m_dispatcher = std::move(dispatcher);
    }
    bool dispatchEvent(const char* type, bool cancelable);

private:
    WindowOptionsRecord m_options;
    std::string m_title;
    bool m_closed = false;
    std::function<void(NativeWindowObject&)> m_closedCallback;
    std::function<bool(const char*, bool)> m_dispatcher;
};

} // namespace tapestry

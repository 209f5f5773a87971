#pragma once

namespace tapestry {

class NativeWindowObject;

// The platform-independent window of a player: the script-side window object that hears "closing"
// and "close", whether the window is visible, and the callback told when the window has closed. A
// platform window derives from it.
class Window {
public:
    using ClosedCallback = void (*)(Window& window);

    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }

    NativeWindowObject* windowObject() const { return m_windowObject; }
    void setWindowObject(NativeWindowObject* object) { m_windowObject = object; }
    void setClosedCallback(ClosedCallback callback) { m_closedCallback = callback; }

protected:
    // "closing" on the window object: true when no listener cancelled it (always without an object).
    bool dispatchClosing(bool cancelable);
    // "close" on the window object, when there is one.
    void dispatchClose();
    // The closed callback, when set.
    void notifyClosed();

private:
    NativeWindowObject* m_windowObject = nullptr;
    ClosedCallback m_closedCallback = nullptr;
    bool m_visible = false;
};

} // namespace tapestry

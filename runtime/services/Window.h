#pragma once

#include <cstdint>

namespace tapestry {

class NativeWindowObject;

// A window's bounds {xmin, xmax, ymin, ymax}.
struct WindowBounds {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    bool operator==(const WindowBounds&) const = default;
};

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

    // The bounds as the platform window keeps them (by default, as last written).
    virtual WindowBounds readBounds() const { return m_bounds; }
    virtual void writeBounds(const WindowBounds& bounds) { m_bounds = bounds; }
    // The bounds setters: moving keeps the size, resizing keeps the top-left corner.
    void setX(int32_t x);
    void setY(int32_t y);
    void setWidth(int32_t width);
    void setHeight(int32_t height);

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
    WindowBounds m_bounds;
    bool m_visible = false;
};

} // namespace tapestry

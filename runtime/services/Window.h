#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tapestry {

// The options a native window is made with, as codes: type 0 "normal", 1 "lightweight", 2
// "utility", 3 "modal"; system chrome 0 "standard", 1 "alternate", 2 "utility", 3 "none"; render
// mode 0 "auto", 1 "cpu", 2 "gpu", 3 "direct"; and four flags. A script's options object and the
// platform window made from it share one record.
struct WindowOptionsRecord {
    enum RenderMode : int32_t { RenderAuto = 0, RenderCpu = 1, RenderGpu = 2, RenderDirect = 3 };

    int32_t type = 0;
    int32_t systemChrome = 0;
    int32_t renderMode = RenderAuto;
    bool transparent = false;
    bool minimizable = true;
    bool maximizable = true;
    bool resizable = true;

    // The options of the window the shell opens at start: "normal", "standard", no transparency and
    // none of the three window controls.
    static WindowOptionsRecord initialWindow();

    // The four names of each table, in code order.
    using Names = const char* const[4];
    static Names& typeNames();
    static Names& systemChromeNames();
    static Names& renderModeNames();
    // The name of a code (the first name for a code outside the table), and the code of a name
    // (compared exactly; -1 when the table has no such name).
    static const char* nameOf(Names& names, int32_t code);
    static int32_t codeOf(Names& names, const char* name);
    bool operator==(const WindowOptionsRecord&) const = default;
};

// A window's bounds {xmin, xmax, ymin, ymax}.
struct WindowBounds {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
    bool operator==(const WindowBounds&) const = default;
};

// What hears a platform window's "closing" and "close": the script window made over it.
class WindowEventTarget {
public:
    // "closing": true when a listener prevented its default.
    virtual bool windowClosing(bool cancelable) = 0;
    virtual void windowClose() = 0;
    // The platform window is being destroyed: nothing may reach it any more.
    virtual void windowGone() = 0;

protected:
    ~WindowEventTarget() = default;
};

// The platform-independent window of a player: the options record it was made from, the script
// window that hears "closing" and "close", whether the window is visible, and the callback told
// when the window has closed. A platform window derives from it.
class Window {
public:
    using ClosedCallback = std::function<void(Window& window)>;

    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The options record (a fresh record of the default options until one is given); shared with
    // the options object the window was made from.
    const std::shared_ptr<WindowOptionsRecord>& options() const { return m_options; }
    void setOptions(std::shared_ptr<WindowOptionsRecord> options)
    {
        if (options)
            m_options = std::move(options);
    }

    // What the script window asks of its platform window: its title (as given, by default kept),
    // activation and whether it is active or closed (by default neither), and whether the script
    // window listens for "move" or "moving" (by default kept).
    virtual void setTitle(const std::u16string& title) { m_title = title; }
    const std::u16string& title() const { return m_title; }
    virtual void activate() { }
    virtual bool isActive() { return false; }
    virtual bool isClosed() const { return false; }
    virtual void setListensForMoves(bool listens) { m_listensForMoves = listens; }
    // A close asked for by script: a platform window that can close sends "closing" and "close" as
    // when its user closes it; by default nothing happens.
    virtual void requestClose() { }
    bool listensForMoves() const { return m_listensForMoves; }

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

    void setClosedCallback(ClosedCallback callback) { m_closedCallback = std::move(callback); }
    WindowEventTarget* eventTarget() const { return m_eventTarget; }
    void setEventTarget(WindowEventTarget* target) { m_eventTarget = target; }

protected:
    // "closing" on the event target: true when no listener cancelled it (always without one).
    bool dispatchClosing(bool cancelable);
    // "close" on the event target, when there is one.
    void dispatchClose();
    // The closed callback, when set.
    void notifyClosed();

private:
    std::shared_ptr<WindowOptionsRecord> m_options = std::make_shared<WindowOptionsRecord>();
    WindowEventTarget* m_eventTarget = nullptr;
    ClosedCallback m_closedCallback = nullptr;
    WindowBounds m_bounds;
    std::u16string m_title;
    bool m_visible = false;
    bool m_listensForMoves = false;
};

} // namespace tapestry

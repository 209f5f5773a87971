#pragma once

#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HostInput.h"
#include "platform/host/window/LifecycleEvent.h"
#include "runtime/platform/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tapestry {

class HostDelegate;

// A rectangle of pixels: its left and top edges and its size.
struct HostRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The window a backend opens for the application.
struct HostWindowOptions {
    std::string title;
    double widthPoints = 768;
    double heightPoints = 1024;
    // Pixels per point of the surface.
    double scale = 1;
    bool resizable = true;
};

// The application's side of the machine: windows, input and the lifecycle, driven from the main
// thread's run loop. A backend reads raw input (a window system, or a script) and hands it to
// deliver(), which keeps the application's state and tells the delegate what the phone would: the
// focus makes the application resign and become active, minimising sends it to the background and
// restoring brings it back, closing a window reports the window closed, and a quit terminates it.
// A window's touches, keys and text go straight to the receiver registered for it.
class HostBackend {
public:
    // Where the application is in its lifecycle.
    enum class State { NotLaunched, Active, Inactive, Background, Terminated };

    explicit HostBackend(RunLoop& loop);
    virtual ~HostBackend();
    HostBackend(const HostBackend&) = delete;
    HostBackend& operator=(const HostBackend&) = delete;

    void setDelegate(HostDelegate* delegate) { m_delegate = delegate; }
    RunLoop& runLoop() { return m_loop; }
    State state() const { return m_state; }
    bool terminated() const { return m_state == State::Terminated; }

    // Opens a window: its id (1 and up), or why the backend cannot make one.
    Result<int32_t> openWindow(const HostWindowOptions& options);
    // Closes an open window and reports it closed to the delegate; nothing for a window that is not open.
    void closeWindow(int32_t window);
    bool isWindowOpen(int32_t window) const { return m_windows.count(window) != 0; }
    int32_t openWindowCount() const { return static_cast<int32_t>(m_windows.size()); }
    const HostWindowOptions* windowOptions(int32_t window) const;
    // Whether the window has an OpenGL ES surface; makeCurrent and present act on it.
    virtual bool hasGLSurface(int32_t /*window*/) const { return false; }
    virtual Status makeCurrent(int32_t /*window*/) { return Error { "the window has no OpenGL ES surface" }; }
    virtual void present(int32_t /*window*/) { }
    // The window system's handle of the window and its display connection, for a GL surface the
    // program makes on it itself (an X11 window and display); false when the window has none.
    virtual bool nativeWindow(int32_t /*window*/, uintptr_t& handle, void*& display) const
    {
        handle = 0;
        display = nullptr;
        return false;
    }
    // Shows a software surface in the window, scaled to fit it with its shape kept: 32-bit pixels, native
    // words alpha << 24 | red << 16 | green << 8 | blue, rowBytes apart. Only the changedCount
    // rectangles of the surface changed since it was last shown (none: all of it may have); the
    // window looks as if all of it was shown again. Fails when the window shows no pixels (a backend
    // without a display) or the surface could not be shown.
    virtual Status showPixels(int32_t /*window*/, const uint8_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/,
        int32_t /*rowBytes*/, const HostRect* /*changed*/, int32_t /*changedCount*/)
    {
        return Error { kShowsNoPixels };
    }
    // The error of a window that shows no pixels.
    static constexpr const char* kShowsNoPixels = "the window shows no pixels";

    // The system's idle timer (the screen saver, which may blank or lock the screen): off while the
    // application keeps the device awake.
    virtual void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }
    bool idleTimerDisabled() const { return m_idleTimerDisabled; }

    // Launches the application (did-finish-launching, then become-active) and runs the loop until it
    // is terminated.
    void run();
    // Ends the run: the delegate hears terminate once, then the loop stops.
    void terminate();

    // The display link: a repeating timer on the run loop every intervalMs (at least 1 ms). A second
    // start replaces the first.
    void startDisplayLink(double intervalMs, std::function<void()> tick);
    void stopDisplayLink();
    bool displayLinkRunning() const { return m_displayLink != 0; }

    // The receiver of a window's touches, keys and text (null: they are dropped), until the window
    // closes.
    void setInputReceiver(int32_t window, HostInputReceiver* receiver);
    HostInputReceiver* inputReceiver(int32_t window) const;

    // Takes one raw input: the lifecycle rules above, then the delegate or the window's receiver. Input for a window
    // that is not open, and everything after termination, is dropped; touches and keys are dropped in the background.
    // A touch is down from its begin to its end: a second begin of a touch that is down, and the moves
    // and ends of one that is not, are dropped. Resigning cancels every touch that is down (at its last
    // point), as the phone does when something comes in front of the application.
    void deliver(const HostInput& input);
    // The touches down in a window.
    int32_t touchesDown(int32_t window) const;

protected:
    // The backend's own window behind an id, or why it cannot be made.
    virtual Status createWindow(int32_t window, const HostWindowOptions& options) = 0;
    virtual void destroyWindow(int32_t window) = 0;
    // The loop is about to run (after launching): a backend starts reading its input here.
    virtual void willRun() { }
    // The loop has stopped.
    virtual void didRun() { }
    // The display link is about to tick: a backend reads the input that came since the last tick.
    virtual void displayLinkWillTick() { }
    // The display link was started or stopped (displayLinkRunning tells which).
    virtual void displayLinkChanged() { }

private:
    void emit(LifecycleEvent event);
    void resign();
    void deliverTouch(int32_t window, const HostTouch& touch);

    RunLoop& m_loop;
    HostDelegate* m_delegate = nullptr;
    State m_state = State::NotLaunched;
    std::map<int32_t, HostWindowOptions> m_windows;
    // Per window, the touches that are down, at their last point.
    std::map<int32_t, std::map<int64_t, HostTouch>> m_touches;
    std::map<int32_t, HostInputReceiver*> m_receivers;
    int32_t m_lastWindow = 0;
    RunLoop::TimerId m_displayLink = 0;
    bool m_idleTimerDisabled = false;
};

} // namespace tapestry

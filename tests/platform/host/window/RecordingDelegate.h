/*
 * Turns the calls a backend makes into readable strings, so that a test can compare a whole run
 * with one expected list. The constructor hooks the object up to the backend, the launch event
 * opens a window and makes the object that window's input receiver, and from then on both kinds of
 * call append to the same list in arrival order.
 */
#pragma once

#include "platform/host/window/HostBackend.h"
#include "platform/host/window/HostDelegate.h"

#include <string>
#include <vector>

namespace tapestry::test {

// Writes down what a backend tells the application, one line per call; opens one window at launch
// and receives its input.
class RecordingDelegate : public HostDelegate, public HostInputReceiver {
public:
    // The backend is handed this object's address, so construct it before the loop runs, or the
    // launch event is missed, and keep it in place while the backend can still call it.
    explicit RecordingDelegate(HostBackend& backend, bool openWindowAtLaunch = true)
        : m_backend(backend)
        , m_openWindow(openWindowAtLaunch)
    {
        backend.setDelegate(this);
    }

    void lifecycle(LifecycleEvent event) override
    {
        events.push_back(lifecycleEventName(event));
        // The window is opened inside the launch call, so it exists before work posted to the loop
        // needs its number. If opening fails, window stays 0.
        if (event == LifecycleEvent::DidFinishLaunching && m_openWindow) {
            HostWindowOptions options;
            options.widthPoints = 400;
            options.heightPoints = 300;
            window = m_backend.openWindow(options).valueOr(0);
            m_backend.setInputReceiver(window, this);
        }
    }
    void windowClosed(int32_t closed, bool otherWindowsOpen) override
    {
        events.push_back("closed " + std::to_string(closed) + (otherWindowsOpen ? " others open" : " last"));
    }
    void windowResized(int32_t, double width, double height) override
    {
        events.push_back(
            "resized " + std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height)));
    }
    void touch(const HostTouch& touch, int32_t) override
    {
        // The phase's number indexes this table, so the names must keep the enum's order and cover
        // each of its values. Positions are cut to whole numbers: 75.9 would be logged as 75.
        static const char* const phases[] = { "began", "moved", "stationary", "ended", "cancelled" };
        events.push_back("touch " + std::to_string(touch.id) + " " + phases[static_cast<int>(touch.phase)] + " "
            + std::to_string(static_cast<int>(touch.x)) + "," + std::to_string(static_cast<int>(touch.y)) + " tap "
            + std::to_string(touch.tapCount));
    }
    void key(const HostKey& key) override
    {
        events.push_back(std::string("key ") + (key.down ? "down " : "up ") + std::to_string(key.code) + " mod "
            + std::to_string(key.modifiers) + (key.repeat ? " repeat" : ""));
    }
    void text(const std::string& utf8) override { events.push_back("text " + utf8); }
    void deviceOrientationChanged(int32_t orientation) override
    {
        events.push_back("device orientation " + std::to_string(orientation));
    }

    std::vector<std::string> events;
    int32_t window = 0;

private:
    HostBackend& m_backend;
    bool m_openWindow;
};

} // namespace tapestry::test

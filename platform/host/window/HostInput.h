#pragma once

#include <cstdint>
#include <string>

namespace tapestry {

// What a backend reads from the machine or from a script, before the backend turns it into the
// application's lifecycle events and input.

// One finger, or the mouse acting as one finger, in a window's points (origin top left).
struct HostTouch {
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };
    // The mouse is touch kMouseTouchId; fingers keep the identifier the system gave them.
    static constexpr int64_t kMouseTouchId = -1;

    int64_t id = kMouseTouchId;
    Phase phase = Phase::Began;
    double x = 0;
    double y = 0;
    // Milliseconds on the runtime's monotonic clock.
    double timestampMs = 0;
    // 2 for the second press of a double click, else 1.
    int32_t tapCount = 1;
};

// A key press or release. The code is the key's USB HID usage (its place on the keyboard, whatever
// the layout); text input arrives apart, as HostInput::Kind::Text.
struct HostKey {
    enum Modifier : uint32_t { Shift = 1, Control = 2, Alt = 4, Command = 8 };
    bool down = true;
    int32_t code = 0;
    uint32_t modifiers = 0;
    bool repeat = false;
};

// One raw input of a backend.
struct HostInput {
    enum class Kind {
        Touch,
        Key,
        Text,
        FocusGained,
        FocusLost,
        Minimised,
        Restored,
        Resized,
        // The user asked to close a window.
        CloseWindow,
        // The user or the system asked the application to end.
        Quit,
        // The system is short of memory.
        MemoryWarning,
        // The device turned: orientation holds its new device orientation (0 unknown, 1 portrait,
        // 2 upside down, 3 landscape left, 4 landscape right, 5 face up, 6 face down).
        DeviceOrientation,
    };

    Kind kind = Kind::Quit;
    int32_t window = 0;
    HostTouch touch;
    HostKey key;
    // Text: UTF-8.
    std::string text;
    // Resized: the new size in points.
    double width = 0;
    double height = 0;
    // DeviceOrientation: the device orientation.
    int32_t orientation = 0;

    static HostInput of(Kind kind, int32_t window = 0)
    {
        HostInput input;
        input.kind = kind;
        input.window = window;
        return input;
    }
    static HostInput deviceOrientation(int32_t orientation)
    {
        HostInput input = of(Kind::DeviceOrientation);
        input.orientation = orientation;
        return input;
    }
    static HostInput touchInput(int32_t window, HostTouch touch)
    {
        HostInput input = of(Kind::Touch, window);
        input.touch = touch;
        return input;
    }
    static HostInput keyInput(int32_t window, HostKey key)
    {
        HostInput input = of(Kind::Key, window);
        input.key = key;
        return input;
    }
};

// What takes the input of one window (HostBackend::setInputReceiver): its touches, keys and typed
// text, as the backend reads them.
class HostInputReceiver {
public:
    virtual ~HostInputReceiver() = default;
    // One touch in the window's points; touchesDown counts the window's touches that are down with it
    // (a touch that ended no longer counts).
    virtual void touch(const HostTouch& touch, int32_t touchesDown) = 0;
    virtual void key(const HostKey& key) = 0;
    // UTF-8.
    virtual void text(const std::string& utf8) = 0;
};

} // namespace tapestry

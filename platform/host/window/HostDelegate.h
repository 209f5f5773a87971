#pragma once

#include "platform/host/window/HostInput.h"
#include "platform/host/window/LifecycleEvent.h"

#include <cstdint>
#include <string>

namespace tapestry {

// What a backend tells the application: its lifecycle, its windows and the input in them. Everything
// arrives on the run loop's thread.
class HostDelegate {
public:
    virtual ~HostDelegate() = default;

    virtual void lifecycle(LifecycleEvent event) = 0;
    // A window is gone (closed by the user or by the application); otherWindowsOpen says whether any
    // other window of the backend is still open.
    virtual void windowClosed(int32_t /*window*/, bool /*otherWindowsOpen*/) { }
    virtual void windowResized(int32_t /*window*/, double /*widthPoints*/, double /*heightPoints*/) { }
    // One touch: a finger, or the mouse while its button is down.
    virtual void touch(int32_t /*window*/, const HostTouch& /*touch*/) { }
    virtual void key(int32_t /*window*/, const HostKey& /*key*/) { }
    virtual void text(int32_t /*window*/, const std::string& /*utf8*/) { }
    // The device turned (any device orientation, face up and down among them).
    virtual void deviceOrientationChanged(int32_t /*orientation*/) { }
};

} // namespace tapestry

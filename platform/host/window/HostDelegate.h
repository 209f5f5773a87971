#pragma once

#include "platform/host/window/HostInput.h"
#include "platform/host/window/LifecycleEvent.h"

#include <cstdint>
#include <string>

namespace tapestry {

// What a backend tells the application: its lifecycle, its windows and the device's turns; the
// input in a window goes to the window's receiver (HostInputReceiver). Everything arrives on the run
// loop's thread.
class HostDelegate {
public:
    virtual ~HostDelegate() = default;

    virtual void lifecycle(LifecycleEvent event) = 0;
    // A window is gone (closed by the user or by the application); otherWindowsOpen says whether any
    // other window of the backend is still open.
    virtual void windowClosed(int32_t /*window*/, bool /*otherWindowsOpen*/) { }
    virtual void windowResized(int32_t /*window*/, double /*widthPoints*/, double /*heightPoints*/) { }
    // The device turned (any device orientation, face up and down among them).
    virtual void deviceOrientationChanged(int32_t /*orientation*/) { }
};

} // namespace tapestry

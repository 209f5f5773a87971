#pragma once

namespace tapestry {

// The application's lifecycle as the phone reports it to its application delegate, in the order a
// run sees them: launched, then active; resigning and becoming active again with the focus; into
// the background and back to the foreground with minimising and restoring; terminated at the end. A
// memory warning may come at any time before termination.
enum class LifecycleEvent {
    DidFinishLaunching,
    BecomeActive,
    ResignActive,
    EnterBackground,
    EnterForeground,
    Terminate,
    MemoryWarning,
};

// "did-finish-launching", "become-active", "resign-active", "enter-background", "enter-foreground",
// "terminate", "memory-warning".
const char* lifecycleEventName(LifecycleEvent event);

} // namespace tapestry

/*
 * Maps each lifecycle event to a fixed string literal, so callers may keep the pointer and must
 * not free it.
 */
#include "platform/host/window/LifecycleEvent.h"

namespace tapestry {

const char* lifecycleEventName(LifecycleEvent event)
{
    switch (event) {
    case LifecycleEvent::DidFinishLaunching:
        return "did-finish-launching";
    case LifecycleEvent::BecomeActive:
        return "become-active";
    case LifecycleEvent::ResignActive:
        return "resign-active";
    case LifecycleEvent::EnterBackground:
        return "enter-background";
    case LifecycleEvent::EnterForeground:
        return "enter-foreground";
    case LifecycleEvent::Terminate:
        return "terminate";
    case LifecycleEvent::MemoryWarning:
        return "memory-warning";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new event lacks a name.
    return "unknown";
}

} // namespace tapestry

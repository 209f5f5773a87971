/*
 * Creates the debugger's event pump and, on request, starts its thread.
 */
#include "platform/ios/runtime/PlatformDebuggerEventPump.h"

#include <pthread.h>

namespace tapestry {

bool PlatformDebuggerEventPump::startThread()
{
    // The thread receives this pump as a bare pointer, so the pump must outlive it.
    return thread().start(debuggerEventPumpEntry, this, 0, nullptr, nullptr);
}

uint64_t PlatformDebuggerEventPump::currentThread() { return uint64_t(pthread_self()); }

std::unique_ptr<DebuggerEventPump> createDebuggerEventPump(DebuggerPumpHost* host, bool start)
{
    auto pump = std::make_unique<PlatformDebuggerEventPump>(host);
    if (start)
        pump->startThread();
    return pump;
}

} // namespace tapestry

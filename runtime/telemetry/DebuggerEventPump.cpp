/*
 * Executes debugger requests on the pump's own thread, taking commands from the list inherited
 * from DoActionsManager. A run request enters the player through the host, and its poster is
 * acknowledged once that call returns.
 */
#include "runtime/telemetry/DebuggerEventPump.h"

#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

DebuggerEventPump::DebuggerEventPump(DebuggerPumpHost* host)
    : DoActionsManager(host)
    , m_host(host)
{
}

DebuggerEventPump::~DebuggerEventPump()
{
    // Stopped here because the loop uses m_host and this class's methods, which must outlive it.
    if (thread().isRunning())
        stopThread();
}

int DebuggerEventPump::debuggerEventPumpEntry(void* pump)
{
    auto* self = static_cast<DebuggerEventPump*>(pump);
    self->setThreadIdentity(self->currentThread());
    self->debuggerEventPumpThread();
    return 0;
}

void DebuggerEventPump::debuggerEventPumpThread()
{
    for (;;) {
        Command message;
        if (!popCommand(message)) {
            sleepMs(kPollMs);
            continue;
        }
        switch (message.code) {
        case kRunActions:
            runRequest(message);
            break;
        case kResume:
            // Nobody waits at that level: answered at once.
            signalDone();
            break;
        case kQuit:
            signalExited();
            return;
        default:
            break;
        }
    }
}

void DebuggerEventPump::runRequest(const Command&)
{
    setRunningCommand(true);
    if (m_host->needsShutdown()) {
        m_host->shutdownNow();
        setRunningCommand(false);
        return;
    }
    m_host->runInsidePlayer(
        [](void* host) {
            auto* h = static_cast<DebuggerPumpHost*>(host);
            h->discardActionLists();
            // A pending halt keeps its step state; resetting it would set the movies back to
            // continue.
            if (!h->isHaltRequested())
                h->resetStepState();
            h->releaseDebuggerMovies();
            h->setStopped(false);
        },
        m_host);
    // Cleared before the acknowledgement, so a poster that wakes does not find the pump still busy
    // with its request.
    setRunningCommand(false);
    signalDone();
}

} // namespace tapestry

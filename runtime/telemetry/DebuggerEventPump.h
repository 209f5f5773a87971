#pragma once

#include "runtime/foundation/platform/DoActionsManager.h"

namespace tapestry {

// What the debugger's event pump asks of its player beyond the action thread's needs.
class DebuggerPumpHost : public DoActionsPlayer {
public:
    // A player that must close does so on the pump thread (the poster is then not acknowledged).
    virtual bool needsShutdown() { return false; }
    virtual void shutdownNow() { }
    // Runs the request inside the player (the runtime's entry bracket, the collector, the VM core and
    // the player entered); false when the heap is gone and nothing ran.
    virtual bool runInsidePlayer(void (*request)(void*), void* argument)
    {
        request(argument);
        return true;
    }
    // The player's pending action lists, run and emptied (a stop inside them waits on this thread).
    virtual void discardActionLists() = 0;
    // The agent's halt request, and the step state it resets when there is none (every known movie
    // back to continue, no movie stopped in, no break reason).
    virtual bool isHaltRequested() = 0;
    virtual void resetStepState() = 0;
    virtual void releaseDebuggerMovies() { }

protected:
    ~DebuggerPumpHost() = default;
};

// The player's debugger event pump: the action thread whose loop runs debugger requests inside the
// player (1026), answers resumes that nobody waits for (1027) and quits (1028), polling every 2 ms
// while its list is empty. Enabled (threaded) by default; the platform object starts the thread at
// debuggerEventPumpEntry.
class DebuggerEventPump : public DoActionsManager {
public:
    explicit DebuggerEventPump(DebuggerPumpHost* host);
    // Quits a running thread and waits for it.
    ~DebuggerEventPump() override;

    bool isEnabled() const { return isThreaded(); }
    void setEnabled(bool enabled) { setThreaded(enabled); }
    // Posts a request to run inside the player on the pump thread and waits for its acknowledgement.
    void runOnPumpThread(int32_t flag) { runActions(flag); }
    // Resumes every stop of the debugger with continue.
    void resumeAll() { resumeDefault(); }
    bool waitWhileSuspended(int32_t level) { return waitWhileStopped(level); }
    // A 1026 request is running on the pump thread.
    bool isBusy() const { return isRunningCommand(); }

    // The thread's entry: records the thread's identity and runs the loop.
    static int debuggerEventPumpEntry(void* pump);

protected:
    void debuggerEventPumpThread();
    void runRequest(const Command& message);

private:
    DebuggerPumpHost* m_host;
};

} // namespace tapestry

#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tapestry {

// The script time-out watchdog of a player's VM core: a thread named "ScriptTimeout" that wakes once
// a second (on the runtime's clock, so a virtual clock drives it in tests) and, when the running
// script is past its deadline, asks the VM to interrupt it. The VM then calls the core's interrupt
// on the script thread, which asks onTimeout what to throw: the first time the catchable error 1502
// (and the deadline is set one period on), the second time the termination 1503.
//
// The watchdog is armed at each outermost script entry (a frame, an event, a timer: Entry) and
// disarmed when it returns, so a script that returns in time never meets it. Time spent paused (a
// modal dialog, a suspension of the player) is added to the deadline. While the debugger evaluates
// an expression the watchdog is suppressed.
class ScriptTimeout {
public:
    enum class Action { ThrowTimeout, Terminate };

    // requestInterrupt is called on the watchdog thread and cancelInterrupt (which takes back a
    // time-out interrupt not served yet) on the script thread when the outermost entry returns, both
    // under the watchdog's lock.
    ScriptTimeout(std::function<void()> requestInterrupt, std::function<void()> cancelInterrupt);
    // Stops the thread, waiting up to 2,000 ms.
    ~ScriptTimeout();
    ScriptTimeout(const ScriptTimeout&) = delete;
    ScriptTimeout& operator=(const ScriptTimeout&) = delete;

    // Starts the watchdog thread (once); false when it could not start.
    bool start(ThreadRegistry* list);
    bool isRunning() { return m_thread.isRunning(); }

    // The bracket of one entry into script code: the outermost one arms the watchdog with a fresh
    // deadline of period milliseconds and disarms it on return. Main thread only.
    class Entry {
    public:
        Entry(ScriptTimeout* timeout, int32_t periodMs);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptTimeout* m_timeout;
    };
    int32_t entryDepth() const { return m_entryDepth; }
    // The bracket of script the debugger runs while the player is stopped (a getter, a setter, a
    // call): the watchdog is armed with a deadline of its own for the call's limit, and the state
    // of the stopped script's deadline comes back afterwards (a time-out the call left unserved is
    // taken back). Main thread only.
    class DebuggerCall {
    public:
        DebuggerCall(ScriptTimeout* timeout, int32_t limitMs);
        ~DebuggerCall();
        DebuggerCall(const DebuggerCall&) = delete;
        DebuggerCall& operator=(const DebuggerCall&) = delete;

    private:
        ScriptTimeout* m_timeout;
        uint32_t m_deadline = 0;
        uint32_t m_pauseStartedAt = 0;
        bool m_armed = false;
        bool m_paused = false;
        bool m_fired = false;
    };

    // Pauses and resumes the clock of the deadline; pausing twice is pausing once.
    void pause();
    void resume();
    // What the watchdog does right after it requested the interrupt, on its thread and under its
    // lock (the worker runtime's: the other isolates stop at their next safepoint poll, and the
    // overdue isolate's waits are woken); none to take it away.
    void setInterruptFollowUp(std::function<void()> followUp);
    // Set while the debugger evaluates an expression: no interrupt is requested meanwhile.
    void setSuppressed(bool on) { m_suppressed.store(on); }
    // Set while the VM sampler samples: no interrupt is requested meanwhile.
    void setSampling(bool on) { m_sampling.store(on); }

    // Called by the core's interrupt handler: disarms, then answers Terminate when a time-out error
    // was already thrown; otherwise marks it thrown, re-arms one period on and answers ThrowTimeout.
    Action onTimeout(int32_t periodMs);

    // One check of the watchdog: requests the interrupt when the armed, unpaused deadline has
    // passed. True when it did.
    bool check();

    bool isArmed();
    bool hasFired();
    bool isPaused();

private:
    static int threadEntry(void* self);
    void arm(int32_t periodMs);
    void disarm();

    std::function<void()> m_requestInterrupt;
    std::function<void()> m_cancelInterrupt;
    std::function<void()> m_followUp; // under m_lock
    TSafeThread m_thread;
    PlatformEvent m_wake;
    PlatformCriticalSection m_lock;
    // Under m_lock.
    uint32_t m_deadline = 0;
    uint32_t m_pauseStartedAt = 0;
    bool m_armed = false;
    bool m_paused = false;
    bool m_fired = false;
    std::atomic<bool> m_suppressed { false };
    std::atomic<bool> m_sampling { false };
    int32_t m_entryDepth = 0;
};

} // namespace tapestry

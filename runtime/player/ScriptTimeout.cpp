/*
 * Watches the running script's deadline from a second thread and decides what a time-out throws.
 * The script thread moves the deadline through arm, disarm, pause and resume, while the watchdog
 * thread compares it with the clock in check; m_lock guards the state they share. check only
 * requests an interrupt; the later call of onTimeout chooses between error and termination by
 * m_fired. Entry and DebuggerCall tie arming to a scope, so they must nest like the calls they
 * bracket.
 */
#include "runtime/player/ScriptTimeout.h"

#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

namespace {

constexpr int32_t kPollMs = 1000;
constexpr int32_t kStopWaitMs = 2000;

uint32_t nowMs() { return static_cast<uint32_t>(getTimerMs()); }

} // namespace

ScriptTimeout::ScriptTimeout(std::function<void()> requestInterrupt, std::function<void()> cancelInterrupt)
    : m_requestInterrupt(std::move(requestInterrupt))
    , m_cancelInterrupt(std::move(cancelInterrupt))
    , m_thread(kThreadRoleScriptTimeout)
    , m_wake(this)
{
    m_lock.init();
}

ScriptTimeout::~ScriptTimeout()
{
    // The signal ends the poll wait early, so stop need not sit out the rest of the second. The
    // lock goes last because a check still running holds it.
    m_wake.signal();
    m_thread.stop(kStopWaitMs);
    m_lock.destroyMutex();
}

bool ScriptTimeout::start(ThreadRegistry* list)
{
    if (m_thread.isRunning())
        return true;
    return m_thread.start(&ScriptTimeout::threadEntry, this, 0, "ScriptTimeout", list);
}

int ScriptTimeout::threadEntry(void* self)
{
    auto* timeout = static_cast<ScriptTimeout*>(self);
    if (timeout->m_thread.isStopRequested())
        return 0;
    while (true) {
        timeout->check();
        if (timeout->m_wake.wait(kPollMs) == PlatformEvent::Signalled)
            return 0;
        timeout->m_thread.suspendIfRequested();
        // Tested after the suspension, since a stop may have been requested during it.
        if (timeout->m_thread.isStopRequested())
            return 0;
    }
}

bool ScriptTimeout::check()
{
    CriticalSectionGuard guard(&m_lock);
    // The unsigned difference keeps the comparison right across the clock's wrap.
    bool overdue = static_cast<int32_t>(nowMs() - m_deadline) > 0;
    // A request leaves m_armed set, so an overdue script is asked again at each poll until
    // onTimeout or disarm steps in.
    if (!m_armed || m_paused || !overdue || m_suppressed.load() || m_sampling.load())
        return false;
    if (m_requestInterrupt)
        m_requestInterrupt();
    if (m_followUp)
        m_followUp();
    return true;
}

void ScriptTimeout::setInterruptFollowUp(std::function<void()> followUp)
{
    CriticalSectionGuard guard(&m_lock);
    m_followUp = std::move(followUp);
}

void ScriptTimeout::arm(int32_t periodMs)
{
    CriticalSectionGuard guard(&m_lock);
    // The sum may wrap: at 0xFFFFFFF0 a period of 32 gives 0x10. At 0xFFFFFFF8 the signed
    // difference in check is -24, so the script is not yet overdue.
    m_deadline = nowMs() + static_cast<uint32_t>(periodMs);
    m_armed = true;
    m_paused = false;
    m_fired = false;
}

void ScriptTimeout::disarm()
{
    CriticalSectionGuard guard(&m_lock);
    m_armed = false;
    m_fired = false;
    // Called under the same lock that cleared m_armed, so check cannot slip in a new request after
    // the cancel.
    if (m_cancelInterrupt)
        m_cancelInterrupt();
}

void ScriptTimeout::pause()
{
    CriticalSectionGuard guard(&m_lock);
    if (m_paused)
        return;
    m_pauseStartedAt = nowMs();
    m_paused = true;
}

void ScriptTimeout::resume()
{
    CriticalSectionGuard guard(&m_lock);
    if (!m_paused)
        return;
    uint32_t now = nowMs();
    // A deadline of 5000 paused at 2000 and resumed at 3500 becomes 6500.
    if (m_armed && static_cast<int32_t>(now - m_pauseStartedAt) > 0)
        m_deadline += now - m_pauseStartedAt;
    m_paused = false;
}

ScriptTimeout::Action ScriptTimeout::onTimeout(int32_t periodMs)
{
    CriticalSectionGuard guard(&m_lock);
    m_armed = false;
    if (m_fired)
        return Action::Terminate;
    m_fired = true;
    // A script that catches the first error gets one more full period; m_fired stays set, so the
    // next time-out terminates it.
    m_deadline = nowMs() + static_cast<uint32_t>(periodMs);
    m_armed = true;
    m_paused = false;
    return Action::ThrowTimeout;
}

bool ScriptTimeout::isArmed()
{
    CriticalSectionGuard guard(&m_lock);
    return m_armed;
}

bool ScriptTimeout::isPaused()
{
    CriticalSectionGuard guard(&m_lock);
    return m_paused;
}

bool ScriptTimeout::hasFired()
{
    CriticalSectionGuard guard(&m_lock);
    return m_fired;
}

ScriptTimeout::Entry::Entry(ScriptTimeout* timeout, int32_t periodMs)
    : m_timeout(timeout)
{
    // Only the step from depth 0 arms, so nested entries cannot extend the outer script's
    // deadline.
    if (m_timeout && m_timeout->m_entryDepth++ == 0)
        m_timeout->arm(periodMs);
}

ScriptTimeout::Entry::~Entry()
{
    if (m_timeout && --m_timeout->m_entryDepth == 0)
        m_timeout->disarm();
}

ScriptTimeout::DebuggerCall::DebuggerCall(ScriptTimeout* timeout, int32_t limitMs)
    : m_timeout(timeout)
{
    if (!m_timeout)
        return;
    {
        // The inner scope gives the lock back before arm takes it itself.
        CriticalSectionGuard guard(&m_timeout->m_lock);
        m_deadline = m_timeout->m_deadline;
        m_pauseStartedAt = m_timeout->m_pauseStartedAt;
        m_armed = m_timeout->m_armed;
        m_paused = m_timeout->m_paused;
        m_fired = m_timeout->m_fired;
    }
    m_timeout->arm(limitMs);
}

ScriptTimeout::DebuggerCall::~DebuggerCall()
{
    if (!m_timeout)
        return;
    CriticalSectionGuard guard(&m_timeout->m_lock);
    // Taken back before the old state returns, so that a request meant for the debugger's call
    // does not hit the stopped script.
    if (m_timeout->m_cancelInterrupt)
        m_timeout->m_cancelInterrupt();
    m_timeout->m_deadline = m_deadline;
    // If the script was paused, its next resume counts from this old start and so also adds the
    // time the call took.
    m_timeout->m_pauseStartedAt = m_pauseStartedAt;
    m_timeout->m_armed = m_armed;
    m_timeout->m_paused = m_paused;
    m_timeout->m_fired = m_fired;
}

} // namespace tapestry

/*
 * Keeps timers in due order and fires those whose time has come, on a wrapping 32-bit millisecond
 * clock. A timer reaches a list through schedule, which sets its due time and makes the list its
 * owner; runDue takes due timers off the front and calls fire, which runs the callback and puts a
 * periodic timer back. The owner pointer holds no reference: the list's set retains its timers, so
 * taking one off can destroy it unless someone else holds it.
 */
#include "runtime/rtmfp/Timer.h"

namespace tapestry {

bool Timer::setDueTime(int32_t when)
{
    if (isCancelled())
        return false;
    // Tells fire that the callback moved this timer itself, so fire must not also advance it by
    // its interval.
    m_flags |= kRescheduled;
    if (!m_owner) {
        m_due = when;
        return true;
    }
    // remove drops the list's reference, perhaps the last one. The due time is the sort key, so it
    // changes only while the timer is off the list.
    retainObject(this);
    TimerList* owner = m_owner;
    owner->remove(this);
    m_due = when;
    bool added = owner->add(this);
    if (!added)
        m_owner = nullptr;
    releaseObject(this);
    return added;
}

bool Timer::setDelay(int32_t delay)
{
    if (!m_owner)
        return false;
    return m_owner->schedule(this, delay);
}

void Timer::cancel()
{
    m_flags |= kCancelled;
    if (m_owner)
        m_owner->remove(this);
}

bool Timer::fire(int32_t now)
{
    if (isCancelled() || timeBefore(now, m_due))
        return false;
    m_flags &= static_cast<uint8_t>(~kRescheduled);
    onFire(now);
    if (m_interval < 1 || (m_flags & (kCancelled | kRescheduled)))
        return true;
    uint32_t behind = static_cast<uint32_t>(now) - static_cast<uint32_t>(m_due);
    if (!timeBefore(now, m_due)) {
        // Lands past now: due 1000, interval 300 and now 1700 give behind 700, periods 3 and a new
        // due time of 1900.
        uint32_t periods = behind / static_cast<uint32_t>(m_interval) + 1;
        m_due = static_cast<int32_t>(static_cast<uint32_t>(m_due) + periods * static_cast<uint32_t>(m_interval));
    }
    if (TimerList* owner = m_owner) {
        m_owner = nullptr;
        if (owner->add(this))
            m_owner = owner;
    }
    return true;
}

CallbackTimer::CallbackTimer(Callback callback, void* user, bool retainsUser)
    : m_callback(callback)
    , m_user(user)
    , m_retainsUser(retainsUser && user)
{
    if (m_retainsUser)
        retainObject(static_cast<RefCountedObject*>(m_user));
}

CallbackTimer::~CallbackTimer()
{
    if (m_retainsUser)
        releaseObject(static_cast<RefCountedObject*>(m_user));
}

void CallbackTimer::onFire(int32_t now)
{
    if (m_callback)
        m_callback(this, now, m_user);
}

bool compareTimers(const void* a, const void* b)
{
    auto* x = static_cast<const Timer*>(a);
    auto* y = static_cast<const Timer*>(b);
    if (x->dueTime() != y->dueTime())
        return timeBefore(x->dueTime(), y->dueTime());
    // Gives distinct timers with the same due time an order of their own rather than a tie.
    return addressLess(a, b);
}

TimerList::TimerList()
    : m_timers(compareTimers, identityEquals, retainCallback, releaseCallback)
{
}

bool TimerList::remove(Timer* timer)
{
    if (!timer || !m_timers.removeExact(timer))
        return false;
    changed();
    return true;
}

Timer* TimerList::first() const { return static_cast<Timer*>(m_timers.first()); }

bool TimerList::removeFirst()
{
    bool removed = m_timers.removeFirst() == 1;
    changed();
    return removed;
}

bool TimerList::add(Timer* timer)
{
    if (!timer || !m_timers.insert(timer))
        return false;
    changed();
    return true;
}

bool TimerList::schedule(Timer* timer, int32_t delay)
{
    if (!timer || (timer->m_owner && timer->m_owner != this))
        return false;
    int32_t when = static_cast<int32_t>(static_cast<uint32_t>(now()) + static_cast<uint32_t>(delay));
    // For a timer already owned here this also puts it back on the list; for one without an owner
    // it only stores the time, and the add below follows.
    if (!timer->setDueTime(when))
        return false;
    if (!timer->m_owner) {
        if (!add(timer))
            return false;
        timer->m_owner = this;
    }
    return true;
}

bool TimerList::scheduleRepeating(Timer* timer, int32_t delay, int32_t interval)
{
    if (!timer || timer->isCancelled() || interval < 0)
        return false;
    timer->m_interval = interval;
    return schedule(timer, delay);
}

int TimerList::runDue()
{
    int32_t at = now();
    int fired = 0;
    while (Timer* timer = first()) {
        if (timeBefore(at, timer->dueTime()))
            break;
        // removeFirst gives up the list's reference before fire runs.
        retainObject(timer);
        removeFirst();
        if (timer->fire(at))
            ++fired;
        releaseObject(timer);
    }
    return fired;
}

int32_t TimerList::timeUntilNext(int32_t cap) const
{
    Timer* timer = first();
    if (!timer)
        return cap;
    int32_t wait = static_cast<int32_t>(static_cast<uint32_t>(timer->dueTime()) - static_cast<uint32_t>(now()));
    if (wait <= 0)
        return 0;
    return wait < cap ? wait : cap;
}

bool TimerList::nextDueTime(int32_t* out) const
{
    Timer* timer = first();
    if (!timer)
        return false;
    if (out)
        *out = timer->dueTime();
    return true;
}

} // namespace tapestry

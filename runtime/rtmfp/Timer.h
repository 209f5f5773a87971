#pragma once

#include "runtime/rtmfp/RefCountedObject.h"
#include "runtime/rtmfp/SortedSet.h"

#include <cstdint>

namespace tapestry {

class TimerList;

// a before b on a wrapping 32-bit millisecond clock: (a - b) as a signed value is negative.
// The time delta milliseconds after time, wrapping as the clock does.
inline int32_t later(int32_t time, uint32_t delta) { return static_cast<int32_t>(static_cast<uint32_t>(time) + delta); }

inline bool timeBefore(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) < 0;
}

// An action due at a time on its list's clock, one-shot (interval below 1) or periodic. A cancelled
// timer never fires and cannot be scheduled again. A one-shot timer keeps its list after it fired, so
// it can be armed again.
class Timer : public RefCountedObject {
public:
    Timer() = default;

    virtual void onFire(int32_t now) { (void)now; }

    // Moves the timer on its list (re-adding it); without a list only stores the time. Fails for a
    // cancelled timer or when the list cannot take it back (the timer then has no list).
    bool setDueTime(int32_t when);
    // Schedules on the timer's own list; fails without one.
    bool setDelay(int32_t delay);
    // For good: the timer leaves its list, which stays its owner.
    void cancel();
    // Runs onFire when the timer is due and not cancelled; a periodic timer that its callback did not
    // cancel or move advances by whole intervals past now (missed periods are skipped) and goes back
    // on its list.
    bool fire(int32_t now);

    int32_t dueTime() const { return m_due; }
    int32_t interval() const { return m_interval; }
    TimerList* owner() const { return m_owner; }
    bool isCancelled() const { return m_flags & kCancelled; }

private:
    friend class TimerList;
    static constexpr uint8_t kCancelled = 1;
    static constexpr uint8_t kRescheduled = 2;

    int32_t m_due = 0;
    int32_t m_interval = 0;
    TimerList* m_owner = nullptr;
    uint8_t m_flags = 0;
};

// A timer that calls a function. With retainsUser the user is a RefCountedObject held while the
// timer lives.
class CallbackTimer : public Timer {
public:
    using Callback = void (*)(CallbackTimer* timer, int32_t now, void* user);
    CallbackTimer(Callback callback, void* user, bool retainsUser);
    ~CallbackTimer() override;
    void onFire(int32_t now) override;

private:
    Callback m_callback;
    void* m_user;
    bool m_retainsUser;
};

// Earlier due time first (wrap-around), equal due times by address.
bool compareTimers(const void* a, const void* b);

// The timers of one clock, in due order. The owner supplies now() and drives the list: it sleeps for
// timeUntilNext and calls runDue. The list holds a reference to every timer it holds.
class TimerList : public RefCountedObject {
public:
    TimerList();

    virtual int32_t now() const = 0;
    // Called after every change of the list, for owners that re-arm a wake-up.
    virtual void changed() { }
    virtual bool remove(Timer* timer);
    virtual Timer* first() const;
    virtual bool removeFirst();
    virtual bool add(Timer* timer);

    // Due at now() + delay. Fails for a null timer or one of another list; a timer without a list
    // joins this one.
    bool schedule(Timer* timer, int32_t delay);
    // Fails for a null or cancelled timer or a negative interval.
    bool scheduleRepeating(Timer* timer, int32_t delay, int32_t interval);
    // Fires every due timer, those that become due meanwhile included; the number fired.
    int runDue();
    // cap when empty, 0 when the first timer is due, else the time until it, at most cap.
    int32_t timeUntilNext(int32_t cap) const;
    bool nextDueTime(int32_t* out) const;
    int32_t count() const { return m_timers.count(); }

private:
    SortedSet m_timers;
};

} // namespace tapestry

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace tapestry {

class CorePlayer;
class IntervalMgr;
class SecurityContext;

// One script-visible timer: its owner (the platform API's Timer, a sensor's update timer, a test)
// supplies `fire`. Registered with the player's IntervalMgr under an id; fired from the tick, never
// from a thread of its own. With the runtime setting LimitFramerate on, the timer keeps to the
// 60 Hz grid: it fires at most once per tick of 16.666666666666668 ms.
//
// A timer is a plain object that the manager owns; one that holds script values keeps them reachable
// itself.
class ScriptTimer {
public:
    static constexpr double kTickMs = 16.666666666666668;

    // Builds the firing pattern and schedules the first firing on the player's millisecond clock.
    // movie is only compared (cancelTimersOfMovie); context may be null.
    ScriptTimer(double interval, bool repeat, CorePlayer* player, const void* movie, SecurityContext* context);
    virtual ~ScriptTimer() = default;
    ScriptTimer(const ScriptTimer&) = delete;
    ScriptTimer& operator=(const ScriptTimer&) = delete;

    virtual void fire() = 0;
    // Marks the timer done when what it fires at is gone.
    virtual void checkTarget() { }
    virtual void completeDeferredFire() { }
    virtual void onCancel() { }

    double interval() const { return m_interval; }
    // max(interval, one 60 Hz tick) with LimitFramerate on, else the interval.
    double effectiveInterval() const;
    // Below the root movie's frame period: the timer also fires in the network phase's fast pass.
    bool isFast() const;
    bool repeats() const { return m_repeat; }
    bool isDone() const { return m_done; }
    void setDone() { m_done = true; }
    const void* movie() const { return m_movie; }
    SecurityContext* securityContext() const { return m_securityContext; }
    // The time the timer fires next (ms on the player's clock; it fires once the clock reaches its
    // whole part).
    double nextFireTime() const;
    // The base of the next firing, moved on by one interval, or put back in phase with the clock
    // when that lies more than two intervals away; then, for a fast timer, the next 60 Hz tick the
    // pattern fires in (the player's next-frame time when that falls in the same tick).
    void reschedule();
    bool firesInTick(int32_t tick) const { return m_pattern[static_cast<size_t>(tick & 31)] != 0; }

private:
    friend class IntervalMgr;

    double m_interval;
    CorePlayer* m_player;
    const void* m_movie;
    SecurityContext* m_securityContext;
    double m_nextTime = 0;
    bool m_done = false;
    bool m_repeat;
    bool m_scheduled = false;
    bool m_alignedToFrame = false;
    int32_t m_generation = 0;
    double m_alignedTime = 0;
    std::array<uint8_t, 32> m_pattern {};
};

// The player's timer service: the timers by id (ids count up from 1 for the player's life and are
// never reused), fired by the tick: every timer in the frame phase's pass, the timers faster than
// the frame rate also in the network phase's fast pass. Removal during a pass waits for the sweep
// at its end. Main thread only.
class IntervalMgr {
public:
    // Without a player the passes do nothing (a stand-in that tests replace).
    explicit IntervalMgr(CorePlayer* player = nullptr);
    virtual ~IntervalMgr();
    IntervalMgr(const IntervalMgr&) = delete;
    IntervalMgr& operator=(const IntervalMgr&) = delete;

    // Registers the timer under the next id; false (id 0) when that id is taken.
    bool addTimer(std::unique_ptr<ScriptTimer> timer, double& id);
    // Marks the timer of the id done; false when there is none or it is done already.
    bool cancelTimer(double id);
    // True when the timer exists, is not done, has a security context and the caller's context may
    // not reach it.
    bool isCancelDenied(double id, const SecurityContext* caller) const;
    // Every timer of the movie is cancelled (onCancel, then done) and swept unless a pass runs.
    void cancelTimersOfMovie(const void* movie);
    void clearAll();

    virtual void runFramePass();
    virtual void runFastPass();

    ScriptTimer* find(double id) const;
    int32_t fastCount() const { return m_fastCount; }
    int32_t passCount() const { return m_passCount; }
    bool inPass() const { return m_inPass; }
    size_t size() const { return m_timers.size(); }

private:
    enum class PassKind { Frame, Fast };
    void tick(ScriptTimer& timer, PassKind kind);
    void sweep();
    double framePeriod() const;

    CorePlayer* m_player;
    std::map<double, std::unique_ptr<ScriptTimer>> m_timers;
    double m_nextId = 1.0;
    int32_t m_fastCount = 0;
    double m_periodSnapshot = 0;
    bool m_iterating = false;
    bool m_inPass = false;
    int32_t m_passCount = 0;
};

} // namespace tapestry

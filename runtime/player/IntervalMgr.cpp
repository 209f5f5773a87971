/*
 * Fires script timers from the player's tick. A timer keeps the base time of its next firing and,
 * when it is faster than the frame rate, a slot on the 60 Hz grid. addTimer puts it in a table by
 * id, and the frame and fast passes walk that table through tick. Cancelling marks a timer done
 * and its erasure waits until no walk is under way, so callbacks can add or cancel timers. A count
 * of the fast timers lets the fast pass skip its walk when there are none.
 */
#include "runtime/player/IntervalMgr.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// Content above this version never fires a timer in the pass that added it.
constexpr int32_t kSamePassVersion = 12;

} // namespace

// ---- ScriptTimer ----

ScriptTimer::ScriptTimer(double interval, bool repeat, CorePlayer* player, const void* movie, SecurityContext* context)
    : m_interval(interval)
    , m_player(player)
    , m_movie(movie)
    , m_securityContext(context)
    , m_repeat(repeat)
{
    // Each slot stands for one 60 Hz tick and is set when the running budget is used up, the
    // overshoot carrying into the next round. An interval of 40 ms first sets slots 2, 4, 7 and 9:
    // gaps of two or three ticks that average 40 ms.
    double effective = effectiveInterval();
    double budget = effective;
    for (uint8_t& fires : m_pattern) {
        budget -= kTickMs;
        fires = budget <= 0;
        if (fires)
            budget += effective;
    }
    reschedule();
}

double ScriptTimer::effectiveInterval() const
{
    if (m_player && m_player->limitFramerate())
        return std::max(m_interval, kTickMs);
    return m_interval;
}

bool ScriptTimer::isFast() const
{
    PlayerMovie* root = m_player ? m_player->rootMovie() : nullptr;
    return root && effectiveInterval() < root->framePeriod();
}

double ScriptTimer::nextFireTime() const
{
    if (m_player && m_player->limitFramerate() && isFast())
        return m_alignedTime;
    return m_nextTime + effectiveInterval();
}

void ScriptTimer::reschedule()
{
    double now = m_player ? m_player->getTimerMillis() : 0;
    double effective = effectiveInterval();
    if (!m_scheduled) {
        m_nextTime = now;
    } else if (!(effective > 0)) {
        // An interval of 0 (LimitFramerate off) fires on every pass; there is no phase to keep.
        m_nextTime = now;
    } else {
        m_nextTime = nextFireTime();
        // A base more than two intervals off is moved next to the clock but kept in phase. With an
        // interval of 100, a due time of 1100 and a clock of 1530, fmod gives -30, the rest
        // becomes 70 and the new base is 1600, so missed firings are dropped, not caught up.
        if (now > m_nextTime + 2 * effective || now < m_nextTime - 2 * effective) {
            double rest = std::fmod(m_nextTime - now, effective);
            if (rest < 0)
                rest += effective;
            m_nextTime = now + rest;
        }
    }
    if (isFast()) {
        auto tickOf = [](double ms) { return static_cast<int64_t>(std::trunc(ms * 0.06)); };
        int64_t tick = tickOf(m_nextTime + 1);
        int64_t frameTick = tickOf(m_player->nextFrameDue());
        int64_t step = 0;
        // The bound of 32 ends the search when no slot is set, as with an interval longer than 32
        // ticks.
        while (step < 32 && !m_pattern[static_cast<size_t>((tick + 1 + step) & 31)])
            ++step;
        tick += 1 + step;
        m_alignedToFrame = frameTick == tick;
        m_alignedTime = m_alignedToFrame ? m_player->nextFrameDue() : static_cast<double>(tick) * kTickMs;
    }
    m_scheduled = true;
}

// ---- IntervalMgr ----

IntervalMgr::IntervalMgr(CorePlayer* player)
    : m_player(player)
{
}

IntervalMgr::~IntervalMgr() = default;

double IntervalMgr::framePeriod() const
{
    PlayerMovie* root = m_player ? m_player->rootMovie() : nullptr;
    return root ? root->framePeriod() : 0;
}

bool IntervalMgr::addTimer(std::unique_ptr<ScriptTimer> timer, double& id)
{
    id = 0;
    if (!timer || m_timers.count(m_nextId))
        return false;
    timer->m_generation = m_passCount;
    bool fast = timer->isFast();
    id = m_nextId;
    m_timers.emplace(id, std::move(timer));
    m_nextId += 1;
    if (fast) {
        ++m_fastCount;
        // The count mixes two periods if the root movie's frame period has changed since the last
        // recount; 0 makes the next fast pass count anew.
        if (m_periodSnapshot != framePeriod())
            m_periodSnapshot = 0;
    }
    return true;
}

ScriptTimer* IntervalMgr::find(double id) const
{
    auto found = m_timers.find(id);
    return found == m_timers.end() ? nullptr : found->second.get();
}

bool IntervalMgr::cancelTimer(double id)
{
    ScriptTimer* timer = find(id);
    if (!timer || timer->isDone())
        return false;
    timer->setDone();
    return true;
}

bool IntervalMgr::isCancelDenied(double id, const SecurityContext* caller) const
{
    ScriptTimer* timer = find(id);
    if (!timer || timer->isDone() || !timer->securityContext())
        return false;
    return !caller || !caller->canAccess(timer->securityContext(), false);
}

void IntervalMgr::cancelTimersOfMovie(const void* movie)
{
    for (auto& [id, timer] : m_timers) {
        if (timer->movie() == movie && !timer->isDone()) {
            timer->onCancel();
            timer->setDone();
        }
    }
    if (!m_iterating)
        sweep();
}

void IntervalMgr::clearAll()
{
    if (m_iterating) {
        // A timer's callback closed the player: the pass that walks the table sweeps them.
        for (auto& entry : m_timers)
            entry.second->setDone();
    } else {
        m_timers.clear();
    }
    m_fastCount = 0;
}

void IntervalMgr::sweep()
{
    for (auto at = m_timers.begin(); at != m_timers.end();) {
        if (!at->second->isDone()) {
            ++at;
            continue;
        }
        bool fast = at->second->isFast();
        at = m_timers.erase(at);
        if (fast) {
            // clearAll can zero the count while its done timers still wait here, so the count is
            // kept from going below 0.
            m_fastCount = std::max(0, m_fastCount - 1);
            if (m_periodSnapshot != framePeriod())
                m_periodSnapshot = 0;
        }
    }
}

void IntervalMgr::tick(ScriptTimer& timer, PassKind kind)
{
    if (timer.isDone() || (kind == PassKind::Fast && !timer.isFast()))
        return;
    timer.checkTarget();
    if (timer.isDone())
        return;
    if (m_player->getTimerMillis() < std::floor(timer.nextFireTime()))
        return;
    // A timer added since the count last moved is held back. If a frame pass raises the count to
    // 6, a fast timer added during or after it carries 6 and sits out the next fast pass, which
    // then makes the count 7. An interval of 0 in older content is exempt.
    if (timer.m_generation == m_passCount
        && (m_player->getContentVersion() > kSamePassVersion || timer.interval() != 0))
        return;
    // The next time is set before fire, so time spent in the callback does not shift the schedule.
    timer.reschedule();
    timer.fire();
    if (!timer.repeats())
        timer.setDone();
}

void IntervalMgr::runFramePass()
{
    if (!m_player || m_inPass)
        return;
    m_inPass = true;
    ++m_passCount;
    bool iterating = m_iterating;
    m_iterating = true;
    // Timers added while the pass runs land after the last id: the walk meets them, and the
    // generation test decides whether they fire.
    for (auto& entry : m_timers)
        tick(*entry.second, PassKind::Frame);
    m_iterating = iterating;
    if (!m_iterating)
        sweep();
    m_inPass = false;
    m_player->checkQuitRequest();
    m_player->checkQuitRequest();
}

void IntervalMgr::runFastPass()
{
    if (!m_player || m_inPass)
        return;
    m_inPass = true;
    bool iterating = m_iterating;
    m_iterating = true;
    double period = framePeriod();
    if (m_periodSnapshot != period) {
        m_periodSnapshot = period;
        m_fastCount = static_cast<int32_t>(
            std::count_if(m_timers.begin(), m_timers.end(), [](const auto& entry) { return entry.second->isFast(); }));
    }
    if (m_fastCount > 0) {
        for (auto& entry : m_timers)
            tick(*entry.second, PassKind::Fast);
        ++m_passCount;
    }
    // No sweep follows here: timers done in a fast pass stay in the table until a later sweep or
    // clearAll erases them.
    m_iterating = iterating;
    m_inPass = false;
    m_player->checkQuitRequest();
}

} // namespace tapestry

#pragma once

#include <cstdint>

// The clock arithmetic every action animation shares (the entrance and exit effect, the annotation
// effect, the motion path): pausing cuts the paused time out by moving the start time on resume,
// and a step that reaches the end finishes, applies the state once more and reports the step, then
// the completion. Elapsed times wrap as the script's int does.
namespace tapestry::animation {

inline int32_t wrappedDifference(int32_t later, int32_t earlier)
{
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

// `fields()` gives the animation's slots (m_bPaused, m_bTimelineAnimating, m_nPauseTime,
// m_nStartTime), `now()` the global clock; a paused animation, or one a timeline drives, is left.
template <typename Fields, typename Now> void pauseActionClock(Fields fields, Now now)
{
    if (fields()->m_bPaused || fields()->m_bTimelineAnimating)
        return;
    int32_t time = now();
    auto* f = fields();
    f->m_nPauseTime = wrappedDifference(time, f->m_nStartTime);
    f->m_bPaused = true;
}

template <typename Fields, typename Now> void resumeActionClock(Fields fields, Now now)
{
    if (!fields()->m_bPaused)
        return;
    int32_t time = now();
    auto* f = fields();
    f->m_nStartTime = wrappedDifference(time, f->m_nPauseTime);
    f->m_bPaused = false;
}

// Stopping: an animation that is animating stops and `leave()`s its target's list.
template <typename Fields, typename Leave> void stopAction(Fields fields, Leave leave)
{
    auto* f = fields();
    if (!f->m_bAnimating)
        return;
    f->m_bAnimating = false;
    leave();
}

// Finishing: the elapsed time (the slot `elapsed` points to) held at the duration, the animation
// stopped and out of its target's list. Completing is finishing, then applying the end state.
template <typename Fields, typename Elapsed, typename Leave>
void finishAction(Fields fields, Elapsed elapsed, Leave leave)
{
    auto* f = fields();
    f->*elapsed = f->m_nDuration;
    f->m_bAnimating = false;
    leave();
}

// The end of one step: when `done`, `finish()` (the time held at the end, the animation taken out
// of its manager) first; then `update()`, `step()` (the step event) and, when done, `complete()`.
// Returns `done`.
template <typename Finish, typename Update, typename Step, typename Complete>
bool endActionStep(bool done, Finish finish, Update update, Step step, Complete complete)
{
    if (done)
        finish();
    update();
    step();
    if (done)
        complete();
    return done;
}

} // namespace tapestry::animation

// qxTimelineManager: a window's view of the timeline of its active slide or layer, as the frame's
// seek bar and play controls see it; with no active slide it answers -1, false and "normal".

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/wgEventTimeline.h"
#include "generated/courseplayer/engine/Slots/qxTimelineManager.h"
#include "generated/courseplayer/engine/qxTimelineManager.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// Holds a single reference, the current slide, and turns timeline commands and questions into
// calls on that slide. Setting a different slide stores it and dispatches qx_timeline_changed; a
// slide's progress report is passed on as qx_update_timeline when it comes from the current slide.
// Commands and getters first check that a slide is set, and otherwise do nothing or give a fixed
// answer. No time or play state is kept here, so each answer is read from the slide at the moment
// of the call.
qxTimelineManagerInstanceSlots* timelineManagerFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxTimelineManagerInstanceSlots>(env, self);
}

using tapestry::EventDispatcherObject;

Atom managerCurrent(EventDispatcherObject* self, MethodEnv* env)
{
    return timelineManagerFields(env, self)->m_oCurrentSlide;
}

void managerAnnounce(EventDispatcherObject* self, MethodEnv* env, const char* type)
{
    // The event is built with its type and two false flags, without a slide or a time, so a
    // listener has to read the new values back from this object.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::wgEventTimeline, kit::textAtom(env, type), falseAtom, falseAtom));
}

} // namespace

void qxTimelineManager_classInit(ClassClosure*, MethodEnv*) { }

void qxTimelineManager_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    kit::constructBase(env, self, { nullObjectAtom });
    // Null rather than undefined stands for "no slide", the same form SetActiveTimelineSlide
    // stores, so its comparison can treat a first null request as no change.
    kit::storeAtom(self, &timelineManagerFields(env, self)->m_oCurrentSlide, nullObjectAtom);
}

void qxTimelineManager_NotifyTimelineUpdate(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // The object test matters when nothing is active: the slot is then null, and a null argument
    // would compare equal and announce an update for no slide. Slides are compared by identity, so
    // reports from a slide that has been replaced are dropped.
    if (atomIsObject(slide) && slide == managerCurrent(self, env))
        managerAnnounce(self, env, "qx_update_timeline");
}

Atom qxTimelineManager_GetActiveTimelineSlide(EventDispatcherObject* self, MethodEnv* env)
{
    return managerCurrent(self, env);
}

void qxTimelineManager_SetActiveTimelineSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // Anything that is not an object becomes null, which gives "no slide" one form. With a null
    // slot and undefined passed in, next is null, equals the slot, and no event goes out.
    Atom next = atomIsObject(slide) ? slide : nullObjectAtom;
    if (next == managerCurrent(self, env))
        return;
    // The slot is written before the event, because listeners that ask for the duration or play
    // state during the dispatch must reach the new slide.
    kit::storeCoerced(self, &timelineManagerFields(env, self)->m_oCurrentSlide, next);
    managerAnnounce(self, env, "qx_timeline_changed");
}

bool qxTimelineManager_IsSlideValid(EventDispatcherObject* self, MethodEnv* env)
{
    // This tests that a slide is stored, not what state the slide is in. The methods below rely on
    // it before they call into the slide.
    return !kit::isNothing(managerCurrent(self, env));
}

void qxTimelineManager_SeekTimeline(EventDispatcherObject* self, int32_t time, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_SeekSlide, managerCurrent(self, env), kit::Ai(env, time));
}
void qxTimelineManager_ReplayTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_ReplaySlide, managerCurrent(self, env), trueAtom);
}
void qxTimelineManager_PauseAnimations(EventDispatcherObject* self, bool pauseActions, bool pauseSpan, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_PauseSlideAnimations, managerCurrent(self, env), kit::A(pauseActions),
            kit::A(pauseSpan));
}
void qxTimelineManager_PlayAnimations(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_PlaySlideAnimations, managerCurrent(self, env));
}
bool qxTimelineManager_AnimationsPlaying_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The && stops before the property is read when there is no slide, so the answer is then plain
    // false.
    return qxTimelineManager_IsSlideValid(self, env)
        && atomToBoolean(kit::get(env, Member::qxSlideBase_AnimationsPlaying, managerCurrent(self, env)));
}
void qxTimelineManager_PauseTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_PauseTimeline, managerCurrent(self, env), falseAtom, kit::Ai(env, 0));
}
void qxTimelineManager_PlayTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        kit::call(env, Member::qxSlideBase_PlayTimeline, managerCurrent(self, env));
}
bool qxTimelineManager_TimelinePlaying_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env)
        && atomToBoolean(kit::get(env, Member::qxSlideBase_TimelinePlaying, managerCurrent(self, env)));
}
int32_t qxTimelineManager_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    // -1 keeps "no slide" apart from a slide whose duration is 0.
    return qxTimelineManager_IsSlideValid(self, env)
        ? atomToInt32(kit::get(env, Member::qxSlideBase_Duration, managerCurrent(self, env)))
        : -1;
}
int32_t qxTimelineManager_PlayHeadTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env)
        ? atomToInt32(kit::get(env, Member::qxSlideBase_PlayHeadTime, managerCurrent(self, env)))
        : -1;
}
int32_t qxTimelineManager_StartTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The start time goes through a Number before it is cut to an int, unlike the duration and
    // play head, which are converted from the atom directly.
    return qxTimelineManager_IsSlideValid(self, env)
        ? doubleToInt32(kit::toNumber(kit::get(env, Member::qxSlideBase_StartTime, managerCurrent(self, env))))
        : -1;
}
String* qxTimelineManager_ElapsedTimeMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!qxTimelineManager_IsSlideValid(self, env))
        return kit::newText(env, "normal");
    return kit::textOrNull(env, kit::get(env, Member::qxSlideBase_ElapsedTimeMode, managerCurrent(self, env)));
}

} // namespace mvmplus::courseplayer::compiled

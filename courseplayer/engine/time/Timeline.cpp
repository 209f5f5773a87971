// qxTimeline: the playhead of a slide or layer. It fires the owner's timed events in time order
// (only the next one is looked at on a frame), steps the animations placed on it (a container's
// before the objects inside it), reports completion, and pauses, seeks (to a media key frame),
// replays, kills and resumes from a saved time. Its own state lives in typed slots, so that an
// idle frame reads the clock, subtracts and compares, and allocates nothing.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxIAnimation.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxGlobalClock.h"
#include "generated/courseplayer/engine/Slots/qxTimeline.h"
#include "generated/courseplayer/engine/qxTimeline.h"
#include "generated/courseplayer/model/Ids/qdActDisplay.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdEvtTimeline.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Ids/qdTimeline.h"
#include "generated/courseplayer/model/Slots/qdActDisplay.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdEvent.h"
#include "generated/courseplayer/model/Slots/qdEvtTimeline.h"
#include "generated/courseplayer/model/Slots/qdNamedValueRef.h"
#include "generated/courseplayer/model/Slots/qdTimeline.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFont.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

qxTimelineInstanceSlots* timelineFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxTimelineInstanceSlots>(env, self);
}

} // namespace

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using tapestry::SpriteObject;

qxTimelineInstanceSlots* tlSlots(BaseObject* self, MethodEnv* env) { return timelineFields(env, self); }

// The global clock's frame time (qxUtils.GetTime), read from the clock's slot.
int32_t tlClockTime(MethodEnv* env)
{
    // Without a clock the time reads as 0, so callers need no check of their own.
    Atom clock = kit::statics<qxUtilsClassSlots>(env)->GlobalClock;
    if (!atomIsObject(clock) || atomIsNullOrUndefined(clock))
        return 0;
    return static_cast<int32_t>(kit::slotsOf<qxGlobalClockInstanceSlots>(env, clock)->Time);
}

int32_t tlEventTime(MethodEnv* env, Atom event)
{
    return atomToInt32(kit::fieldOf(env, event, TAPESTRY_SLOT(qdEvtTimelineInstanceSlots, time)));
}

// Anything that is not an object counts as empty, which lets the loops below run over missing
// event or action lists without a separate test.
uint32_t tlEventCount(MethodEnv* env, Atom events) { return atomIsObject(events) ? kit::lengthOf(env, events) : 0; }

ArrayObject* tlNewList(MethodEnv* env) { return kit::objectOf<ArrayObject>(kit::newArray(env)); }

void tlSetList(BaseObject* self, MethodEnv* env, ArrayObject* list)
{
    kit::storeObject(self, &tlSlots(self, env)->m_vectAnimations, list);
}

// The list slot is null once Destroy has run; callers then get a null atom instead of a list.
Atom tlAnimations(BaseObject* self, MethodEnv* env)
{
    ArrayObject* list = tlSlots(self, env)->m_vectAnimations;
    return list ? list->toAtom() : nullObjectAtom;
}

// Starts one of the two enterFrame handlers: the event trigger or the animation step. Each has its
// own flag, so animations can keep stepping while events are held, as after PauseSlide.
void tlSubscribe(SpriteObject* self, MethodEnv* env, bool trigger)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    // A reference to the slot, so the assignment below records the new state in the timeline
    // itself. The flag makes repeated calls harmless and saves a dispatcher call.
    uint32_t& listening = trigger ? s->m_bTriggerListening : s->m_bStepListening;
    if (listening)
        return;
    listening = 1;
    Atom handler = trigger ? s->m_fnTrigger : s->m_fnStep;
    kit::call(
        env, api::Member::EventDispatcher_addEventListener, self->toAtom(), kit::textAtom(env, "enterFrame"), handler);
}

void tlUnsubscribe(SpriteObject* self, MethodEnv* env, bool trigger)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    uint32_t& listening = trigger ? s->m_bTriggerListening : s->m_bStepListening;
    if (!listening)
        return;
    listening = 0;
    // The same stored handler atom that was added is passed for removal, because a listener is
    // only removed when the function matches.
    Atom handler = trigger ? s->m_fnTrigger : s->m_fnStep;
    kit::call(env, api::Member::EventDispatcher_removeEventListener, self->toAtom(), kit::textAtom(env, "enterFrame"),
        handler);
}

// The owner slide's step (a timeline without an owner slide has none to call).
template <class Method> void tlOwnerCall(SpriteObject* self, MethodEnv* env, const Method& method)
{
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    if (atomIsObject(owner) && !atomIsNullOrUndefined(owner))
        kit::call(env, method, owner);
}

Atom tlSpan(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_oVideoSlideSpan; }
bool tlHasSpan(SpriteObject* self, MethodEnv* env) { return !kit::isNothing(tlSpan(self, env)); }

// Adds or removes the handler for one animation's completion event. Add and remove must stay
// paired with the animation's entry in the list, or a finished animation would go unnoticed.
void tlListenCompletion(SpriteObject* self, MethodEnv* env, Atom animation, bool on)
{
    Atom type = kit::textAtom(env, "qx_animate_complete");
    if (on)
        kit::call(
            env, api::Member::IEventDispatcher_addEventListener, animation, type, tlSlots(self, env)->m_fnComplete);
    else
        kit::call(
            env, api::Member::IEventDispatcher_removeEventListener, animation, type, tlSlots(self, env)->m_fnComplete);
}

bool tlIsContainer(MethodEnv* env, Atom object)
{
    return kit::isInstanceOf(env, object, ClassNumber::qxIObjectContainer);
}

// Whether the container, taken as a display container, holds the target; a container without a
// display list holds none.
bool tlContainerHolds(MethodEnv* env, Atom container, Atom target)
{
    return kit::answers(env, api::Member::DisplayObjectContainer_contains, container)
        && atomToBoolean(kit::call(env, api::Member::DisplayObjectContainer_contains, container, target));
}

// One of the timeline's own protected steps, bound to it (the frame and completion handlers).
template <class Method> Atom tlOwnHandler(SpriteObject* self, MethodEnv* env, const Method& method)
{
    return kit::boundMethod(env, self, nullObjectAtom, method);
}

} // namespace

void script_qxTimeline_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTimeline, ClassNumber::qxTimelineManager });
}

void qxTimeline_classInit(ClassClosure*, MethodEnv*) { }

// Sets the state of a timeline that is neither created nor playing. The event list stays null
// until InitData, while the duration is read at once, so it is known before the timeline is
// displayed.
void qxTimeline_constructor(SpriteObject* self, Atom data, Atom owner, MethodEnv* env)
{
    kit::constructBase(env, self, {});
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    s->m_nDuration = s->m_nSeekStartTime = s->m_nCurAction = 0;
    s->m_bSlidePlaying = s->m_bAnimationPlaying = s->m_bTimelineComplete = 0;
    s->m_nStartTime = s->m_nElapsedTime = 0;
    // Minus one stands for no saved time; InitDisplay resumes only from a value above zero.
    s->m_nResumeTime = -1;
    s->m_bCreated = s->m_bAdjustElapsed = s->m_bSeekKeyFrame = s->m_bDestroyed = s->m_bSeeking = 0;
    s->m_bTriggerListening = s->m_bStepListening = 0;
    kit::storeAtom(self, &s->m_vectEvents, nullObjectAtom);
    kit::storeAtom(self, &tlSlots(self, env)->m_dataTimeline, atomIsObject(data) ? data : nullObjectAtom);
    kit::storeAtom(self, &tlSlots(self, env)->m_oSlideOwner, atomIsObject(owner) ? owner : nullObjectAtom);
    kit::storeAtom(self, &tlSlots(self, env)->m_oVideoSlideSpan, nullObjectAtom);
    tlSetList(self, env, tlNewList(env));
    // The three handlers are bound once and kept, so that each add and its matching remove use the
    // same function.
    kit::storeAtom(
        self, &tlSlots(self, env)->m_fnTrigger, tlOwnHandler(self, env, Member::qxTimeline_TriggerNextEvent));
    kit::storeAtom(self, &tlSlots(self, env)->m_fnStep, tlOwnHandler(self, env, Member::qxTimeline_StepAnimations));
    kit::storeAtom(
        self, &tlSlots(self, env)->m_fnComplete, tlOwnHandler(self, env, Member::qxTimeline_HandleAnimationComplete));
    if (atomIsObject(data))
        tlSlots(self, env)->m_nDuration
            = atomToInt32(kit::fieldOf(env, data, TAPESTRY_SLOT(qdTimelineInstanceSlots, duration)));
    // Comes last because it reads the data and owner slots filled above.
    qxTimeline_CreateZoomBackgrounds(self, env);
}

// Walks every action of every timed event and hands each zoom-pan action to the owner slide ahead
// of playback. It reads the events from the timeline data, since the event slot is still null when
// the constructor calls it.
void qxTimeline_CreateZoomBackgrounds(SpriteObject* self, MethodEnv* env)
{
    Atom data = tlSlots(self, env)->m_dataTimeline;
    Atom events
        = atomIsObject(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdTimelineInstanceSlots, events)) : nullObjectAtom;
    for (uint32_t i = 0; i < tlEventCount(env, events); ++i) {
        Atom list = kit::fieldOf(env, kit::itemOf(env, events, i), TAPESTRY_SLOT(qdEventInstanceSlots, actions));
        Atom actions = atomIsObject(list) ? kit::fieldOf(env, list, TAPESTRY_SLOT(qdActionListInstanceSlots, actions))
                                          : nullObjectAtom;
        for (uint32_t j = 0; j < tlEventCount(env, actions); ++j) {
            Atom action = kit::itemOf(env, actions, j);
            if (!kit::isInstanceOf(env, action, ClassNumber::qdActZoomPan))
                continue;
            Atom owner = tlSlots(self, env)->m_oSlideOwner;
            // The owner may be a slide base that is not a qxSlide, and then AddZoomPan is not
            // called; the action is only traced as an error.
            if (!kit::isInstanceOf(env, owner, ClassNumber::qxSlide))
                triggers::trace(env, u"ERROR: Zoompan is valid for slides only");
            else
                kit::call(env, Member::qxSlide_AddZoomPan, owner, action);
        }
    }
}

// Takes the event list from the data once. Until this has run, TriggerNextEvent and
// GetKeyFramePosition find no events.
void qxTimeline_InitData(SpriteObject* self, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bCreated)
        return;
    tlSlots(self, env)->m_bCreated = 1;
    Atom data = tlSlots(self, env)->m_dataTimeline;
    kit::storeAtom(self, &tlSlots(self, env)->m_vectEvents,
        atomIsObject(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdTimelineInstanceSlots, events)) : nullObjectAtom);
}

// With a spanning video the timeline follows the video: its duration replaces the one from the
// data, and GetElapsedTime reads its playhead instead of the clock. Passing null drops the video
// but leaves the last duration in place.
void qxTimeline_SetSpanningVideo(SpriteObject* self, Atom spanning, MethodEnv* env)
{
    kit::storeAtom(self, &tlSlots(self, env)->m_oVideoSlideSpan, atomIsObject(spanning) ? spanning : nullObjectAtom);
    if (!kit::isNothing(spanning))
        tlSlots(self, env)->m_nDuration = atomToInt32(kit::getAbove(env, spanning, "Duration"));
}

bool qxTimeline_SeekKeyFrame_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_bSeekKeyFrame; }
void qxTimeline_SeekKeyFrame_set(SpriteObject* self, bool value, MethodEnv* env)
{
    tlSlots(self, env)->m_bSeekKeyFrame = value;
}
Atom qxTimeline_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_oSlideOwner; }

// The start time is kept so that clock minus start gives the position: with a clock of 5000 and a
// start of 3800 the result is 1200. It goes on growing during a pause, which is why
// PlayHeadTime_get does not use it then.
int32_t qxTimeline_GetElapsedTime(SpriteObject* self, MethodEnv* env)
{
    if (tlHasSpan(self, env))
        return atomToInt32(kit::getAbove(env, tlSpan(self, env), "PlayHeadTime"));
    return tlClockTime(env) - tlSlots(self, env)->m_nStartTime;
}

// Live only while both the slide and its animations play; otherwise the position saved by the last
// pause, seek or reset is returned.
int32_t qxTimeline_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    if (s->m_bSlidePlaying && s->m_bAnimationPlaying)
        return qxTimeline_GetElapsedTime(self, env);
    return s->m_nElapsedTime;
}

// Fires the events that have come due since the last pass, beginning at the cursor m_nCurAction,
// the index of the next event to fire. The list must be in time order, since the first event still
// in the future ends the search.
void qxTimeline_TriggerNextEvent(SpriteObject* self, tapestry::EventObject*, bool, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    int32_t t = qxTimeline_GetElapsedTime(self, env);
    int32_t start = tlSlots(self, env)->m_nCurAction;
    int32_t i = start;
    tlSlots(self, env)->m_bAdjustElapsed = 0;
    for (;;) {
        // Read again on every turn, because an event's actions may destroy the timeline and
        // thereby null the list.
        Atom events = tlSlots(self, env)->m_vectEvents;
        if (!atomIsObject(events) || atomIsNullOrUndefined(events)
            || static_cast<uint32_t>(i) >= tlEventCount(env, events))
            break;
        Atom event = kit::itemOf(env, events, static_cast<uint32_t>(i));
        // An event due exactly now fires. At position 1000 with events at 400, 1000 and 1200, the
        // first two fire and the cursor ends at 2.
        if (tlEventTime(env, event) > t)
            break;
        qxTimeline_DoTimelineEvent(
            self, event, kit::Ai(env, t), kit::Ai(env, tlSlots(self, env)->m_nSeekStartTime), env);
        ++i;
        if (tlSlots(self, env)->m_bDestroyed)
            return;
        // An action may have called PauseSlide with a time of its own. The pass then goes on with
        // that time: at position 1050, a pause adjusted to 1000 holds back an event at 1020 until
        // play resumes.
        if (tlSlots(self, env)->m_bAdjustElapsed)
            t = qxTimeline_PlayHeadTime_get(self, env);
    }
    // If an action moved the cursor, for example by a seek that ran its own pass, that newer value
    // stands. With a start of 2 and a nested seek that left 1, writing the local index would skip
    // events after the seek target.
    if (tlSlots(self, env)->m_nCurAction == start)
        tlSlots(self, env)->m_nCurAction = i;
    // Completion is tested after the events, so those placed at the very end fire before the owner
    // is told.
    if (t >= tlSlots(self, env)->m_nDuration) {
        tlSlots(self, env)->m_bTimelineComplete = 1;
        tlOwnerCall(self, env, Member::qxSlideBase_DoTimelineComplete);
    }
}

// Turns one timed event into an execute-actions event dispatched on the owner. The info object
// carries the event's own time, the current time, the position before the last seek and whether a
// seek is in progress. Without actions or an owner nothing is dispatched.
void qxTimeline_DoTimelineEvent(SpriteObject* self, Atom event, Atom currentTime, Atom seekStartTime, MethodEnv* env)
{
    Atom list = kit::fieldOf(env, event, TAPESTRY_SLOT(qdEventInstanceSlots, actions));
    if (kit::isNothing(list))
        return;
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    if (kit::isNothing(owner))
        return;
    Atom info = kit::construct(env, Type::qxEventInfo, trueAtom, kit::Ai(env, tlEventTime(env, event)),
        kit::Ai(env, atomToInt32(currentTime)), kit::Ai(env, atomToInt32(seekStartTime)),
        kit::A(tlSlots(self, env)->m_bSeeking != 0));
    Atom fired = kit::construct(env, Type::qxExecuteActionEvent, kit::textAtom(env, "qx_executeactions"), owner,
        kit::fieldOf(env, list, TAPESTRY_SLOT(qdActionListInstanceSlots, actions)), info, falseAtom, falseAtom);
    kit::call(env, api::Member::IEventDispatcher_dispatchEvent, owner, fired);
}

// Walks the list from its end. InsertAnimation keeps containers there, so a container moves before
// the objects inside it, and removing the current entry does not shift those still to come.
void qxTimeline_StepAnimations(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    for (int32_t i = static_cast<int32_t>(tlEventCount(env, tlAnimations(self, env))) - 1; i >= 0; --i) {
        Atom list = tlAnimations(self, env);
        // A step can run other code that shortens or replaces the list, so both the list and the
        // index are checked again each turn.
        if (static_cast<uint32_t>(i) >= tlEventCount(env, list))
            continue;
        Atom animation = kit::itemOf(env, list, static_cast<uint32_t>(i));
        // A true result means the animation is to leave the list.
        if (atomToBoolean(kit::call(env, Member::qxIAnimation_StepAnimation, animation, nullObjectAtom)))
            qxTimeline_RemoveAnimation(self, animation, env);
        if (tlSlots(self, env)->m_bDestroyed)
            return;
    }
}

// Matches by identity of the atom; -1 means the animation is not listed.
int32_t qxTimeline_FindAnimationIndex(SpriteObject* self, Atom animation, MethodEnv* env)
{
    Atom list = tlAnimations(self, env);
    for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
        if (kit::itemOf(env, list, i) == animation)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void qxTimeline_RemoveAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    int32_t at = qxTimeline_FindAnimationIndex(self, animation, env);
    // Nothing is left to do if the completion handler already took the animation out during the
    // same step.
    if (at < 0)
        return;
    kit::set(env, Member::qxIAnimation_TimelineAnimating, animation, falseAtom);
    tlListenCompletion(self, env, animation, false);
    kit::call(env, builtin::Member::Array_splice, tlAnimations(self, env), kit::Ai(env, at), kit::Ai(env, 1));
}

// Chooses the place that keeps the stepping order right. Since the list is stepped backwards,
// ordinary targets go to the front and containers to the back.
void qxTimeline_InsertAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    Atom list = tlAnimations(self, env);
    Atom target = kit::get(env, Member::qxIAnimation_Target, animation);
    if (!tlIsContainer(env, target)) {
        kit::call(env, builtin::Member::Array_unshift, list, animation);
        return;
    }
    int32_t chosen = -1;
    for (int32_t i = static_cast<int32_t>(tlEventCount(env, list)) - 1; i >= 0; --i) {
        Atom other = kit::get(env, Member::qxIAnimation_Target, kit::itemOf(env, list, static_cast<uint32_t>(i)));
        // Containers form the tail of the list, so the first other target met from the back ends
        // the search.
        if (!tlIsContainer(env, other))
            break;
        // The search goes on after a match, so the lowest index wins and the new container lands
        // before all that hold it. In a list of shape, group A, group B, where only B holds the
        // new group, it goes in at 2 and is stepped after B but before A.
        if (tlContainerHolds(env, other, target))
            chosen = i;
    }
    if (chosen >= 0)
        kit::call(env, builtin::Member::Array_splice, list, kit::Ai(env, chosen), kit::Ai(env, 0), animation);
    else
        kit::push(env, list, animation);
}

// Adding an animation twice does not list it twice; the second call only steps it.
void qxTimeline_AddAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    if (kit::isNothing(animation))
        return;
    if (qxTimeline_FindAnimationIndex(self, animation, env) < 0) {
        qxTimeline_InsertAnimation(self, animation, env);
        kit::set(env, Member::qxIAnimation_TimelineAnimating, animation, trueAtom);
        kit::set(env, Member::qxIAnimation_TimelineAnimation, animation, trueAtom);
        tlListenCompletion(self, env, animation, true);
        // While paused, the frame handler stays off; PlayAnimation turns it on when it finds
        // entries in the list.
        if (tlSlots(self, env)->m_bAnimationPlaying)
            tlSubscribe(self, env, false);
    }
    // The animation is stepped at once instead of waiting for the next frame, also on a paused
    // timeline. The result is ignored here, so a finished animation leaves through its completion
    // event or a later frame's step.
    kit::call(env, Member::qxIAnimation_StepAnimation, animation, nullObjectAtom);
}

// Takes out the animation that sent the event. An animation no longer in the list, such as one
// dropped when a seek replaced the list, is ignored.
void qxTimeline_HandleAnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom animation = kit::get(env, api::Member::Event_target, event->toAtom());
    int32_t at = qxTimeline_FindAnimationIndex(self, animation, env);
    if (at < 0)
        return;
    tlListenCompletion(self, env, animation, false);
    kit::call(env, builtin::Member::Array_splice, tlAnimations(self, env), kit::Ai(env, at), kit::Ai(env, 1));
    // With no animations left the step handler is switched off, so idle frames do not run it;
    // AddAnimation switches it on again.
    if (tlEventCount(env, tlAnimations(self, env)) == 0)
        tlUnsubscribe(self, env, false);
}

int32_t qxTimeline_Duration_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_nDuration; }
bool qxTimeline_IsSlidePaused_get(SpriteObject* self, MethodEnv* env)
{
    return !tlSlots(self, env)->m_bSlidePlaying || !tlSlots(self, env)->m_bAnimationPlaying;
}
// Not simply the opposite of IsSlidePaused: once the timeline is complete with both play flags
// still set, the two getters both return false.
bool qxTimeline_IsSlidePlaying_get(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    return s->m_bSlidePlaying && s->m_bAnimationPlaying && !s->m_bTimelineComplete;
}
bool qxTimeline_AnimationsPlaying_get(SpriteObject* self, MethodEnv* env)
{
    return tlSlots(self, env)->m_bAnimationPlaying;
}

// Ends the timeline for good: it drops its references, destroys the listed animations and stops
// both frame handlers. A second call does nothing.
void qxTimeline_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    // Set first, so that calls coming back during the teardown return early; RemoveAnimation, for
    // one, then leaves the list alone while it is being walked.
    tlSlots(self, env)->m_bDestroyed = 1;
    kit::storeAtom(self, &tlSlots(self, env)->m_dataTimeline, nullObjectAtom);
    kit::storeAtom(self, &tlSlots(self, env)->m_oSlideOwner, nullObjectAtom);
    kit::storeAtom(self, &tlSlots(self, env)->m_vectEvents, nullObjectAtom);
    Atom list = tlAnimations(self, env);
    for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
        Atom animation = kit::itemOf(env, list, i);
        if (kit::isNothing(animation))
            continue;
        tlListenCompletion(self, env, animation, false);
        kit::call(env, Member::qxIAnimation_Destroy, animation);
        // Replaces the entry with null instead of closing the gap, so the length and the remaining
        // indices hold and the loop visits each animation.
        kit::call(env, builtin::Member::Array_splice, list, kit::Ai(env, i), kit::Ai(env, 1), nullObjectAtom);
    }
    tlSetList(self, env, nullptr);
    tlUnsubscribe(self, env, true);
    tlUnsubscribe(self, env, false);
}

// Stops playback and returns to the beginning, but unlike Destroy it keeps the data, owner and
// events, so the timeline can be played again.
void qxTimeline_KillTimeline(SpriteObject* self, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    s->m_nCurAction = 0;
    s->m_nElapsedTime = 0;
    s->m_bSlidePlaying = s->m_bAnimationPlaying = s->m_bTimelineComplete = 0;
    tlSetList(self, env, tlNewList(env));
    tlUnsubscribe(self, env, true);
    tlUnsubscribe(self, env, false);
}

// Rewinds position, cursor and animation list only; the play flags and frame handlers stay as they
// are.
void qxTimeline_Reset(SpriteObject* self, MethodEnv* env)
{
    tlSlots(self, env)->m_nElapsedTime = 0;
    tlSlots(self, env)->m_nCurAction = 0;
    tlSetList(self, env, tlNewList(env));
}

// Pauses the slide's time and its events while the animations' own play flag and step handler stay
// on. With adjust, the given time becomes the saved position instead of the measured one.
void qxTimeline_PauseSlide(SpriteObject* self, bool adjust, int32_t time, MethodEnv* env)
{
    if (!tlSlots(self, env)->m_bSlidePlaying)
        return;
    tlSlots(self, env)->m_bSlidePlaying = 0;
    tlOwnerCall(self, env, Member::qxSlideBase_PauseTimelineMedia);
    if (tlHasSpan(self, env))
        kit::callAbove(env, tlSpan(self, env), "PauseSpan");
    if (adjust) {
        // Tells a TriggerNextEvent pass that is under way to read its time again; with the slide
        // flag already cleared, PlayHeadTime_get then returns the time saved on the next line.
        tlSlots(self, env)->m_bAdjustElapsed = 1;
        tlSlots(self, env)->m_nElapsedTime = time;
    } else
        tlSlots(self, env)->m_nElapsedTime = qxTimeline_GetElapsedTime(self, env);
    tlUnsubscribe(self, env, true);
}

// Starts or resumes both the slide and its animations from the saved position. Events and
// animations due now are handled in this call, not on the next frame.
void qxTimeline_PlayAnimation(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    if (s->m_bAnimationPlaying && s->m_bSlidePlaying)
        return;
    // Remembered before the flag is set, because only animations that were really stopped need new
    // start times. After PauseSlide they kept running, and shifting them would make them jump.
    bool animationsWerePlaying = s->m_bAnimationPlaying;
    s->m_bAnimationPlaying = s->m_bSlidePlaying = 1;
    tlOwnerCall(self, env, Member::qxSlideBase_ResumeMedia);
    if (tlHasSpan(self, env))
        kit::callAbove(env, tlSpan(self, env), "PlaySpan");
    int32_t now = tlClockTime(env);
    // Moves the start so that the time spent paused does not count: with a clock of 5000 and 1200
    // elapsed, the start becomes 3800.
    tlSlots(self, env)->m_nStartTime = now - tlSlots(self, env)->m_nElapsedTime;
    Atom list = tlAnimations(self, env);
    if (!animationsWerePlaying) {
        for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
            Atom animation = kit::itemOf(env, list, i);
            double trigger = kit::toNumber(kit::get(env, Member::qxIAnimation_TriggerTime, animation));
            // Restores how far the animation had got. With the clock at 5000, 1200 elapsed and a
            // trigger time of 1000, the start is 4800, so the animation continues 200 units in.
            double startTime = now - (tlSlots(self, env)->m_nElapsedTime - trigger);
            kit::set(env, Member::qxIAnimation_StartTime, animation, kit::Ai(env, doubleToInt32(startTime)));
        }
    }
    if (tlEventCount(env, tlAnimations(self, env)) > 0) {
        tlSubscribe(self, env, false);
        qxTimeline_StepAnimations(self, nullptr, env);
    }
    tlSubscribe(self, env, true);
    qxTimeline_TriggerNextEvent(self, nullptr, false, env);
}

// Moves a seek time to a position the shown video can seek to. It looks through the events up to
// that time for a show action whose object has SeekKeyFrame set and is still within its duration,
// and asks that object for the adjusted position. If none is found, the time itself is used.
int32_t qxTimeline_GetKeyFramePosition(SpriteObject* self, int32_t time, MethodEnv* env)
{
    int32_t result = time;
    Atom events = tlSlots(self, env)->m_vectEvents;
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    bool matched = false;
    for (uint32_t i = 0; !matched && atomIsObject(owner) && i < tlEventCount(env, events); ++i) {
        Atom event = kit::itemOf(env, events, i);
        int32_t at = tlEventTime(env, event);
        // Events are in time order, so nothing after this one can have been shown by the requested
        // time.
        if (at > time)
            break;
        Atom list = kit::fieldOf(env, event, TAPESTRY_SLOT(qdEventInstanceSlots, actions));
        Atom actions = atomIsObject(list) ? kit::fieldOf(env, list, TAPESTRY_SLOT(qdActionListInstanceSlots, actions))
                                          : nullObjectAtom;
        for (uint32_t j = 0; j < tlEventCount(env, actions); ++j) {
            Atom action = kit::itemOf(env, actions, j);
            if (!kit::isInstanceOf(env, action, ClassNumber::qdActShow))
                continue;
            Atom ref = kit::fieldOf(env, action, TAPESTRY_SLOT(qdActDisplayInstanceSlots, objref));
            if (kit::isNothing(ref))
                continue;
            Atom value = kit::call(env, Member::qxIObject_GetValue, owner,
                kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, type)),
                kit::fieldOf(env, ref, TAPESTRY_SLOT(qdNamedValueRefInstanceSlots, value)));
            Atom shown = kit::call(env, Member::qxIObject_GetObjectByReference, owner,
                kit::textAtom(env, kit::isNothing(value) ? u"" : kit::textOf(env, value)), trueAtom);
            if (!atomIsObject(shown) || !kit::hasAbove(env, shown, "GetAdjustedPosition")
                || !atomToBoolean(kit::getAbove(env, shown, "SeekKeyFrame")))
                continue;
            // The object works in time since it was shown. If it is shown at 2000 and the seek
            // goes to 5300, the offset is 3300; an adjusted offset of 3000 gives 5000.
            int32_t offset = time - at;
            if (offset < atomToInt32(kit::getAbove(env, shown, "Duration"))) {
                result = atomToInt32(kit::callAbove(env, shown, "GetAdjustedPosition", { kit::Ai(env, offset) })) + at;
                matched = true;
            }
        }
    }
    // The inner max keeps the upper bound from falling below zero, since std::clamp requires
    // ordered bounds.
    return std::clamp(result, 0, std::max(0, tlSlots(self, env)->m_nDuration));
}

// Rebuilds the slide's state at a new time by replaying its events from the first up to the
// target, whether the seek goes forward or back. The play flags are not touched, so a paused slide
// stays paused at the new position.
void qxTimeline_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    tlSlots(self, env)->m_bTimelineComplete = 0;
    // Reported with each replayed event, so its receiver can tell a replay from normal playing.
    tlSlots(self, env)->m_bSeeking = 1;
    int32_t clamped = std::clamp(time, 0, std::max(0, tlSlots(self, env)->m_nDuration));
    int32_t target = qxTimeline_GetKeyFramePosition(self, clamped, env);
    // The old position has to be read before the start and elapsed times are overwritten below.
    tlSlots(self, env)->m_nSeekStartTime = qxTimeline_PlayHeadTime_get(self, env);
    // Start and elapsed time are both set: the first serves a running timeline and the replay
    // pass, the second a paused one.
    tlSlots(self, env)->m_nStartTime = tlClockTime(env) - target;
    tlSlots(self, env)->m_nElapsedTime = target;
    if (tlHasSpan(self, env))
        kit::callAbove(env, tlSpan(self, env), "SeekTo", { kit::Ai(env, target) });
    tlOwnerCall(self, env, Member::qxSlideBase_ResetResumeOnSeek);
    // The cursor and the animation list are cleared together, as the replayed events fire again
    // from index 0 and may add their animations anew.
    tlSlots(self, env)->m_nCurAction = 0;
    tlSetList(self, env, tlNewList(env));
    qxTimeline_TriggerNextEvent(self, nullptr, false, env);
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    tlSlots(self, env)->m_bSeeking = 0;
}

// Stops the slide and its animations together, unlike PauseSlide. The spanning video goes on if
// pauseSpan is false. Without an owner, as after Destroy, nothing happens.
void qxTimeline_PauseAnimation(SpriteObject* self, bool pauseSpan, MethodEnv* env)
{
    if (kit::isNothing(tlSlots(self, env)->m_oSlideOwner))
        return;
    tlOwnerCall(self, env, Member::qxSlideBase_PauseMedia);
    if (tlHasSpan(self, env) && pauseSpan)
        kit::callAbove(env, tlSpan(self, env), "PauseSpan");
    // Measured only if the slide was playing. After PauseSlide the position is already saved, and
    // the clock has since run on, so measuring again would add the paused time.
    if (tlSlots(self, env)->m_bSlidePlaying)
        tlSlots(self, env)->m_nElapsedTime = tlClockTime(env) - tlSlots(self, env)->m_nStartTime;
    tlSlots(self, env)->m_bSlidePlaying = tlSlots(self, env)->m_bAnimationPlaying = 0;
    tlUnsubscribe(self, env, false);
    tlUnsubscribe(self, env, true);
}

// Prepares the first display without starting playback: it sets the position, fires the events due
// by then and leaves the cursor where PlayAnimation will take over.
void qxTimeline_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    qxTimeline_InitData(self, env);
    int32_t now = tlClockTime(env);
    tlSlots(self, env)->m_nStartTime = now;
    tlSlots(self, env)->m_nElapsedTime = 0;
    int32_t resume = tlSlots(self, env)->m_nResumeTime;
    if (resume > 0) {
        // The start is moved back by the saved time, so clock minus start gives the resume
        // position at once.
        tlSlots(self, env)->m_nStartTime = now - resume;
        tlSlots(self, env)->m_nElapsedTime = resume;
        tlSlots(self, env)->m_nSeekStartTime = resume;
        if (tlHasSpan(self, env))
            kit::callAbove(env, tlSpan(self, env), "SeekTo", { kit::Ai(env, resume) });
    }
    uint32_t i = 0;
    for (;;) {
        Atom events = tlSlots(self, env)->m_vectEvents;
        if (tlSlots(self, env)->m_bDestroyed || i >= tlEventCount(env, events))
            break;
        Atom event = kit::itemOf(env, events, i);
        // Without a resume time only events at 0 or earlier fire. With events at 0, 500 and 2000
        // and a resume time of 800, the first two fire and the cursor becomes 2.
        if (tlEventTime(env, event) > tlSlots(self, env)->m_nElapsedTime)
            break;
        qxTimeline_DoTimelineEvent(self, event, kit::Ai(env, tlSlots(self, env)->m_nElapsedTime),
            kit::Ai(env, tlSlots(self, env)->m_nSeekStartTime), env);
        ++i;
    }
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    // Written after the loop, so the first pass of PlayAnimation does not fire these events again.
    tlSlots(self, env)->m_nCurAction = static_cast<int32_t>(i);
    // The events above may have started media, but the timeline is not playing yet; PlayAnimation
    // calls the owner's ResumeMedia.
    tlOwnerCall(self, env, Member::qxSlideBase_PauseTimelineMedia);
}

// Saves the current playhead position as text in the encoding that SetResumeData reads back.
String* qxTimeline_GetResumeData(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env,
        kit::callStatic(env, Member::qxChunk_static_Base10toN, kit::Ai(env, qxTimeline_PlayHeadTime_get(self, env)),
            kit::Ai(env, -1)));
}

// Only stores the decoded time; InitDisplay applies it, so this must be called before the timeline
// is first displayed. Null text is decoded as an empty string.
void qxTimeline_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    tlSlots(self, env)->m_nResumeTime = atomToInt32(
        kit::callStatic(env, Member::qxChunk_static_BaseNto10, text ? kit::A(text) : kit::textAtom(env, "")));
}

} // namespace mvmplus::courseplayer::compiled

// qxTimeline: the playhead of a slide or layer. It fires the owner's timed events in time order
// (only the next one is looked at on a frame), steps the animations placed on it (a container's
// before the objects inside it), reports completion, and pauses, seeks (to a media key frame),
// replays, kills and resumes from a saved time. Its own state lives in typed slots, so that an
// idle frame reads the clock, subtracts and compares, and allocates nothing.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/qxGlobalClock.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxGlobalClock.h"
#include "generated/courseplayer/engine/Slots/qxTimeline.h"
#include "generated/courseplayer/engine/qxTimeline.h"
#include "generated/courseplayer/model/Ids/qdActShow.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/model/Ids/qdEvtTimeline.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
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

namespace rt = tapestry::triggers;
namespace model = tapestry::model;
using tapestry::SpriteObject;

qxTimelineInstanceSlots* tlSlots(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return model::baseSlots<qxTimelineInstanceSlots>(&frame, self, ClassNumber::qxTimeline);
}

// The global clock's frame time (qxUtils.GetTime), read from the clock's slot.
int32_t tlClockTime(MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    ClassClosure* utils = rt::courseClass(env, ClassNumber::qxUtils);
    Atom clock = model::classSlots<qxUtilsClassSlots>(utils)->GlobalClock;
    if (!atomIsObject(clock) || atomIsNullOrUndefined(clock))
        return 0;
    return static_cast<int32_t>(
        model::baseSlots<qxGlobalClockInstanceSlots>(&frame, atomObject(clock), ClassNumber::qxGlobalClock)->Time);
}

int32_t tlEventTime(MethodEnv* env, Atom event) { return atomToInt32(rt::getProperty(env, event, "time")); }

uint32_t tlEventCount(MethodEnv* env, Atom events) { return atomIsObject(events) ? rt::lengthOf(env, events) : 0; }

ArrayObject* tlNewList(MethodEnv* env) { return rt::objectOf<ArrayObject>(rt::newArray(env)); }

void tlSetList(BaseObject* self, MethodEnv* env, ArrayObject* list)
{
    model::storeObject(self, &tlSlots(self, env)->m_vectAnimations, list);
}

Atom tlAnimations(BaseObject* self, MethodEnv* env)
{
    ArrayObject* list = tlSlots(self, env)->m_vectAnimations;
    return list ? list->toAtom() : nullObjectAtom;
}

void tlSubscribe(SpriteObject* self, MethodEnv* env, bool trigger)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    uint32_t& listening = trigger ? s->m_bTriggerListening : s->m_bStepListening;
    if (listening)
        return;
    listening = 1;
    Atom handler = trigger ? s->m_fnTrigger : s->m_fnStep;
    rt::callMethod(env, self->toAtom(), "addEventListener", { rt::textAtom(env, "enterFrame"), handler });
}

void tlUnsubscribe(SpriteObject* self, MethodEnv* env, bool trigger)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    uint32_t& listening = trigger ? s->m_bTriggerListening : s->m_bStepListening;
    if (!listening)
        return;
    listening = 0;
    Atom handler = trigger ? s->m_fnTrigger : s->m_fnStep;
    rt::callMethod(env, self->toAtom(), "removeEventListener", { rt::textAtom(env, "enterFrame"), handler });
}

void tlOwnerCall(SpriteObject* self, MethodEnv* env, const char* name)
{
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    if (atomIsObject(owner) && !atomIsNullOrUndefined(owner))
        rt::callMethod(env, owner, name);
}

Atom tlSpan(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_oVideoSlideSpan; }
bool tlHasSpan(SpriteObject* self, MethodEnv* env) { return !rt::isNothing(tlSpan(self, env)); }

void tlListenCompletion(SpriteObject* self, MethodEnv* env, Atom animation, bool on)
{
    rt::callMethod(env, animation, on ? "addEventListener" : "removeEventListener",
        { rt::textAtom(env, "qx_animate_complete"), tlSlots(self, env)->m_fnComplete });
}

bool tlIsContainer(MethodEnv* env, Atom object)
{
    return rt::isInstanceOf(env, object, ClassNumber::qxIObjectContainer);
}

// Whether the container, taken as a display container, holds the target; a container without a
// display list holds none.
bool tlContainerHolds(MethodEnv* env, Atom container, Atom target)
{
    return rt::hasPublicMember(env, container, rt::newText(env, "contains"))
        && atomToBoolean(rt::callMethod(env, container, "contains", { target }));
}

// One of the timeline's own protected steps, bound to it (the frame and completion handlers).
Atom tlOwnHandler(SpriteObject* self, MethodEnv* env, const char* name)
{
    MethodFrame frame(env->core(), env);
    Traits* traits = env->method()->pool()->getClassTraits(ClassNumber::qxTimeline)->instanceTraits();
    Multiname member = builtin::declaredName(env->core(), traits, name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

} // namespace

void script_qxTimeline_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTimeline, ClassNumber::qxTimelineManager });
}

void qxTimeline_classInit(ClassClosure*, MethodEnv*) { }

void qxTimeline_constructor(SpriteObject* self, Atom data, Atom owner, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    s->m_nDuration = s->m_nSeekStartTime = s->m_nCurAction = 0;
    s->m_bSlidePlaying = s->m_bAnimationPlaying = s->m_bTimelineComplete = 0;
    s->m_nStartTime = s->m_nElapsedTime = 0;
    s->m_nResumeTime = -1;
    s->m_bCreated = s->m_bAdjustElapsed = s->m_bSeekKeyFrame = s->m_bDestroyed = s->m_bSeeking = 0;
    s->m_bTriggerListening = s->m_bStepListening = 0;
    model::storeAtom(self, &s->m_vectEvents, nullObjectAtom);
    model::storeAtom(self, &tlSlots(self, env)->m_dataTimeline, atomIsObject(data) ? data : nullObjectAtom);
    model::storeAtom(self, &tlSlots(self, env)->m_oSlideOwner, atomIsObject(owner) ? owner : nullObjectAtom);
    model::storeAtom(self, &tlSlots(self, env)->m_oVideoSlideSpan, nullObjectAtom);
    tlSetList(self, env, tlNewList(env));
    model::storeAtom(self, &tlSlots(self, env)->m_fnTrigger, tlOwnHandler(self, env, "TriggerNextEvent"));
    model::storeAtom(self, &tlSlots(self, env)->m_fnStep, tlOwnHandler(self, env, "StepAnimations"));
    model::storeAtom(self, &tlSlots(self, env)->m_fnComplete, tlOwnHandler(self, env, "HandleAnimationComplete"));
    if (atomIsObject(data))
        tlSlots(self, env)->m_nDuration = atomToInt32(rt::getProperty(env, data, "duration"));
    qxTimeline_CreateZoomBackgrounds(self, env);
}

void qxTimeline_CreateZoomBackgrounds(SpriteObject* self, MethodEnv* env)
{
    Atom data = tlSlots(self, env)->m_dataTimeline;
    Atom events = atomIsObject(data) ? rt::getProperty(env, data, "events") : nullObjectAtom;
    for (uint32_t i = 0; i < tlEventCount(env, events); ++i) {
        Atom list = rt::getProperty(env, rt::itemOf(env, events, i), "actions");
        Atom actions = atomIsObject(list) ? rt::getProperty(env, list, "actions") : nullObjectAtom;
        for (uint32_t j = 0; j < tlEventCount(env, actions); ++j) {
            Atom action = rt::itemOf(env, actions, j);
            if (!rt::isInstanceOf(env, action, ClassNumber::qdActZoomPan))
                continue;
            Atom owner = tlSlots(self, env)->m_oSlideOwner;
            if (!rt::isInstanceOf(env, owner, ClassNumber::qxSlide))
                rt::trace(env, u"ERROR: Zoompan is valid for slides only");
            else if (rt::hasPublicMember(env, owner, rt::newText(env, "AddZoomPan")))
                rt::callMethod(env, owner, "AddZoomPan", { action });
        }
    }
}

void qxTimeline_InitData(SpriteObject* self, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bCreated)
        return;
    tlSlots(self, env)->m_bCreated = 1;
    Atom data = tlSlots(self, env)->m_dataTimeline;
    model::storeAtom(self, &tlSlots(self, env)->m_vectEvents,
        atomIsObject(data) ? rt::getProperty(env, data, "events") : nullObjectAtom);
}

void qxTimeline_SetSpanningVideo(SpriteObject* self, Atom spanning, MethodEnv* env)
{
    model::storeAtom(self, &tlSlots(self, env)->m_oVideoSlideSpan, atomIsObject(spanning) ? spanning : nullObjectAtom);
    if (!rt::isNothing(spanning))
        tlSlots(self, env)->m_nDuration = atomToInt32(rt::getProperty(env, spanning, "Duration"));
}

bool qxTimeline_SeekKeyFrame_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_bSeekKeyFrame; }
void qxTimeline_SeekKeyFrame_set(SpriteObject* self, bool value, MethodEnv* env)
{
    tlSlots(self, env)->m_bSeekKeyFrame = value;
}
Atom qxTimeline_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_oSlideOwner; }

int32_t qxTimeline_GetElapsedTime(SpriteObject* self, MethodEnv* env)
{
    if (tlHasSpan(self, env))
        return atomToInt32(rt::getProperty(env, tlSpan(self, env), "PlayHeadTime"));
    return tlClockTime(env) - tlSlots(self, env)->m_nStartTime;
}

int32_t qxTimeline_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    if (s->m_bSlidePlaying && s->m_bAnimationPlaying)
        return qxTimeline_GetElapsedTime(self, env);
    return s->m_nElapsedTime;
}

void qxTimeline_TriggerNextEvent(SpriteObject* self, tapestry::EventObject*, bool, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    int32_t t = qxTimeline_GetElapsedTime(self, env);
    int32_t start = tlSlots(self, env)->m_nCurAction;
    int32_t i = start;
    tlSlots(self, env)->m_bAdjustElapsed = 0;
    for (;;) {
        Atom events = tlSlots(self, env)->m_vectEvents;
        if (!atomIsObject(events) || atomIsNullOrUndefined(events)
            || static_cast<uint32_t>(i) >= tlEventCount(env, events))
            break;
        Atom event = rt::itemOf(env, events, static_cast<uint32_t>(i));
        if (tlEventTime(env, event) > t)
            break;
        qxTimeline_DoTimelineEvent(self, event, rt::Ai(env, t), rt::Ai(env, tlSlots(self, env)->m_nSeekStartTime), env);
        ++i;
        if (tlSlots(self, env)->m_bDestroyed)
            return;
        if (tlSlots(self, env)->m_bAdjustElapsed)
            t = qxTimeline_PlayHeadTime_get(self, env);
    }
    if (tlSlots(self, env)->m_nCurAction == start)
        tlSlots(self, env)->m_nCurAction = i;
    if (t >= tlSlots(self, env)->m_nDuration) {
        tlSlots(self, env)->m_bTimelineComplete = 1;
        tlOwnerCall(self, env, "DoTimelineComplete");
    }
}

void qxTimeline_DoTimelineEvent(SpriteObject* self, Atom event, Atom currentTime, Atom seekStartTime, MethodEnv* env)
{
    Atom list = rt::getProperty(env, event, "actions");
    if (rt::isNothing(list))
        return;
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    if (rt::isNothing(owner))
        return;
    Atom info = rt::construct(env, ClassNumber::qxEventInfo,
        { trueAtom, rt::Ai(env, tlEventTime(env, event)), rt::Ai(env, atomToInt32(currentTime)),
            rt::Ai(env, atomToInt32(seekStartTime)), rt::A(tlSlots(self, env)->m_bSeeking != 0) });
    Atom fired = rt::construct(env, ClassNumber::qxExecuteActionEvent,
        { rt::textAtom(env, "qx_executeactions"), owner, rt::getProperty(env, list, "actions"), info, falseAtom,
            falseAtom });
    rt::callMethod(env, owner, "dispatchEvent", { fired });
}

void qxTimeline_StepAnimations(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    for (int32_t i = static_cast<int32_t>(tlEventCount(env, tlAnimations(self, env))) - 1; i >= 0; --i) {
        Atom list = tlAnimations(self, env);
        if (static_cast<uint32_t>(i) >= tlEventCount(env, list))
            continue;
        Atom animation = rt::itemOf(env, list, static_cast<uint32_t>(i));
        if (atomToBoolean(rt::callMethod(env, animation, "StepAnimation", { nullObjectAtom })))
            qxTimeline_RemoveAnimation(self, animation, env);
        if (tlSlots(self, env)->m_bDestroyed)
            return;
    }
}

int32_t qxTimeline_FindAnimationIndex(SpriteObject* self, Atom animation, MethodEnv* env)
{
    Atom list = tlAnimations(self, env);
    for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
        if (rt::itemOf(env, list, i) == animation)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void qxTimeline_RemoveAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    int32_t at = qxTimeline_FindAnimationIndex(self, animation, env);
    if (at < 0)
        return;
    rt::setProperty(env, animation, "TimelineAnimating", falseAtom);
    tlListenCompletion(self, env, animation, false);
    rt::callMethod(env, tlAnimations(self, env), "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
}

void qxTimeline_InsertAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    Atom list = tlAnimations(self, env);
    Atom target = rt::getProperty(env, animation, "Target");
    if (!tlIsContainer(env, target)) {
        rt::callMethod(env, list, "unshift", { animation });
        return;
    }
    int32_t chosen = -1;
    for (int32_t i = static_cast<int32_t>(tlEventCount(env, list)) - 1; i >= 0; --i) {
        Atom other = rt::getProperty(env, rt::itemOf(env, list, static_cast<uint32_t>(i)), "Target");
        if (!tlIsContainer(env, other))
            break;
        if (tlContainerHolds(env, other, target))
            chosen = i;
    }
    if (chosen >= 0)
        rt::callMethod(env, list, "splice", { rt::Ai(env, chosen), rt::Ai(env, 0), animation });
    else
        rt::push(env, list, animation);
}

void qxTimeline_AddAnimation(SpriteObject* self, Atom animation, MethodEnv* env)
{
    if (rt::isNothing(animation))
        return;
    if (qxTimeline_FindAnimationIndex(self, animation, env) < 0) {
        qxTimeline_InsertAnimation(self, animation, env);
        rt::setProperty(env, animation, "TimelineAnimating", trueAtom);
        rt::setProperty(env, animation, "TimelineAnimation", trueAtom);
        tlListenCompletion(self, env, animation, true);
        if (tlSlots(self, env)->m_bAnimationPlaying)
            tlSubscribe(self, env, false);
    }
    rt::callMethod(env, animation, "StepAnimation", { nullObjectAtom });
}

void qxTimeline_HandleAnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom animation = rt::getProperty(env, event->toAtom(), "target");
    int32_t at = qxTimeline_FindAnimationIndex(self, animation, env);
    if (at < 0)
        return;
    tlListenCompletion(self, env, animation, false);
    rt::callMethod(env, tlAnimations(self, env), "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
    if (tlEventCount(env, tlAnimations(self, env)) == 0)
        tlUnsubscribe(self, env, false);
}

int32_t qxTimeline_Duration_get(SpriteObject* self, MethodEnv* env) { return tlSlots(self, env)->m_nDuration; }
bool qxTimeline_IsSlidePaused_get(SpriteObject* self, MethodEnv* env)
{
    return !tlSlots(self, env)->m_bSlidePlaying || !tlSlots(self, env)->m_bAnimationPlaying;
}
bool qxTimeline_IsSlidePlaying_get(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    return s->m_bSlidePlaying && s->m_bAnimationPlaying && !s->m_bTimelineComplete;
}
bool qxTimeline_AnimationsPlaying_get(SpriteObject* self, MethodEnv* env)
{
    return tlSlots(self, env)->m_bAnimationPlaying;
}

void qxTimeline_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    tlSlots(self, env)->m_bDestroyed = 1;
    model::storeAtom(self, &tlSlots(self, env)->m_dataTimeline, nullObjectAtom);
    model::storeAtom(self, &tlSlots(self, env)->m_oSlideOwner, nullObjectAtom);
    model::storeAtom(self, &tlSlots(self, env)->m_vectEvents, nullObjectAtom);
    Atom list = tlAnimations(self, env);
    for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
        Atom animation = rt::itemOf(env, list, i);
        if (rt::isNothing(animation))
            continue;
        tlListenCompletion(self, env, animation, false);
        rt::callMethod(env, animation, "Destroy");
        rt::callMethod(env, list, "splice", { rt::Ai(env, i), rt::Ai(env, 1), nullObjectAtom });
    }
    tlSetList(self, env, nullptr);
    tlUnsubscribe(self, env, true);
    tlUnsubscribe(self, env, false);
}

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

void qxTimeline_Reset(SpriteObject* self, MethodEnv* env)
{
    tlSlots(self, env)->m_nElapsedTime = 0;
    tlSlots(self, env)->m_nCurAction = 0;
    tlSetList(self, env, tlNewList(env));
}

void qxTimeline_PauseSlide(SpriteObject* self, bool adjust, int32_t time, MethodEnv* env)
{
    if (!tlSlots(self, env)->m_bSlidePlaying)
        return;
    tlSlots(self, env)->m_bSlidePlaying = 0;
    tlOwnerCall(self, env, "PauseTimelineMedia");
    if (tlHasSpan(self, env))
        rt::callMethod(env, tlSpan(self, env), "PauseSpan");
    if (adjust) {
        tlSlots(self, env)->m_bAdjustElapsed = 1;
        tlSlots(self, env)->m_nElapsedTime = time;
    } else
        tlSlots(self, env)->m_nElapsedTime = qxTimeline_GetElapsedTime(self, env);
    tlUnsubscribe(self, env, true);
}

void qxTimeline_PlayAnimation(SpriteObject* self, MethodEnv* env)
{
    qxTimelineInstanceSlots* s = tlSlots(self, env);
    if (s->m_bAnimationPlaying && s->m_bSlidePlaying)
        return;
    bool animationsWerePlaying = s->m_bAnimationPlaying;
    s->m_bAnimationPlaying = s->m_bSlidePlaying = 1;
    tlOwnerCall(self, env, "ResumeMedia");
    if (tlHasSpan(self, env))
        rt::callMethod(env, tlSpan(self, env), "PlaySpan");
    int32_t now = tlClockTime(env);
    tlSlots(self, env)->m_nStartTime = now - tlSlots(self, env)->m_nElapsedTime;
    Atom list = tlAnimations(self, env);
    if (!animationsWerePlaying) {
        for (uint32_t i = 0; i < tlEventCount(env, list); ++i) {
            Atom animation = rt::itemOf(env, list, i);
            double trigger = rt::toNumber(rt::getProperty(env, animation, "TriggerTime"));
            double startTime = now - (tlSlots(self, env)->m_nElapsedTime - trigger);
            rt::setProperty(env, animation, "StartTime", rt::Ai(env, doubleToInt32(startTime)));
        }
    }
    if (tlEventCount(env, tlAnimations(self, env)) > 0) {
        tlSubscribe(self, env, false);
        qxTimeline_StepAnimations(self, nullptr, env);
    }
    tlSubscribe(self, env, true);
    qxTimeline_TriggerNextEvent(self, nullptr, false, env);
}

int32_t qxTimeline_GetKeyFramePosition(SpriteObject* self, int32_t time, MethodEnv* env)
{
    int32_t result = time;
    Atom events = tlSlots(self, env)->m_vectEvents;
    Atom owner = tlSlots(self, env)->m_oSlideOwner;
    bool matched = false;
    for (uint32_t i = 0; !matched && atomIsObject(owner) && i < tlEventCount(env, events); ++i) {
        Atom event = rt::itemOf(env, events, i);
        int32_t at = tlEventTime(env, event);
        if (at > time)
            break;
        Atom list = rt::getProperty(env, event, "actions");
        Atom actions = atomIsObject(list) ? rt::getProperty(env, list, "actions") : nullObjectAtom;
        for (uint32_t j = 0; j < tlEventCount(env, actions); ++j) {
            Atom action = rt::itemOf(env, actions, j);
            if (!rt::isInstanceOf(env, action, ClassNumber::qdActShow))
                continue;
            Atom ref = rt::getProperty(env, action, "objref");
            if (rt::isNothing(ref))
                continue;
            Atom value = rt::callMethod(
                env, owner, "GetValue", { rt::getProperty(env, ref, "type"), rt::getProperty(env, ref, "value") });
            Atom shown = rt::callMethod(env, owner, "GetObjectByReference",
                { rt::textAtom(env, rt::isNothing(value) ? u"" : rt::textOf(env, value)), trueAtom });
            if (!atomIsObject(shown) || !rt::hasPublicMember(env, shown, rt::newText(env, "GetAdjustedPosition"))
                || !rt::flag(env, shown, "SeekKeyFrame"))
                continue;
            int32_t offset = time - at;
            if (offset < atomToInt32(rt::getProperty(env, shown, "Duration"))) {
                result = atomToInt32(rt::callMethod(env, shown, "GetAdjustedPosition", { rt::Ai(env, offset) })) + at;
                matched = true;
            }
        }
    }
    return std::clamp(result, 0, std::max(0, tlSlots(self, env)->m_nDuration));
}

void qxTimeline_SeekSlide(SpriteObject* self, int32_t time, MethodEnv* env)
{
    tlSlots(self, env)->m_bTimelineComplete = 0;
    tlSlots(self, env)->m_bSeeking = 1;
    int32_t clamped = std::clamp(time, 0, std::max(0, tlSlots(self, env)->m_nDuration));
    int32_t target = qxTimeline_GetKeyFramePosition(self, clamped, env);
    tlSlots(self, env)->m_nSeekStartTime = qxTimeline_PlayHeadTime_get(self, env);
    tlSlots(self, env)->m_nStartTime = tlClockTime(env) - target;
    tlSlots(self, env)->m_nElapsedTime = target;
    if (tlHasSpan(self, env))
        rt::callMethod(env, tlSpan(self, env), "SeekTo", { rt::Ai(env, target) });
    tlOwnerCall(self, env, "ResetResumeOnSeek");
    tlSlots(self, env)->m_nCurAction = 0;
    tlSetList(self, env, tlNewList(env));
    qxTimeline_TriggerNextEvent(self, nullptr, false, env);
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    tlSlots(self, env)->m_bSeeking = 0;
}

void qxTimeline_PauseAnimation(SpriteObject* self, bool pauseSpan, MethodEnv* env)
{
    if (rt::isNothing(tlSlots(self, env)->m_oSlideOwner))
        return;
    tlOwnerCall(self, env, "PauseMedia");
    if (tlHasSpan(self, env) && pauseSpan)
        rt::callMethod(env, tlSpan(self, env), "PauseSpan");
    if (tlSlots(self, env)->m_bSlidePlaying)
        tlSlots(self, env)->m_nElapsedTime = tlClockTime(env) - tlSlots(self, env)->m_nStartTime;
    tlSlots(self, env)->m_bSlidePlaying = tlSlots(self, env)->m_bAnimationPlaying = 0;
    tlUnsubscribe(self, env, false);
    tlUnsubscribe(self, env, true);
}

void qxTimeline_InitDisplay(SpriteObject* self, MethodEnv* env)
{
    qxTimeline_InitData(self, env);
    int32_t now = tlClockTime(env);
    tlSlots(self, env)->m_nStartTime = now;
    tlSlots(self, env)->m_nElapsedTime = 0;
    int32_t resume = tlSlots(self, env)->m_nResumeTime;
    if (resume > 0) {
        tlSlots(self, env)->m_nStartTime = now - resume;
        tlSlots(self, env)->m_nElapsedTime = resume;
        tlSlots(self, env)->m_nSeekStartTime = resume;
        if (tlHasSpan(self, env))
            rt::callMethod(env, tlSpan(self, env), "SeekTo", { rt::Ai(env, resume) });
    }
    uint32_t i = 0;
    for (;;) {
        Atom events = tlSlots(self, env)->m_vectEvents;
        if (tlSlots(self, env)->m_bDestroyed || i >= tlEventCount(env, events))
            break;
        Atom event = rt::itemOf(env, events, i);
        if (tlEventTime(env, event) > tlSlots(self, env)->m_nElapsedTime)
            break;
        qxTimeline_DoTimelineEvent(self, event, rt::Ai(env, tlSlots(self, env)->m_nElapsedTime),
            rt::Ai(env, tlSlots(self, env)->m_nSeekStartTime), env);
        ++i;
    }
    if (tlSlots(self, env)->m_bDestroyed)
        return;
    tlSlots(self, env)->m_nCurAction = static_cast<int32_t>(i);
    tlOwnerCall(self, env, "PauseTimelineMedia");
}

String* qxTimeline_GetResumeData(SpriteObject* self, MethodEnv* env)
{
    Atom chunk = rt::courseClass(env, ClassNumber::qxChunk)->toAtom();
    return rt::textOrNull(env,
        rt::callMethod(
            env, chunk, "Base10toN", { rt::Ai(env, qxTimeline_PlayHeadTime_get(self, env)), rt::Ai(env, -1) }));
}

void qxTimeline_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    Atom chunk = rt::courseClass(env, ClassNumber::qxChunk)->toAtom();
    tlSlots(self, env)->m_nResumeTime
        = atomToInt32(rt::callMethod(env, chunk, "BaseNto10", { text ? rt::A(text) : rt::textAtom(env, "") }));
}

} // namespace mvmplus::courseplayer::compiled

// qxStageObject: the custom animations of its record and its motion paths, started by the timeline
// or by an action, replaced or reversed by the next request and reported as trigger events; its
// look as an animation state that a custom animation takes and gives back.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxMotionPath.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// The script's null-reference error (TypeError 1009).
constexpr int32_t kAnimationStateNullAccess = 1009;

// What a request takes from its event information: 0 and false without one.
struct RequestTimes {
    // True when the event information says the request comes from the timeline. A request without
    // information counts as an action, and that choice later decides who plays the animation.
    bool timeline = false;
    // The time the request was meant for and the time it is at now, on the same scale. Their
    // difference is how far in the request already is: start 2000 and current 2500 means 500 has
    // passed.
    int32_t start = 0, current = 0;
};

RequestTimes timesOf(MethodEnv* env, Atom info)
{
    RequestTimes out;
    if (!present(info))
        return out;
    out.timeline = atomToBoolean(kit::get(env, Member::qxEventInfo_TimelineEvent, info));
    out.start = so::intOf(kit::get(env, Member::qxEventInfo_StartTime, info));
    out.current = so::intOf(kit::get(env, Member::qxEventInfo_CurrentTime, info));
    return out;
}

// A clock value that is not finite becomes 0. The step through 64 bits keeps the low 32 bits of a
// large value, where a direct cast from double would be undefined: 4294967301 gives 5.
int32_t utilsClock(MethodEnv* env)
{
    double now = so::numberOf(kit::callStatic(env, Member::qxUtils_static_GetTime));
    return std::isfinite(now) ? static_cast<int32_t>(static_cast<int64_t>(now)) : 0;
}

Atom slideOwnerOf(MethodEnv* env, SpriteObject* self) { return so::fields(env, self)->m_oSlideOwner; }

// Takes off both transition listeners, since the caller need not know whether an entrance or an
// exit was running. The ObjAnimationComplete listener is left in place.
void stopTransitionListeners(MethodEnv* env, SpriteObject* self, Atom animation)
{
    so::stopListening(env, self, animation, "qx_animate_complete", Member::qxStageObject_AnimationInComplete);
    so::stopListening(env, self, animation, "qx_animate_complete", Member::qxStageObject_AnimationOutComplete);
}

// The animation's transition type as text, empty when it has none. ExecuteAnimation creates
// animations with "show", "hide" or "none", and replaceRunning tests for the last two.
std::u16string roleOf(MethodEnv* env, Atom animation)
{
    return kit::textOrEmpty(env, kit::get(env, Member::qxObjectAnimation_TransitionType, animation));
}

// The running animation of that id in the other direction turns round where it is.
bool reverseRunning(MethodEnv* env, SpriteObject* self, Atom running, const std::u16string& id, bool reverse,
    bool transition, bool entrance)
{
    // Both must hold: the same id and the opposite direction. A request for the same id in the
    // same direction returns false here, so the caller replaces the running animation and starts
    // it afresh.
    if (kit::textOrEmpty(env, kit::get(env, Member::qxObjectAnimation_Id, running)) != id
        || atomToBoolean(kit::get(env, Member::qxObjectAnimation_Reverse, running)) == reverse)
        return false;
    // The completion handler has to follow the new request: an entrance turned round by an exit
    // must end in AnimationOutComplete, not AnimationInComplete. Both are removed first so that
    // one remains.
    if (transition) {
        stopTransitionListeners(env, self, running);
        if (entrance)
            so::listenOn(env, self, running, "qx_animate_complete", Member::qxStageObject_AnimationInComplete);
        else
            so::listenOn(env, self, running, "qx_animate_complete", Member::qxStageObject_AnimationOutComplete);
    }
    // The same animation object goes on, so m_oAnimation and its ObjAnimationComplete listener
    // stay valid and the end of the reversed run is still reported.
    kit::call(env, Member::qxObjectAnimation_ReverseAnimation, running, kit::Ai(env, utilsClock(env)));
    return true;
}

// Another request replaces the running animation: it is completed (an entrance leaves the look of
// a running entrance or exit for the new animation to take), an exit is reverted, and it goes.
void replaceRunning(MethodEnv* env, SpriteObject* self, Atom running, bool transition, bool entrance)
{
    // Removed before the forced completion, so that completing a replaced animation does not run
    // ObjAnimationComplete and report an "onanimationcomplete" for it.
    so::stopListening(env, self, running, "qx_animate_complete", Member::qxStageObject_ObjAnimationComplete);
    std::u16string role = roleOf(env, running);
    // False for an entrance that replaces an animation with a role other than "none"; true
    // otherwise. An entrance over a running "hide" gives false, the same entrance over a "none"
    // animation gives true.
    bool update = !(transition && entrance) || role == u"none";
    kit::call(env, Member::qxObjectAnimation_CompleteAnimation, running, kit::A(update));
    // Reverting comes after the completion and before Destroy, while the animation can still act
    // on the object.
    if (role == u"hide")
        kit::call(env, Member::qxObjectAnimation_RevertAnimation, running);
    // Taken off after the completion, so AnimationInComplete or AnimationOutComplete is still
    // registered while the old animation is being completed.
    stopTransitionListeners(env, self, running);
    kit::call(env, Member::qxObjectAnimation_Destroy, running);
    // Nothing keeps referring to the animation just destroyed, whether or not a new one is found.
    kit::storeAtom(self, &so::fields(env, self)->m_oAnimation, nullObjectAtom);
}

// Finds the animation's data in the object's record by its "id" attribute. A record without
// animations and an id that matches nothing both give null; a null id is looked up as empty text.
Atom animationEntry(MethodEnv* env, SpriteObject* self, String* id)
{
    Atom animations
        = kit::fieldIfAny(env, so::record(env, self), TAPESTRY_SLOT(qdStageObjectInstanceSlots, animations));
    if (!present(animations))
        return nullObjectAtom;
    Atom found = kit::callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, animations,
        kit::textAtom(env, "id"), id ? kit::A(id) : kit::textAtom(env, ""));
    return present(found) ? found : nullObjectAtom;
}

void dispatchPlainEvent(MethodEnv* env, SpriteObject* self, const char* type)
{
    Atom event = kit::construct(env, api::Type::Event, kit::textAtom(env, type));
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// Shared start of custom animations and motion paths; `play` is the method that starts the given
// kind directly.
template <class Method>
void startOnTimelineOrNow(MethodEnv* env, SpriteObject* self, Atom animation, bool timeline, const Method& play)
{
    // A timeline animation is handed to the slide and not played here. Without a slide owner it is
    // not started at all, and there is no fallback to playing it directly.
    if (timeline) {
        Atom owner = slideOwnerOf(env, self);
        if (present(owner))
            kit::call(env, Member::qxSlideBase_AddTimelineAnimation, owner, animation);
        return;
    }
    kit::call(env, play, animation);
}

// slice without arguments makes a shallow copy: adding to or removing from the object's list later
// does not change the copy, but the entries themselves are shared.
Atom copyOrNull(MethodEnv* env, Atom list)
{
    return present(list) ? kit::call(env, builtin::Member::Array_slice, list) : nullObjectAtom;
}

} // namespace

// Turns a request into a running animation in this order: reverse the running one if it fits,
// otherwise replace it, look up the data, create and register the new animation, set its times,
// then start it. The order matters because replaceRunning clears m_oAnimation, which the new
// animation then fills.
void qxStageObject_ExecuteAnimation(SpriteObject* self, String* animationId, bool reverse, BaseObject* infoObject,
    bool transition, bool entrance, MethodEnv* env)
{
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    RequestTimes at = timesOf(env, info);
    std::u16string id = animationId ? kit::units(animationId) : u"";
    Atom running = so::fields(env, self)->m_oAnimation;
    // Only an animation still under way is reversed or replaced. One that has finished stays in
    // m_oAnimation until the store further down overwrites it.
    if (present(running) && atomToBoolean(kit::get(env, Member::qxTweenBasedAnimation_Animating, running))) {
        if (reverseRunning(env, self, running, id, reverse, transition, entrance))
            return;
        replaceRunning(env, self, running, transition, entrance);
    }
    // Looked up after the replacement, so a request with an unknown id still ends the running
    // animation and leaves m_oAnimation null.
    Atom entry = animationEntry(env, self, animationId);
    if (!present(entry)) {
        so::traceWithId(
            env, self, (u"ERROR: The animation with id '" + id + u"' does not exist in this scope: ").c_str());
        return;
    }
    // The entrance flag counts only together with transition; an ordinary animation gets "none"
    // whatever entrance says.
    const char* role = transition ? (entrance ? "show" : "hide") : "none";
    Atom animation = kit::construct(env, Type::qxObjectAnimation, me, entry, kit::A(reverse), kit::textAtom(env, role));
    kit::storeCoerced(self, &so::fields(env, self)->m_oAnimation, animation);
    // Sent once m_oAnimation holds the new animation, so a listener can already reach it through
    // the object, but before its listeners and times are set.
    dispatchPlainEvent(env, self, "animationcreated");
    if (transition) {
        if (entrance)
            so::listenOn(env, self, animation, "qx_animate_complete", Member::qxStageObject_AnimationInComplete);
        else
            so::listenOn(env, self, animation, "qx_animate_complete", Member::qxStageObject_AnimationOutComplete);
    }
    // Registered for transitions too, in addition to their own handler, so the end of an entrance
    // or exit is also reported as a trigger event.
    so::listenOn(env, self, animation, "qx_animate_complete", Member::qxStageObject_ObjAnimationComplete);
    // TriggerTime stays on the scale of the event information, while StartTime below is on the
    // utils clock.
    kit::set(env, Member::qxObjectAnimation_TriggerTime, animation, kit::Ai(env, at.start));
    // Moves the start back by the time already passed, so a late request joins the animation
    // midway. With the clock at 10000, start 2000 and current 2500, the start time becomes 10000 -
    // 500 = 9500.
    kit::set(
        env, Member::qxObjectAnimation_StartTime, animation, kit::Ai(env, utilsClock(env) - (at.current - at.start)));
    // Under way when the request comes later than its start time by less than the animation lasts.
    int32_t elapsed = at.current - at.start;
    // With a duration of 1000, a request 500 late marks the object as animating at once and one
    // 1200 late does not. Without event information both times are 0, so elapsed is 0 and any
    // positive duration counts as started.
    if (elapsed >= 0 && elapsed < so::intOf(kit::get(env, Member::qxObjectAnimation_Duration, animation)))
        kit::callWithFrame(env, Member::qxStageObject_ObjAnimationStarted, me);
    so::fields(env, self)->m_bActionControlled = !at.timeline;
    so::fields(env, self)->m_bActionMoved = !at.timeline;
    startOnTimelineOrNow(env, self, animation, at.timeline, Member::qxObjectAnimation_PlayAnimation);
}

// Sets the animating state that ObjAnimationComplete clears again.
void qxStageObject_ObjAnimationStarted(SpriteObject* self, MethodEnv* env)
{
    kit::callWithFrame(env, Member::qxStageObject_UpdateAnimating, self->toAtom(), trueAtom);
}

// Ends the animating state and reports "onanimationcomplete" with the id, direction and event
// information taken from the finished animation's event. A null event is accepted and gives an
// empty id, false and no information.
void qxStageObject_ObjAnimationComplete(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // Cleared before the trigger event goes out, so its handlers meet an object that is no longer
    // marked as animating.
    kit::callWithFrame(env, Member::qxStageObject_UpdateAnimating, self->toAtom(), falseAtom);
    Atom animation = so::fields(env, self)->m_oAnimation;
    // The listener goes, but m_oAnimation keeps the finished animation; a later request sees that
    // it is not animating and overwrites it.
    if (present(animation))
        so::stopListening(env, self, animation, "qx_animate_complete", Member::qxStageObject_ObjAnimationComplete);
    Atom e = kit::A(event);
    Atom info = present(e) ? kit::call(env, Member::qxAnimationEvent_GetEventInfo, e) : nullObjectAtom;
    Atom id = present(e) ? kit::get(env, Member::qxAnimationEvent_AnimationId, e) : kit::textAtom(env, "");
    Atom reverse = present(e) ? kit::get(env, Member::qxAnimationEvent_Reverse, e) : falseAtom;
    Atom done = kit::construct(env, Type::qxAnimationActionEvent, kit::textAtom(env, "onanimationcomplete"),
        self->toAtom(), id, reverse, info, falseAtom, falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), done);
}

// Replaces the current motion path by a new one over the given segments. Unlike ExecuteAnimation
// it does not reverse or complete the old path, so the object goes on from where that path left
// it.
void qxStageObject_MoveObject(SpriteObject* self, BaseObject* segmentsObject, int32_t duration, String* easing,
    String* easingDir, BaseObject* infoObject, MethodEnv* env)
{
    Atom segments = kit::A(segmentsObject);
    Atom info = kit::A(infoObject);
    Atom me = self->toAtom();
    RequestTimes at = timesOf(env, info);
    // Tested before anything changes: an action's request for an object off the stage is dropped
    // and a current path goes on. A timeline request is taken off the stage as well.
    if (!tapestry::engine::spriteFields(self, env)->m_bOnStage && !at.timeline)
        return;
    Atom path = kit::construct(env, Type::qxMotionPath, me, segments);
    Atom current = so::fields(env, self)->m_oCurrentMotionPath;
    if (present(current)) {
        // Both listeners go first, so the abandoned path can no longer run MoveComplete, which
        // would clear m_oCurrentMotionPath and report a finished move.
        so::stopListening(env, self, current, "qx_animate_complete", Member::qxStageObject_MoveComplete);
        so::stopListening(env, self, current, "qx_animate_step", Member::qxStageObject_MoveStep);
        Atom owner = slideOwnerOf(env, self);
        if (present(owner))
            kit::call(env, Member::qxSlideBase_RemoveTimelineAnimation, owner, current);
        // A path started by an action runs on the action clock: it stops there too, so that two
        // paths never move the object at once.
        kit::callWithFrame(env, Member::qxStageObject_RemoveActionAnimation, me, current);
    }
    kit::storeCoerced(self, &so::fields(env, self)->m_oCurrentMotionPath, path);
    so::listenOn(env, self, path, "qx_animate_complete", Member::qxStageObject_MoveComplete);
    so::listenOn(env, self, path, "qx_animate_step", Member::qxStageObject_MoveStep);
    kit::set(env, Member::qxMotionPath_TriggerTime, path, kit::Ai(env, at.start));
    // The same shift as for custom animations: 2000 + 10000 - 2500 = 9500, so a path requested 500
    // late is already 500 along.
    kit::set(env, Member::qxMotionPath_StartTime, path, kit::Ai(env, at.start + utilsClock(env) - at.current));
    kit::set(env, Member::qxMotionPath_Duration, path, kit::Ai(env, duration));
    // A missing easing is passed on as null, not as empty text, and the same holds for its
    // direction.
    kit::set(env, Member::qxMotionPath_Easing, path, easing ? kit::A(easing) : nullObjectAtom);
    kit::set(env, Member::qxMotionPath_EasingDir, path, easingDir ? kit::A(easingDir) : nullObjectAtom);
    // A path sets just this flag; m_bActionControlled keeps what the last custom animation gave
    // it.
    so::fields(env, self)->m_bActionMoved = !at.timeline;
    startOnTimelineOrNow(env, self, path, at.timeline, Member::qxMotionPath_PlayAnimation);
}

// Passes each step on to the state owner, looked up by method name because the owner need not have
// a StateObjectMoved.
void qxStageObject_MoveStep(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom owner = so::fields(env, self)->m_oStateOwner;
    if (present(owner) && kit::hasAbove(env, owner, "StateObjectMoved"))
        kit::callAbove(env, owner, "StateObjectMoved");
}

void qxStageObject_MoveComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom path = so::fields(env, self)->m_oCurrentMotionPath;
    if (present(path)) {
        so::stopListening(env, self, path, "qx_animate_complete", Member::qxStageObject_MoveComplete);
        so::stopListening(env, self, path, "qx_animate_step", Member::qxStageObject_MoveStep);
    }
    // Forgotten before the trigger runs: an "onmovecomplete" action may call MoveObject, and
    // clearing the field afterwards would lose the path it has just stored.
    kit::storeAtom(self, &so::fields(env, self)->m_oCurrentMotionPath, nullObjectAtom);
    so::dispatchAction(env, self, "onmovecomplete");
}

// Setting x and y during an animation would be overwritten by its next step, so a running
// animation is retargeted instead: the action animation by its end point, a custom one by its
// start point. The object itself is moved only when neither is running.
void qxStageObject_MoveTo(SpriteObject* self, double x, double y, MethodEnv* env)
{
    Atom player = so::fields(env, self)->m_animateAction;
    if (present(player) && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, player))) {
        kit::set(env, Member::qxAnimation_EndXPos, player, kit::num(env, x));
        kit::set(env, Member::qxAnimation_EndYPos, player, kit::num(env, y));
        return;
    }
    Atom custom = so::fields(env, self)->m_oAnimation;
    if (present(custom) && atomToBoolean(kit::get(env, Member::qxTweenBasedAnimation_Animating, custom))) {
        // The animation hands out a copy of its start point: the moved point is handed back.
        Atom start = kit::get(env, Member::qxTweenBasedAnimation_StartPos, custom);
        if (present(start)) {
            kit::slotsOf<api::PointInstanceSlots>(env, start)->x = x;
            kit::slotsOf<api::PointInstanceSlots>(env, start)->y = y;
            kit::set(env, Member::qxTweenBasedAnimation_StartPos, custom, start);
        }
        return;
    }
    kit::set(env, Member::qxStageObject_x, self->toAtom(), kit::num(env, x));
    kit::set(env, Member::qxStageObject_y, self->toAtom(), kit::num(env, y));
}

// Collects the look under fixed names. SetAnimationState reads the same names back, so a key
// renamed or rescaled here must change there too.
Atom qxStageObject_GetCurrentAnimationState(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    Atom state = kit::newPlainObject(env);
    kit::setDynamicProperty(env, state, kit::newText(env, "RawXPos"), kit::get(env, Member::qxSprite_RawXPos, me));
    kit::setDynamicProperty(env, state, kit::newText(env, "RawYPos"), kit::get(env, Member::qxSprite_RawYPos, me));
    kit::setDynamicProperty(env, state, kit::newText(env, "ScaleX"), kit::get(env, Member::qxSprite_ScaleX, me));
    kit::setDynamicProperty(env, state, kit::newText(env, "ScaleY"), kit::get(env, Member::qxSprite_ScaleY, me));
    kit::setDynamicProperty(env, state, kit::newText(env, "Rotation"), kit::get(env, Member::qxSprite_Rotation, me));
    // The alpha is the field's own fraction, unlike the scales, which are percentages.
    // SetAnimationState multiplies it by 100 for UpdateAlpha, so 0.5 goes back as 50.
    kit::setDynamicProperty(env, state, kit::newText(env, "Alpha"), kit::num(env, f->m_nAlpha));
    // Copied, because the object's own list may change while the state is kept; an absent list is
    // stored as null.
    kit::setDynamicProperty(env, state, kit::newText(env, "ColorTransforms"),
        copyOrNull(env, kit::get(env, Member::qxStageObject_ColorTransforms, me)));
    kit::setDynamicProperty(env, state, kit::newText(env, "ColorMatrices"),
        copyOrNull(env, kit::get(env, Member::qxStageObject_ColorMatrixes, me)));
    return state;
}

void qxStageObject_SetAnimationState(SpriteObject* self, Atom state, MethodEnv* env)
{
    // An absent state raises the script error and ends the call here, before the object has been
    // touched.
    if (!present(state))
        env->toplevel()->throwTypeError(kAnimationStateNullAccess);
    Atom me = self->toAtom();
    // The state is a plain object of values by name.
    auto value = [&](const char* key) { return kit::dynamicProperty(env, state, key); };
    auto number = [&](const char* key) { return kit::toNumber(value(key)); };
    // ScaleX and ScaleY are percentages in the state and fractions for OffsetCenter: 150 is passed
    // as 1.5. Position, scale and rotation go in one call.
    kit::callWithFrame(env, Member::qxSprite_OffsetCenter, me, kit::num(env, number("RawXPos")),
        kit::num(env, number("RawYPos")), kit::num(env, number("ScaleX") / 100), kit::num(env, number("ScaleY") / 100),
        kit::num(env, number("Rotation")), trueAtom);
    // Both lists are emptied first, so a state saved without colour changes also removes those the
    // object has gained since. The saved lists are set afterwards where there are any.
    kit::callWithFrame(env, Member::qxStageObject_RemoveColorMatrixes, me);
    kit::callWithFrame(env, Member::qxStageObject_RemoveColorTransforms, me);
    Atom transforms = value("ColorTransforms");
    if (present(transforms))
        kit::set(env, Member::qxStageObject_ColorTransforms, me, transforms);
    Atom matrices = value("ColorMatrices");
    if (present(matrices))
        kit::set(env, Member::qxStageObject_ColorMatrixes, me, matrices);
    // Last: clearing or setting a colour transform resets the display alpha with it.
    kit::callWithFrame(env, Member::qxStageObject_UpdateAlpha, me, kit::num(env, number("Alpha") * 100));
}

} // namespace mvmplus::courseplayer::compiled

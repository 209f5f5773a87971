// The stand-ins of the animation engine's events, transition animation and animation manager: an
// animation moves, fades and scales its target from its start to its end values over its
// duration on the global clock, and reports its start and completion; the manager steps the
// animations it holds, except those it held when it was paused.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxEventInfo.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimationManager.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;

// Runs animations from a clock: StepAnimation turns the time since StartTime into a fraction of
// Duration, and animApply writes the matching position and alpha to the target. PlayAnimation
// begins a run, and CompleteAnimation ends it at the end values with an event. The manager calls
// StepAnimation on the animations it holds and drops those that return true. Fields are reached by
// name, so the strings must match the class's members. Times come from GetTime of qxUtils and
// share its unit with StartTime and Duration.
int32_t animNow(MethodEnv* env)
{
    return atomToInt32(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
}

// A plain search for the name inside the effects text, so "fly fade" turns on both effects. Case
// counts, and a longer word that contains the name matches too.
bool animHasEffect(MethodEnv* env, EventDispatcherObject* self, const char16_t* name)
{
    return rt::textField(env, self->toAtom(), "m_strEffects").find(name) != std::u16string::npos;
}

// Only the type is given, so the event keeps the constructor's values for its other fields. The
// dispatch runs listeners at once, and they may change this animation before the call returns.
void animAnnounce(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxAnimationEvent, { rt::textAtom(env, type) }) });
}

// Puts the target at the point `t` (0 to 1) between the start and end values.
void animApply(MethodEnv* env, EventDispatcherObject* self, double t)
{
    Atom me = self->toAtom();
    Atom target = rt::field(env, self, "Target");
    // After Destroy, or when built without an object, the animation has no target and its timing
    // goes on without drawing.
    if (!atomIsObject(target))
        return;
    // A straight line between two values: from 100 to 300 at t = 0.25 gives 100 + 200 * 0.25 =
    // 150. At t = 0 it is the start value.
    auto between = [&](const char* from, const char* to) {
        double a = rt::toNumber(rt::getProperty(env, me, from));
        double b = rt::toNumber(rt::getProperty(env, me, to));
        return rt::num(env, a + (b - a) * t);
    };
    // Each effect writes only its own properties, so a fade leaves x and y to whoever else sets
    // them.
    if (rt::flag(env, me, "FlyEnabled")) {
        rt::setProperty(env, target, "x", between("StartXPos", "EndXPos"));
        rt::setProperty(env, target, "y", between("StartYPos", "EndYPos"));
    }
    if (rt::flag(env, me, "FadeEnabled"))
        rt::setProperty(env, target, "alpha", between("StartAlpha", "EndAlpha"));
}

// Gives the manager's array itself and not a copy, so push and splice on it change what the
// manager holds.
Atom animAnimationList(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_arrAnimations"); }

} // namespace

void qxAnimationEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    // PlayAnimation, StepAnimation and CompleteAnimation write these two texts out literally; a
    // change here must be made there too, or listeners that use the constants hear nothing.
    rt::initConstant(env, self, "ANIMATION_START", rt::textAtom(env, "qx_animate_start"));
    rt::initConstant(env, self, "ANIMATION_COMPLETE", rt::textAtom(env, "qx_animate_complete"));
}

void qxAnimationEvent_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    rt::constructBase(env, self, { rt::A(type), rt::A(bubbles), rt::A(cancelable) });
    rt::setField(env, self, "AnimationId", rt::textAtom(env, ""));
    rt::setField(env, self, "Reverse", falseAtom);
    rt::setField(env, self, "TimelineEvent", falseAtom);
    rt::setField(env, self, "StartTime", rt::Ai(env, 0));
    rt::setField(env, self, "CurrentTime", rt::Ai(env, 0));
}

// Copies the present values into a new object, so later changes to the event's fields do not show
// in it.
Atom qxAnimationEvent_GetEventInfo(tapestry::EventObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    return rt::construct(env, ClassNumber::qxEventInfo,
        { rt::A(rt::flag(env, me, "TimelineEvent")), rt::getProperty(env, me, "StartTime"),
            rt::getProperty(env, me, "CurrentTime") });
}

void qxAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> names[]
        = { { "TRANS_APPEAR", "appear" }, { "TRANS_CUSTOM", "custom" }, { "TRANS_FADE", "fade" },
              { "TRANS_FLY", "fly" }, { "TRANS_GROW", "grow" }, { "TRANS_SPIN", "spin" }, { "TRANS_TWEEN", "tween" } };
    for (auto [name, value] : names)
        rt::initConstant(env, self, name, rt::textAtom(env, value));
}

void qxAnimation_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    rt::constructBase(env, self, {});
    // Whole numbers go in as integers here, while the two groups below hold fractional numbers.
    for (const char* name : { "StartTime", "TriggerTime", "Duration", "StartXPos", "StartYPos", "EndRotation" })
        rt::setField(env, self, name, rt::Ai(env, 0));
    for (const char* name : { "EndXPos", "EndYPos" })
        rt::setField(env, self, name, rt::num(env, 0));
    // Alpha and scale start at 1, so an animation with no values set leaves its target opaque and
    // at full size.
    for (const char* name : { "StartAlpha", "EndAlpha", "StartXScale", "StartYScale", "EndXScale", "EndYScale" })
        rt::setField(env, self, name, rt::num(env, 1));
    rt::setField(env, self, "TransitionIn", trueAtom);
    for (const char* name : { "TimelineAnimating", "TimelineAnimation", "m_bAnimating" })
        rt::setField(env, self, name, falseAtom);
    rt::setField(env, self, "AnimationData", nullObjectAtom);
    // Anything that is no object becomes null, so a later test with atomIsObject is enough.
    rt::setField(env, self, "Target", atomIsObject(target) ? target : nullObjectAtom);
    rt::setField(env, self, "m_strEffects", rt::textAtom(env, ""));
}

void qxAnimation_SetEffects(EventDispatcherObject* self, String* effects, MethodEnv* env)
{
    // Replaces the earlier effects and does not add to them. A null becomes a text, because
    // animHasEffect searches the field without testing it.
    rt::setField(env, self, "m_strEffects", rt::textAtom(env, effects ? rt::units(effects) : u""));
}
bool qxAnimation_FlyEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return animHasEffect(env, self, u"fly");
}
bool qxAnimation_FadeEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return animHasEffect(env, self, u"fade");
}
bool qxAnimation_GrowEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return animHasEffect(env, self, u"grow");
}
bool qxAnimation_UseTweens_get(EventDispatcherObject* self, MethodEnv* env)
{
    return animHasEffect(env, self, u"tween");
}
bool qxAnimation_Animating_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bAnimating");
}

// Starts a run by hand. StartTime is not set here, yet StepAnimation measures from it, so it has
// to be set elsewhere.
void qxAnimation_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bAnimating", trueAtom);
    Atom target = rt::field(env, self, "Target");
    // Registering with the target is optional: one without this method is animated all the same.
    if (atomIsObject(target) && rt::hasPublicMember(env, target, rt::newText(env, "AddActionAnimation")))
        rt::callMethod(env, target, "AddActionAnimation", { self->toAtom() });
    animAnnounce(env, self, "qx_animate_start");
    animApply(env, self, 0);
    // The flag is read again because the target or a start listener may have stopped the animation
    // meanwhile; completing it then would announce an end that was not wanted. A duration of 0 or
    // less finishes at once.
    if (rt::flag(env, self->toAtom(), "m_bAnimating") && atomToInt32(rt::field(env, self, "Duration")) <= 0)
        qxAnimation_CompleteAnimation(self, env);
}

// Returns true when the animation is over and can be dropped. With StartTime 1000 and Duration
// 400, time 1100 gives t = 0.25, time 900 holds the start values, and time 1400 completes.
bool qxAnimation_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t duration = atomToInt32(rt::field(env, self, "Duration"));
    int32_t elapsed = animNow(env) - atomToInt32(rt::field(env, self, "StartTime"));
    if (duration <= 0 || elapsed >= duration) {
        // One that is not running, such as a stopped one, is reported as finished without moving
        // its target or sending an event.
        if (rt::flag(env, self->toAtom(), "m_bAnimating") || rt::flag(env, self->toAtom(), "TimelineAnimating"))
            qxAnimation_CompleteAnimation(self, env);
        return true;
    }
    // Begins a run once its start time is reached. The flag goes up before the event, so the start
    // is announced once and listeners see it as animating.
    if (elapsed >= 0 && !rt::flag(env, self->toAtom(), "m_bAnimating")) {
        rt::setField(env, self, "m_bAnimating", trueAtom);
        animAnnounce(env, self, "qx_animate_start");
    }
    // Duration is above 0 here, so the division holds, and the cast keeps it from being cut to a
    // whole number. Before the start time the maximum gives 0.
    animApply(env, self, std::max(0, elapsed) / static_cast<double>(duration));
    return false;
}

// Halts where the target stands: no end values are written and no completion is announced.
void qxAnimation_StopAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bAnimating", falseAtom);
    Atom target = rt::field(env, self, "Target");
    if (atomIsObject(target) && rt::hasPublicMember(env, target, rt::newText(env, "RemoveActionAnimation")))
        rt::callMethod(env, target, "RemoveActionAnimation", { self->toAtom() });
}

void qxAnimation_CompleteAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    // Both flags are down before the event, so a listener that plays the animation again does not
    // have its new run cancelled. The end values are applied outright, as the last step may have
    // stopped short of them.
    qxAnimation_StopAnimation(self, env);
    rt::setField(env, self, "TimelineAnimating", falseAtom);
    animApply(env, self, 1);
    animAnnounce(env, self, "qx_animate_complete");
}

void qxAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_bAnimating", falseAtom);
    rt::setField(env, self, "Target", nullObjectAtom);
}

void qxAnimationManager_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationManager_constructor(BaseObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_arrAnimations", rt::newArray(env));
    rt::setField(env, self, "m_arrPaused", rt::newArray(env));
}

void qxAnimationManager_AddAnimation(BaseObject* self, Atom animation, MethodEnv* env)
{
    Atom list = animAnimationList(env, self);
    // An animation already in the list is not added again, since it would be stepped twice in each
    // pass.
    if (atomIsObject(animation) && atomToInt32(rt::callMethod(env, list, "indexOf", { animation })) < 0)
        rt::push(env, list, animation);
}

void qxAnimationManager_RemoveAnimation(BaseObject* self, Atom animation, MethodEnv* env)
{
    Atom list = animAnimationList(env, self);
    int32_t at = atomToInt32(rt::callMethod(env, list, "indexOf", { animation }));
    // The test matters: splice with -1 would remove the last animation in place of an unknown one.
    if (at >= 0)
        rt::callMethod(env, list, "splice", { rt::Ai(env, at), rt::Ai(env, 1) });
}

void qxAnimationManager_StepAnimations(BaseObject* self, MethodEnv* env)
{
    Atom list = animAnimationList(env, self);
    Atom paused = rt::field(env, self, "m_arrPaused");
    // Goes from the end, so removing the current animation does not shift those still to come. The
    // paused list is read once, so a pause made by a listener counts from the next pass.
    for (int32_t i = static_cast<int32_t>(rt::lengthOf(env, list)) - 1; i >= 0; --i) {
        // Listeners may shorten the list during a step: if three entries shrink to one after i =
        // 2, index 1 is skipped and index 0 is still stepped.
        if (static_cast<uint32_t>(i) >= rt::lengthOf(env, list))
            continue;
        Atom animation = rt::itemOf(env, list, static_cast<uint32_t>(i));
        if (atomToInt32(rt::callMethod(env, paused, "indexOf", { animation })) >= 0)
            continue;
        if (atomToBoolean(rt::callMethod(env, animation, "StepAnimation", { nullObjectAtom })))
            qxAnimationManager_RemoveAnimation(self, animation, env);
    }
}

void qxAnimationManager_PauseAnimations(BaseObject* self, MethodEnv* env)
{
    // A copy taken at this moment, so animations added later are not in it and go on being
    // stepped.
    rt::setField(env, self, "m_arrPaused", rt::callMethod(env, animAnimationList(env, self), "slice"));
}
void qxAnimationManager_ResumeAnimations(BaseObject* self, MethodEnv* env)
{
    // StartTime is left alone, so a resumed animation goes on at the point the clock gives.
    rt::setField(env, self, "m_arrPaused", rt::newArray(env));
}
void qxAnimationManager_Reset(BaseObject* self, MethodEnv* env)
{
    // Lets go of the animations without stopping or completing them, so no events are sent and
    // their flags stay as they were.
    rt::setField(env, self, "m_arrAnimations", rt::newArray(env));
    rt::setField(env, self, "m_arrPaused", rt::newArray(env));
}
void qxAnimationManager_Destroy(BaseObject* self, MethodEnv* env) { qxAnimationManager_Reset(self, env); }

} // namespace mvmplus::courseplayer::compiled

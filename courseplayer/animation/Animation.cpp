// The entrance and exit effect of one object: fade, fly, grow and spin (any mix), a plain appear,
// or a tweened effect. The owner sets the start and end values; a step eases the elapsed time of
// the global clock into a fraction (entrances ease out, exits ease in), puts the object in the
// state of that fraction through its OffsetCenter, and reports the step (and the completion on
// the last step, after which the object's slide manager no longer holds it).

#include "courseplayer/animation/ActionClock.h"
#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/tweens/Easing.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxAnimationManager.h"
#include "generated/courseplayer/animation/Ids/qxAnnotationAnimation.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxIAnimation.h"
#include "generated/courseplayer/animation/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/Scripts.h"
#include "generated/courseplayer/animation/Slots/qxAnimation.h"
#include "generated/courseplayer/animation/qxAnimation.h"
#include "generated/courseplayer/animation/qxIAnimation.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <limits>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
using kit::storeAtom;
using kit::storeString;
using tapestry::EventDispatcherObject;

// Drives one target's effect from the global clock. Playing stamps the start time, announces the
// start and joins the target's list of actions; each step then derives the elapsed time, places
// the target and announces what happened. The effects are bits of m_nAnimationType: zero is the
// plain appear, and the tween bit takes precedence by handing the whole update to a slide tween
// animation. The same update routine also serves seeking and completing, so the target's state
// depends on the slots alone and not on how the time was reached. Code that calls out to script
// usually looks the slots up again before going on.
constexpr int32_t kFade = 1, kFly = 2, kGrow = 4, kSpin = 8, kTween = 16;

qxAnimationInstanceSlots* fields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxAnimationInstanceSlots>(env, self);
}

// The clock value is reduced to int32_t, so it can wrap; elapsed times are therefore taken with
// wrappedDifference and not by plain subtraction.
int32_t now(MethodEnv* env) { return atomToInt32(kit::callStatic(env, Member::qxUtils_static_GetTime)); }

// ECMAScript ToInt32: NaN and the infinities give 0, other values wrap modulo 2^32.
int32_t toInt32(double value)
{
    // Converting an out-of-range double straight to an integer is undefined in C++, so the value
    // is first brought into 0 to 2^32 - 1. For -1.7, truncation gives -1, adding 2^32 gives
    // 4294967295, and the final cast gives -1 again.
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// The arguments go to the event's constructor in its own order, type first. Listeners run before
// this returns and may stop or change the animation, so callers must not rely on slot values read
// earlier.
template <class... Arguments> void announce(EventDispatcherObject* self, MethodEnv* env, Arguments... arguments)
{
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxAnimationEvent, arguments...));
}

// The method is looked up by name on the target, so any target class that plays these effects has
// to provide RemoveActionAnimation, and AddActionAnimation for starting.
void removeFromTarget(EventDispatcherObject* self, MethodEnv* env)
{
    kit::callAbove(env, fields(self, env)->m_oTarget, "RemoveActionAnimation", { self->toAtom() });
}

// The time held at the end, the effect stopped and out of its target's list.
void finish(EventDispatcherObject* self, MethodEnv* env)
{
    // Holding the time at the duration makes the update that follows land exactly on the end
    // state: a step arriving at 520 of 500 is drawn as 500.
    anim::finishAction([self, env] { return fields(self, env); }, &qxAnimationInstanceSlots::m_nCurrentTime,
        [self, env] { removeFromTarget(self, env); });
}

// The tweened effect: the slide tween animation plays the course's animation data, made on the
// first step (a slide's tween pushes the slide it replaces and adds the slide's offset).
void updateTweened(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = fields(self, env);
    // Created on demand, so an effect that never reaches a tweened update never builds one. Later
    // updates reuse it until Destroy clears the slot.
    if (kit::isNothing(f->m_oSlideTweenAnimation)) {
        Atom target = f->m_oTarget;
        // A slide target supplies its own offset and the slide before it; any other target passes
        // null for both.
        Atom made = kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::Slide))
            ? kit::construct(env, Type::qxSlideTweenAnimation, target, kit::getAbove(env, target, "SlideOffset"),
                kit::getAbove(env, target, "LastSlide"))
            : kit::construct(env, Type::qxSlideTweenAnimation, target, nullObjectAtom, nullObjectAtom);
        // Construction and the property reads above run script, so the slots are looked up afresh
        // for the store. The data is handed over once here; later changes are forwarded by the
        // AnimationData setter.
        storeAtom(self, &fields(self, env)->m_oSlideTweenAnimation, made);
        kit::set(env, Member::qxSlideTweenAnimation_AnimationData, made, fields(self, env)->m_dataAnimation);
    }
    f = fields(self, env);
    // The raw elapsed time and duration are passed on. The easing family and direction held by
    // this object play no part on this path.
    kit::call(env, Member::qxSlideTweenAnimation_UpdateTarget, f->m_oSlideTweenAnimation,
        kit::Ai(env, f->m_nCurrentTime), kit::Ai(env, f->m_nDuration), falseAtom);
}

} // namespace

void script_qxAnimation_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxIAnimation, ClassNumber::qxAnimationEvent, ClassNumber::qxAnimation,
            ClassNumber::qxAnnotationAnimation, ClassNumber::qxAnimationManager });
}

void script_qxColorEffects_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxColorTransform, ClassNumber::qxColorMatrixFilter });
}

void qxAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxAnimationClassSlots;
    // Pairs each class slot with its text through a pointer to member, so that one loop can store
    // them all with the class closure as the owner. A new text constant needs only a new entry.
    const std::pair<String * S::*, const char*> texts[] = { { &S::TRANS_APPEAR, "appear" }, { &S::TRANS_FADE, "fade" },
        { &S::TRANS_FLY, "fly" }, { &S::TRANS_GROW, "grow" }, { &S::TRANS_SPIN, "spin" }, { &S::TRANS_TWEEN, "tween" },
        { &S::TRANS_CUSTOM, "custom" }, { &S::EASE_BOUNCE, "bounce" }, { &S::EASE_CIRCULAR, "circular" },
        { &S::EASE_CUBIC, "cubic" }, { &S::EASE_EXPONENTIAL, "exponetial" }, { &S::EASE_LINEAR, "linear" },
        { &S::EASE_QUADRATIC, "quadradic" }, { &S::EASE_QUARTIC, "quartic" }, { &S::EASE_QUINTIC, "quintic" },
        { &S::EASE_SINE, "sine" } };
    S* statics = kit::classSlots<S>(self);
    for (const auto& [slot, text] : texts)
        storeString(self, &(statics->*slot), kit::newText(env, text));
    // Distinct bits, so directions can be combined in one integer: left with top is 1 | 4 = 5.
    statics->TRANS_DIR_LEFT = 1;
    statics->TRANS_DIR_RIGHT = 2;
    statics->TRANS_DIR_TOP = 4;
    statics->TRANS_DIR_BOTTOM = 8;
}

// Sets every slot to its default, runs the base constructor, and only then takes the target
// argument. The defaults therefore describe an entrance: type 0, alpha and scale going from 0 to
// 1, eased by the cubic family.
void qxAnimation_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = fields(self, env);
    f->TRANS_INT_FADE = kFade;
    f->TRANS_INT_FLY = kFly;
    f->TRANS_INT_GROW = kGrow;
    f->TRANS_INT_SPIN = kSpin;
    f->TRANS_INT_TWEEN = kTween;
    storeString(self, &f->m_strEasing, kit::newText(env, "cubic"));
    // The text and the family number are two forms of one setting and have to start out in
    // agreement; the Easing setter maintains them afterwards.
    f->m_clsEasing = static_cast<int32_t>(anim::EasingFamily::Cubic);
    f->m_nTriggerTime = f->m_nStartTime = f->m_nDuration = f->m_nCurrentTime = 0;
    f->m_nAnimationType = 0;
    f->m_bTransitionIn = true;
    f->m_nPauseTime = 0;
    f->m_bPaused = false;
    f->m_nStartX = f->m_nStartY = 0;
    // A spin makes one full turn on top of the end rotation.
    f->m_nSpinCount = 1;
    f->m_nCurXPos = f->m_nCurYPos = f->m_nCurRotation = 0;
    f->m_nCurXScale = f->m_nCurYScale = 1;
    // NaN stands for an end position nobody has set. UpdateTarget passes it through toInt32, which
    // turns it into 0.
    f->m_nEndX = f->m_nEndY = std::numeric_limits<double>::quiet_NaN();
    f->m_nEndRotation = 0;
    f->m_nStartScaleX = f->m_nStartScaleY = 0;
    f->m_nEndScaleX = f->m_nEndScaleY = 1;
    f->m_nStartAlpha = 0;
    f->m_nEndAlpha = 1;
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    f->m_bAdjustRotation = true;
    f->m_bAnimating = f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    storeAtom(self, &f->m_oSlideTweenAnimation, nullObjectAtom);
    storeAtom(self, &f->m_dataAnimation, nullObjectAtom);
    kit::constructBase(env, self, {});
    // Undefined is stored as null, so the Target getter has a single form for no target.
    storeAtom(self, &fields(self, env)->m_oTarget, atomIsNullOrUndefined(target) ? nullObjectAtom : target);
}

// ---- properties ----

Atom qxAnimation_Target_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->m_oTarget; }
void qxAnimation_Target_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &fields(self, env)->m_oTarget, atomIsNullOrUndefined(value) ? nullObjectAtom : value);
}

// Plain accessors: a setter only changes the slot, and the target shows the new value at the next
// UpdateTarget. Setting Time is the one that redraws at once.
#define TAPESTRY_ANIMATION_FIELD(Name, Type, Field)                                                                    \
    Type qxAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->Field; }    \
    void qxAnimation_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                             \
    {                                                                                                                  \
        fields(self, env)->Field = value;                                                                              \
    }
// The end positions further down are double where the start positions are int32_t, which lets them
// hold the constructor's NaN.
TAPESTRY_ANIMATION_FIELD(TriggerTime, int32_t, m_nTriggerTime)
TAPESTRY_ANIMATION_FIELD(StartTime, int32_t, m_nStartTime)
TAPESTRY_ANIMATION_FIELD(Duration, int32_t, m_nDuration)
TAPESTRY_ANIMATION_FIELD(StartXPos, int32_t, m_nStartX)
TAPESTRY_ANIMATION_FIELD(StartYPos, int32_t, m_nStartY)
TAPESTRY_ANIMATION_FIELD(EndXPos, double, m_nEndX)
TAPESTRY_ANIMATION_FIELD(EndYPos, double, m_nEndY)
TAPESTRY_ANIMATION_FIELD(EndRotation, int32_t, m_nEndRotation)
TAPESTRY_ANIMATION_FIELD(StartXScale, double, m_nStartScaleX)
TAPESTRY_ANIMATION_FIELD(StartYScale, double, m_nStartScaleY)
TAPESTRY_ANIMATION_FIELD(EndXScale, double, m_nEndScaleX)
TAPESTRY_ANIMATION_FIELD(EndYScale, double, m_nEndScaleY)
TAPESTRY_ANIMATION_FIELD(StartAlpha, double, m_nStartAlpha)
TAPESTRY_ANIMATION_FIELD(EndAlpha, double, m_nEndAlpha)
#undef TAPESTRY_ANIMATION_FIELD

#define TAPESTRY_ANIMATION_FLAG(Name, Field)                                                                           \
    bool qxAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                                         \
    {                                                                                                                  \
        return fields(self, env)->Field != 0;                                                                          \
    }                                                                                                                  \
    void qxAnimation_##Name##_set(EventDispatcherObject* self, bool value, MethodEnv* env)                             \
    {                                                                                                                  \
        fields(self, env)->Field = value;                                                                              \
    }
TAPESTRY_ANIMATION_FLAG(TransitionIn, m_bTransitionIn)
TAPESTRY_ANIMATION_FLAG(AdjustRotation, m_bAdjustRotation)
TAPESTRY_ANIMATION_FLAG(TimelineAnimation, m_bTimelineAnimation)
#undef TAPESTRY_ANIMATION_FLAG

int32_t qxAnimation_Time_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->m_nCurrentTime; }
// Seeks without playing: the target is put in the state for the given time, but no event is
// announced by this setter and the start time stays put. A later StepAnimation overwrites the
// value from the clock.
void qxAnimation_Time_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    fields(self, env)->m_nCurrentTime = value;
    qxAnimation_UpdateTarget(self, env);
}

String* qxAnimation_Easing_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->m_strEasing; }
// The text is kept whatever it is, but the family changes only when the text names a known one.
// After null or an unknown name the previous easing stays in force.
void qxAnimation_Easing_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    auto* f = fields(self, env);
    storeString(self, &f->m_strEasing, value);
    if (!value)
        return;
    if (auto family = anim::easingFamilyNamed(kit::units(value)))
        f->m_clsEasing = static_cast<int32_t>(*family);
}

Atom qxAnimation_AnimationData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fields(self, env)->m_dataAnimation;
}
void qxAnimation_AnimationData_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    auto* f = fields(self, env);
    storeAtom(self, &f->m_dataAnimation, atomIsNullOrUndefined(value) ? nullObjectAtom : value);
    // A tween that already exists must be told of the new data, because updateTweened hands the
    // data over only when it creates the tween.
    if (!kit::isNothing(f->m_oSlideTweenAnimation))
        kit::set(env, Member::qxSlideTweenAnimation_AnimationData, f->m_oSlideTweenAnimation, f->m_dataAnimation);
}

// Stricter than the stored flag: it also wants an effect and a positive duration. Setting true on
// a plain appear therefore reads back false, although pausing and resuming go by the raw slot.
bool qxAnimation_TimelineAnimating_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = fields(self, env);
    return f->m_bTimelineAnimating && f->m_nAnimationType > 0 && f->m_nDuration > 0;
}
void qxAnimation_TimelineAnimating_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    fields(self, env)->m_bTimelineAnimating = value;
}

bool qxAnimation_Animating_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->m_bAnimating; }
bool qxAnimation_Paused_get(EventDispatcherObject* self, MethodEnv* env) { return fields(self, env)->m_bPaused; }
// No effect bit set means a plain appear, which is also the state of a newly constructed
// animation.
bool qxAnimation_Appear_get(EventDispatcherObject* self, MethodEnv* env)
{
    return fields(self, env)->m_nAnimationType == 0;
}
bool qxAnimation_UseTweens_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (fields(self, env)->m_nAnimationType & kTween) != 0;
}
bool qxAnimation_FlyEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (fields(self, env)->m_nAnimationType & kFly) != 0;
}
bool qxAnimation_FadeEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (fields(self, env)->m_nAnimationType & kFade) != 0;
}
bool qxAnimation_GrowEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (fields(self, env)->m_nAnimationType & kGrow) != 0;
}
bool qxAnimation_SpinEnabled_get(EventDispatcherObject* self, MethodEnv* env)
{
    return (fields(self, env)->m_nAnimationType & kSpin) != 0;
}

// ---- effects ----

void qxAnimation_SetEffects(EventDispatcherObject* self, String* effects, MethodEnv* env)
{
    auto* f = fields(self, env);
    // Cleared before the null check, so a null argument throws with the animation already reduced
    // to a plain appear.
    f->m_nAnimationType = 0;
    if (!effects)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::u16string text = kit::units(effects);
    // Names are found anywhere in the text, so separators do not matter: "fade,fly" gives 1 | 2 =
    // 3.
    auto has = [&](const char16_t* name) { return text.find(name) != std::u16string::npos; };
    // Either word makes the effect tweened and drops the other names in the text.
    if (has(u"tween") || has(u"custom")) {
        f->m_nAnimationType = kTween;
        return;
    }
    // Only the exact text counts here. The zero duration makes the first step also the last, as
    // the elapsed time is then at or past the end.
    if (text == u"appear") {
        f->m_nDuration = 0;
        return;
    }
    // Text with none of these names leaves the type at 0 but, unlike "appear", keeps the duration.
    f->m_nAnimationType = (has(u"fade") ? kFade : 0) | (has(u"fly") ? kFly : 0) | (has(u"grow") ? kGrow : 0)
        | (has(u"spin") ? kSpin : 0);
}

// Matches the whole name, not a part of it, and adds to the bits already set. Tween is the
// exception and replaces them: fade then fly gives 3, and tween after that gives 16. Null and
// unknown names change nothing.
void qxAnimation_AddEffect(EventDispatcherObject* self, String* effect, MethodEnv* env)
{
    auto* f = fields(self, env);
    std::u16string name = effect ? kit::units(effect) : std::u16string();
    if (name == u"tween")
        f->m_nAnimationType = kTween;
    else if (name == u"fade")
        f->m_nAnimationType |= kFade;
    else if (name == u"fly")
        f->m_nAnimationType |= kFly;
    else if (name == u"grow")
        f->m_nAnimationType |= kGrow;
    else if (name == u"spin")
        f->m_nAnimationType |= kSpin;
}

// ---- playing ----

void qxAnimation_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    // Without a target nothing starts: no event, no start time, no animating flag.
    if (kit::isNothing(fields(self, env)->m_oTarget))
        return;
    auto* f = fields(self, env);
    f->m_nStartTime = now(env);
    f->m_bAnimating = true;
    announce(self, env, kit::textAtom(env, "qx_animate_start"));
    f = fields(self, env);
    // A listener of the start event may already have stopped the animation. Joining the target's
    // list regardless would leave a stopped animation registered, hence the second look at the
    // flag.
    if (f->m_bAnimating)
        kit::callAbove(env, f->m_oTarget, "AddActionAnimation", { self->toAtom() });
}

// Leaves the target in the state of its last update and announces nothing. When the animation is
// not running the call has no effect, so it can be repeated.
void qxAnimation_StopAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::stopAction([self, env] { return fields(self, env); }, [self, env] { removeFromTarget(self, env); });
}

// Jumps to the end state without dispatching the step or completion event itself; only
// StepAnimation announces those.
void qxAnimation_CompleteAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    finish(self, env);
    qxAnimation_UpdateTarget(self, env);
}

// m_nPauseTime receives the elapsed time, not a clock reading: started at 1000 and paused at 1300,
// it holds 300. A second pause is ignored, so the value is not overwritten.
void qxAnimation_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::pauseActionClock([self, env] { return fields(self, env); }, [env] { return now(env); });
}

// Moves the start time so that the elapsed time carries on where it was: with 300 held and the
// clock at 5000, the start becomes 4700 and a step at that moment sees 300 again.
void qxAnimation_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::resumeActionClock([self, env] { return fields(self, env); }, [env] { return now(env); });
}

// The event argument is not used; progress comes from the clock alone, so late or uneven steps
// change the smoothness but not the duration. Returns true on the step that ends the animation.
bool qxAnimation_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    auto* f = fields(self, env);
    f->m_nCurrentTime = anim::wrappedDifference(now(env), fields(self, env)->m_nStartTime);
    f = fields(self, env);
    // Whether the step is the last is decided here, before finish() alters the slots. A duration
    // of 0 is over at its first step.
    return anim::endActionStep(
        f->m_nCurrentTime >= f->m_nDuration, [self, env] { finish(self, env); },
        [self, env] { qxAnimation_UpdateTarget(self, env); },
        [self, env] { announce(self, env, kit::textAtom(env, "qx_animate_step")); },
        [self, env] {
            auto* g = fields(self, env);
            int32_t trigger = g->m_nTriggerTime;
            int32_t ending = trigger + g->m_nDuration;
            // m_nCurrentTime has been held at the duration by now, so the real elapsed time is
            // worked out from the clock again. With trigger 2000, duration 500, start 10000 and
            // the clock at 10520, the planned ending is 2500 and the actual one 2520.
            int32_t actual = trigger + anim::wrappedDifference(now(env), fields(self, env)->m_nStartTime);
            g = fields(self, env);
            // The planned ending fills the event's trigger time and the actual one its current
            // time. The timeline flag is what later lets GetEventInfo return a record.
            announce(self, env, kit::textAtom(env, "qx_animate_complete"), kit::textAtom(env, ""), falseAtom,
                kit::A(g->m_bTimelineAnimation != 0), kit::Ai(env, ending), kit::Ai(env, actual));
        });
}

void qxAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    // Stopping comes first because leaving the list needs the target that the next lines clear.
    qxAnimation_StopAnimation(self, env);
    auto* f = fields(self, env);
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    if (!kit::isNothing(f->m_oSlideTweenAnimation)) {
        kit::call(env, Member::qxSlideTweenAnimation_Destroy, f->m_oSlideTweenAnimation);
        // Clearing the slot keeps a repeated Destroy from destroying the same tween twice.
        storeAtom(self, &fields(self, env)->m_oSlideTweenAnimation, nullObjectAtom);
    }
}

// Turns the elapsed time into a fraction p and derives each property from it. A property whose
// effect bit is off goes straight to its end value, so a plain appear is simply the end state.
void qxAnimation_UpdateTarget(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = fields(self, env);
    if (f->m_nAnimationType & kTween) {
        updateTweened(self, env);
        return;
    }
    auto family = static_cast<anim::EasingFamily>(f->m_clsEasing);
    auto direction = f->m_bTransitionIn ? anim::EasingDirection::Out : anim::EasingDirection::In;
    double p = anim::ease(family, direction, f->m_nCurrentTime, 0, 1, f->m_nDuration);
    if (p < 0)
        p = 0;
    // Forces the exact end whenever the time is up or there is no duration, whatever the easing
    // function returned, so no rounding remains on the last step.
    if (p > 1 || f->m_nDuration == 0 || f->m_nCurrentTime >= f->m_nDuration)
        p = 1;
    int32_t type = f->m_nAnimationType;
    // With fade from 0 to 1 and p at 0.25 the alpha is 0.25; without fade it is the end alpha from
    // the first update.
    double alpha = (type & kFade) ? f->m_nStartAlpha + p * (f->m_nEndAlpha - f->m_nStartAlpha) : f->m_nEndAlpha;
    kit::set(env, P::DisplayObject_alpha, f->m_oTarget, kit::num(env, alpha));
    f = fields(self, env);
    // Flying from -200 to 100 at p = 0.5 gives -50. Fractions are cut towards zero when stored as
    // the current position.
    double x = (type & kFly) ? f->m_nStartX + p * (f->m_nEndX - f->m_nStartX) : f->m_nEndX;
    double y = (type & kFly) ? f->m_nStartY + p * (f->m_nEndY - f->m_nStartY) : f->m_nEndY;
    f->m_nCurXPos = toInt32(x);
    f->m_nCurYPos = toInt32(y);
    f->m_nCurXScale = (type & kGrow) ? f->m_nStartScaleX + p * (f->m_nEndScaleX - f->m_nStartScaleX) : f->m_nEndScaleX;
    f->m_nCurYScale = (type & kGrow) ? f->m_nStartScaleY + p * (f->m_nEndScaleY - f->m_nStartScaleY) : f->m_nEndScaleY;
    // The full turns are added to the end rotation: 90 degrees with one turn makes 450 in total,
    // so p = 0.5 shows 225 and p = 1 shows 450, the same angle as 90.
    f->m_nCurRotation = (type & kSpin) ? toInt32(p * (f->m_nEndRotation + f->m_nSpinCount * 360.0)) : f->m_nEndRotation;
    // Position, scale and rotation go to the target in a single call, unlike alpha, which was set
    // directly. Target classes have to provide OffsetCenter.
    kit::callAbove(env, f->m_oTarget, "OffsetCenter",
        { kit::Ai(env, f->m_nCurXPos), kit::Ai(env, f->m_nCurYPos), kit::num(env, f->m_nCurXScale),
            kit::num(env, f->m_nCurYScale), kit::Ai(env, f->m_nCurRotation), kit::A(f->m_bAdjustRotation != 0) });
}

} // namespace mvmplus::courseplayer::compiled

namespace mvmplus::courseplayer::compiled {
void qxIAnimation_classInit(ClassClosure*, MethodEnv*) { }
} // namespace mvmplus::courseplayer::compiled

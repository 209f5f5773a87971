// The clock of an annotation's effect (appear, fade, bounce, draw, stretch): the elapsed time of the
// global clock gives the current segment, its direction (odd and even segments run opposite ways,
// with a pause of DURATION_WAIT between the halves of each pair; draw always runs forward) and an
// exponentially eased value from 0 to 1, which the annotation receives with the effect code on
// every step. An effect of -1 segments loops until its owner stops it.

#include "courseplayer/animation/ActionClock.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxAnnotationAnimation.h"
#include "generated/courseplayer/animation/Slots/qxAnnotationAnimation.h"
#include "generated/courseplayer/animation/qxAnnotationAnimation.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
using kit::storeAtom;
using tapestry::EventDispatcherObject;

// Counted in the same units as the global clock and the segment duration, because annotationCycle
// adds them up.
constexpr int32_t kAnnotationWait = 120;
// These codes go to the target together with the value. Appear has no constant here; its code is
// 0, which also makes TimelineAnimating read false.
constexpr int32_t kAnnotationFade = 1, kAnnotationBounce = 2, kAnnotationDraw = 4, kAnnotationStretch = 8;

// Functions that call into script fetch the fields again afterwards instead of relying on what
// they read before the call.
qxAnnotationAnimationInstanceSlots* annotationFields(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxAnnotationAnimationInstanceSlots>(env, self);
}

int32_t annotationNow(MethodEnv* env) { return atomToInt32(kit::callStatic(env, Member::qxUtils_static_GetTime)); }

// The script's integer conversion: not-a-number and the infinities give 0, the rest wraps to 32 bits.
int32_t annotationInt(double value)
{
    // This test has to come first: fmod of an infinity is not a number, and converting that to an
    // integer is undefined.
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    // fmod keeps the sign of its first operand, and a negative double must not be converted to an
    // unsigned type. For -1 the sum is 4294967295, which the two casts turn back into -1.
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// One pair of segments with the wait between them. With a segment duration of 500 this is 1120;
// the next pair starts without a further wait.
int32_t annotationCycle(const qxAnnotationAnimationInstanceSlots* f)
{
    return annotationInt(2.0 * f->m_nSegmentDuration + kAnnotationWait);
}

void annotationAnnounce(EventDispatcherObject* self, MethodEnv* env, const char* type)
{
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxAnimationEvent, kit::textAtom(env, type)));
}

// Asks the target to drop this animation from its running ones. It needs m_oTarget, so it must run
// before the target is cleared; without a target it does nothing.
void annotationRemove(EventDispatcherObject* self, MethodEnv* env)
{
    Atom target = annotationFields(self, env)->m_oTarget;
    if (!kit::isNothing(target))
        kit::callAbove(env, target, "RemoveActionAnimation", { self->toAtom() });
}

// The helper gets a function that fetches the fields, not a pointer, so it can read them afresh
// around the removal, which runs script.
void annotationFinish(EventDispatcherObject* self, MethodEnv* env)
{
    anim::finishAction([self, env] { return annotationFields(self, env); },
        &qxAnnotationAnimationInstanceSlots::m_nTotalElapsedTime, [self, env] { annotationRemove(self, env); });
}

} // namespace

void qxAnnotationAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxAnnotationAnimationClassSlots;
    S* statics = kit::classSlots<S>(self);
    statics->DURATION_WAIT = kAnnotationWait;
    // The same five words are compared in SetEffects, so a change here has to be made there too.
    const std::pair<String * S::*, const char*> texts[] = { { &S::TRANS_APPEAR, "appear" }, { &S::TRANS_FADE, "fade" },
        { &S::TRANS_BOUNCE, "bounce" }, { &S::TRANS_DRAW, "draw" }, { &S::TRANS_STRETCH, "stretch" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(statics->*slot), kit::newText(env, text));
    statics->TRANS_INT_APPEAR = 0;
    statics->TRANS_INT_FADE = kAnnotationFade;
    statics->TRANS_INT_BOUNCE = kAnnotationBounce;
    statics->TRANS_INT_DRAW = kAnnotationDraw;
    statics->TRANS_INT_STRETCH = kAnnotationStretch;
}

void qxAnnotationAnimation_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    f->m_nTriggerTime = f->m_nStartTime = f->m_nDuration = f->m_nPauseTime = 0;
    f->m_bPaused = false;
    f->m_nSegmentDuration = 0;
    // -1 is the endless mode, which therefore holds until SetEffects or the Segments setter gives
    // a count.
    f->m_nSegments = -1;
    f->m_nCurrentSegment = f->m_nTotalElapsedTime = f->m_nAnimationType = 0;
    f->m_bTransitionIn = f->m_bSegmentPhaseIn = true;
    f->m_nStartX = f->m_nStartY = 0;
    // Not-a-number marks an end position that nobody has set. PlayAnimation then takes the
    // target's own position for it.
    f->m_nEndX = f->m_nEndY = std::numeric_limits<double>::quiet_NaN();
    f->m_bAnimating = f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    kit::constructBase(env, self, {});
    // The target is stored after the base constructor has run, and undefined becomes null, so the
    // Target getter gives null when there is none.
    storeAtom(self, &annotationFields(self, env)->m_oTarget, atomIsNullOrUndefined(target) ? nullObjectAtom : target);
}

// ---- properties ----

Atom qxAnnotationAnimation_Target_get(EventDispatcherObject* self, MethodEnv* env)
{
    return annotationFields(self, env)->m_oTarget;
}

// The setters only store. In particular, a new SegmentDuration does not change Duration, which
// SetEffects computes, so the segment duration has to be set before SetEffects is called.
#define TAPESTRY_ANNOTATION_FIELD(Name, Type, Field)                                                                   \
    Type qxAnnotationAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                               \
    {                                                                                                                  \
        return annotationFields(self, env)->Field;                                                                     \
    }                                                                                                                  \
    void qxAnnotationAnimation_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                   \
    {                                                                                                                  \
        annotationFields(self, env)->Field = value;                                                                    \
    }
TAPESTRY_ANNOTATION_FIELD(Duration, int32_t, m_nDuration)
TAPESTRY_ANNOTATION_FIELD(StartXPos, int32_t, m_nStartX)
TAPESTRY_ANNOTATION_FIELD(StartYPos, int32_t, m_nStartY)
TAPESTRY_ANNOTATION_FIELD(EndXPos, double, m_nEndX)
TAPESTRY_ANNOTATION_FIELD(EndYPos, double, m_nEndY)
TAPESTRY_ANNOTATION_FIELD(SegmentDuration, int32_t, m_nSegmentDuration)
TAPESTRY_ANNOTATION_FIELD(Segments, int32_t, m_nSegments)
TAPESTRY_ANNOTATION_FIELD(TriggerTime, int32_t, m_nTriggerTime)
TAPESTRY_ANNOTATION_FIELD(StartTime, int32_t, m_nStartTime)
#undef TAPESTRY_ANNOTATION_FIELD

#define TAPESTRY_ANNOTATION_FLAG(Name, Field)                                                                          \
    bool qxAnnotationAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                               \
    {                                                                                                                  \
        return annotationFields(self, env)->Field != 0;                                                                \
    }                                                                                                                  \
    void qxAnnotationAnimation_##Name##_set(EventDispatcherObject* self, bool value, MethodEnv* env)                   \
    {                                                                                                                  \
        annotationFields(self, env)->Field = value;                                                                    \
    }
TAPESTRY_ANNOTATION_FLAG(TransitionIn, m_bTransitionIn)
TAPESTRY_ANNOTATION_FLAG(SegmentPhaseIn, m_bSegmentPhaseIn)
TAPESTRY_ANNOTATION_FLAG(TimelineAnimation, m_bTimelineAnimation)
#undef TAPESTRY_ANNOTATION_FLAG

int32_t qxAnnotationAnimation_Time_get(EventDispatcherObject* self, MethodEnv* env)
{
    return annotationFields(self, env)->m_nTotalElapsedTime;
}
void qxAnnotationAnimation_Time_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    // Only the elapsed time changes here. The target is redrawn with the segment and direction
    // that the last step left, as StepAnimation is what works those out.
    annotationFields(self, env)->m_nTotalElapsedTime = value;
    qxAnnotationAnimation_UpdateTarget(self, env);
}

bool qxAnnotationAnimation_TimelineAnimating_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    // The stored flag alone is not enough. The answer is also false for the effect code 0 and for
    // an endless effect, whose duration is -1.
    return f->m_bTimelineAnimating && f->m_nAnimationType > 0 && f->m_nDuration > 0;
}
void qxAnnotationAnimation_TimelineAnimating_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    annotationFields(self, env)->m_bTimelineAnimating = value;
}

int32_t qxAnnotationAnimation_CurrentSegment_get(EventDispatcherObject* self, MethodEnv* env)
{
    return annotationFields(self, env)->m_nCurrentSegment;
}
bool qxAnnotationAnimation_Paused_get(EventDispatcherObject* self, MethodEnv* env)
{
    return annotationFields(self, env)->m_bPaused;
}
bool qxAnnotationAnimation_Animating_get(EventDispatcherObject* self, MethodEnv* env)
{
    return annotationFields(self, env)->m_bAnimating;
}

// ---- the effect ----

void qxAnnotationAnimation_SetEffects(EventDispatcherObject* self, String* effect, int32_t segments, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    // One wait belongs to each full pair of segments. Three segments of 500 give floor(1.5) = 1
    // wait, so 120 + 1500 = 1620.
    f->m_nDuration = annotationInt(
        annotationInt(kAnnotationWait * std::floor(segments * 0.5)) + double(segments) * f->m_nSegmentDuration);
    std::u16string name = effect ? kit::textOf(env, effect->toAtom()) : u"";
    // With zero segments fade and stretch fall back to code 0, while bounce and draw keep their
    // own code. A name that is none of the five leaves the earlier code in place.
    if (name == u"appear")
        f->m_nAnimationType = 0;
    else if (name == u"fade")
        f->m_nAnimationType = segments == 0 ? 0 : kAnnotationFade;
    else if (name == u"stretch")
        f->m_nAnimationType = segments == 0 ? 0 : kAnnotationStretch;
    else if (name == u"bounce")
        f->m_nAnimationType = kAnnotationBounce;
    else if (name == u"draw")
        f->m_nAnimationType = kAnnotationDraw;
    // For -1 the duration computed above means nothing (with segments of 500 it is -620), so it is
    // replaced by -1, the mark of an effect without an end.
    if (segments >= 0)
        f->m_nSegments = segments;
    else if (segments == -1)
        f->m_nDuration = -1;
}

double qxAnnotationAnimation_GetEasePercent(EventDispatcherObject*, double t, double strength, bool reverse, MethodEnv*)
{
    // Reversing mirrors the time, so the value starts at 1 and falls to 0.
    double f = reverse ? 1 - t : t;
    double a = strength - f * strength;
    // With strength 2, t = 0 gives 1 - 3/3 = 0, t = 0.5 gives 1 - 1/3, about 0.67, and t = 1 gives
    // 1. Nothing is clamped here: a t outside 0 to 1 gives a value outside that range, which
    // UpdateTarget cuts off. The strength must not be 0, as the divisor would be 0.
    return 1 - (std::pow(2.0, a) - 1) / (std::pow(2.0, strength) - 1);
}

void qxAnnotationAnimation_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    if (kit::isNothing(f->m_oTarget))
        return;
    // An end position that is already a number stays, so a second play does not take the target's
    // position again.
    if (std::isnan(f->m_nEndX))
        f->m_nEndX = kit::toNumber(kit::get(env, P::DisplayObject_x, f->m_oTarget));
    f = annotationFields(self, env);
    if (std::isnan(f->m_nEndY))
        f->m_nEndY = kit::toNumber(kit::get(env, P::DisplayObject_y, f->m_oTarget));
    f = annotationFields(self, env);
    // The start time and the flag are set before the event goes out, so a listener finds the
    // animation running.
    f->m_nStartTime = annotationNow(env);
    f->m_bAnimating = true;
    annotationAnnounce(self, env, "qx_animate_start");
    f = annotationFields(self, env);
    // A listener of the start event may have stopped the animation or cleared its target. Both are
    // checked again before the target is asked to run it.
    if (f->m_bAnimating && !kit::isNothing(f->m_oTarget))
        kit::callAbove(env, f->m_oTarget, "AddActionAnimation", { self->toAtom() });
}

bool qxAnnotationAnimation_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    int32_t elapsed = annotationInt(double(annotationNow(env)) - f->m_nStartTime);
    f = annotationFields(self, env);
    f->m_nTotalElapsedTime = elapsed;
    int32_t cycle = annotationCycle(f);
    // Twice the number of full pairs gone by. With segments of 500, an elapsed time of 700 gives 0
    // and 1200 gives 2, so the segment starts out as 1 or 3.
    int32_t pairs = annotationInt(2 * std::floor(double(elapsed) / cycle));
    int32_t segment = annotationInt(1.0 + pairs);
    // The time since the current pair began: 700 stays 700, and 1200 becomes 1200 - 1120 = 80.
    // Past 500 + 120 = 620 the second half has begun, so 700 lies in segment 2. During the wait
    // itself the first half remains the current segment.
    int32_t inPair = annotationInt(elapsed - double(cycle) * pairs * 0.5);
    if (inPair > double(f->m_nSegmentDuration) + kAnnotationWait)
        segment = annotationInt(segment + 1.0);
    // An endless effect needs just odd or even, so the segment becomes 1 or 0 and does not grow
    // with time.
    if (f->m_nSegments == -1)
        segment %= 2;
    // After the end a counted effect stays in its last segment, which gives the final value its
    // direction.
    if (f->m_nSegments != -1 && segment > f->m_nSegments)
        segment = f->m_nSegments;
    f->m_nCurrentSegment = segment;
    bool even = segment % 2 == 0;
    // The flag is the reverse argument of GetEasePercent: true means the value falls from 1 to 0.
    // So bounce rises in odd segments and falls in even ones, fade and stretch do the opposite,
    // and draw rises every time.
    if (f->m_nAnimationType == kAnnotationDraw)
        f->m_bSegmentPhaseIn = false;
    else if (f->m_nAnimationType == kAnnotationBounce)
        f->m_bSegmentPhaseIn = even;
    else
        f->m_bSegmentPhaseIn = !even;
    // The first argument tells whether the effect is over. It stays false for an endless effect,
    // however much time has gone by.
    return anim::endActionStep(
        f->m_nSegments != -1 && elapsed >= f->m_nDuration, [self, env] { annotationFinish(self, env); },
        [self, env] { qxAnnotationAnimation_UpdateTarget(self, env); },
        [self, env] { annotationAnnounce(self, env, "qx_animate_step"); },
        [self, env] { annotationAnnounce(self, env, "qx_animate_complete"); });
}

// Turns the elapsed time into the time within the current segment, eases it and hands it to the
// target. It trusts m_nCurrentSegment and m_bSegmentPhaseIn, so StepAnimation sets both before
// this runs.
void qxAnnotationAnimation_UpdateTarget(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = annotationFields(self, env);
    int32_t s = f->m_nCurrentSegment;
    bool even = s % 2 == 0;
    double elapsed = f->m_nTotalElapsedTime;
    int32_t local;
    // For even segments one segment duration is taken off first, so the rest counts from the start
    // of the wait. With segments of 500, an elapsed time of 1820 gives 1320 modulo 1120 = 200. In
    // a counted effect segment 3 starts at 2 * 500 + 1 * 120 = 1120.
    if (f->m_nSegments == -1)
        local = annotationInt(std::fmod(even ? elapsed - f->m_nSegmentDuration : elapsed, annotationCycle(f)));
    else
        local = annotationInt(
            elapsed - annotationInt((s - 1.0) * f->m_nSegmentDuration + std::floor((s - 1.0) * 0.5) * kAnnotationWait));
    // An even segment begins with the wait, which is taken off here: 200 becomes 80. The lower
    // bound keeps the value at its start until the wait is over.
    if (even)
        local = annotationInt(std::max(local - double(kAnnotationWait), 0.0));
    // Without a segment duration the fraction has no meaning: the effect shows its full value.
    double v = 1;
    if (f->m_nSegmentDuration != 0)
        v = qxAnnotationAnimation_GetEasePercent(
            self, double(local) / f->m_nSegmentDuration, 2, f->m_bSegmentPhaseIn != 0, env);
    // During the wait the fraction of an odd segment runs past 1, and the eased value leaves the
    // range 0 to 1. Cutting it off on both sides holds the segment's end value until the next one
    // starts.
    v = std::max(v, 0.0);
    if (v > 1 || f->m_nDuration == 0)
        v = 1;
    // At the end the value is set exactly, by direction, and this overrides the lines above. Zero
    // segments with code 0 hold segment 0, which is even, so the flag is false and the value is 1.
    if (f->m_nSegments != -1 && elapsed >= f->m_nDuration)
        v = f->m_bSegmentPhaseIn ? 0 : 1;
    // The annotation draws itself from the value; any target with an UpdateTarget of its own
    // receives it.
    Atom target = f->m_oTarget;
    // The member is looked up before the call, so a target without an UpdateTarget is passed over
    // quietly.
    if (kit::isNothing(target) || kit::isNothing(kit::getAbove(env, target, "UpdateTarget")))
        return;
    int32_t code = f->m_nAnimationType;
    kit::callAbove(env, target, "UpdateTarget", { kit::num(env, v), kit::num(env, code) });
}

void qxAnnotationAnimation_StopAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::stopAction([self, env] { return annotationFields(self, env); }, [self, env] { annotationRemove(self, env); });
}

void qxAnnotationAnimation_CompleteAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    // The finish comes first because the update after it draws from the fields that the finish
    // leaves behind.
    annotationFinish(self, env);
    qxAnnotationAnimation_UpdateTarget(self, env);
}

void qxAnnotationAnimation_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    // The clock is passed as a function, so the helper reads the time at the moment it needs it.
    anim::pauseActionClock([self, env] { return annotationFields(self, env); }, [env] { return annotationNow(env); });
}

void qxAnnotationAnimation_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    anim::resumeActionClock([self, env] { return annotationFields(self, env); }, [env] { return annotationNow(env); });
}

void qxAnnotationAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    // Stopping must come before the target is cleared, because the removal is asked of the target.
    // Afterwards PlayAnimation returns at once and UpdateTarget sends nothing.
    qxAnnotationAnimation_StopAnimation(self, env);
    storeAtom(self, &annotationFields(self, env)->m_oTarget, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled

// The zoom animator's stand-in: the slide's content moved from the start to the end transform in
// proportion to the time passed, and the completion reported once the duration has passed.

#include "courseplayer/animation/TweenScripting.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxZoomPan.h"
#include "generated/courseplayer/CoursePlayerLibrary/animation/qxZoomPan.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace rt = tapestry::triggers;
using tweenscript::numberOf;

void script_qxZoomPanStandIn_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxZoomPan });
}

void qxZoomPan_classInit(ClassClosure*, MethodEnv*) { }

// The own fields are written before the base constructor runs. A target that counts as nothing is
// passed on as null.
void qxZoomPan_constructor(tapestry::EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    rt::setField(env, self, "ZoomActionData", nullObjectAtom);
    // Unit scales make a pan without zoom the default: with both ends at 1, every step computes a
    // scale of 1.
    for (const char* name : { "StartScaleX", "StartScaleY", "EndScaleX", "EndScaleY" })
        rt::setField(env, self, name, rt::num(env, 1));
    rt::constructBase(env, self, { rt::isNothing(target) ? nullObjectAtom : target });
}

// The stand-in draws no mask over the zoomed content.
void qxZoomPan_UpdateMask(tapestry::EventDispatcherObject*, bool, MethodEnv*) { }

// Returns true on the step that finishes. All inputs are read again by name on every call and no
// finished flag is kept, so a call after the end dispatches the completion again; the caller has
// to stop at true.
bool qxZoomPan_StepAnimation(tapestry::EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom target = rt::getProperty(env, me, "Target");
    double now = rt::toNumber(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
    double duration = numberOf(env, me, "Duration");
    // A zero or negative duration counts as finished, which avoids the division and jumps straight
    // to the end transform.
    double p = duration <= 0 ? 1 : (now - numberOf(env, me, "StartTime")) / duration;
    // With StartTime 1000 and Duration 500, a time of 1200 gives 0.4, while 1600 gives 1.2 and is
    // held to 1.
    p = p < 0 ? 0 : (p > 1 ? 1 : p);
    auto between = [&](const char* from, const char* to) {
        return numberOf(env, me, from) + p * (numberOf(env, me, to) - numberOf(env, me, from));
    };
    double x = between("StartXPos", "EndXPos");
    double y = between("StartYPos", "EndYPos");
    double sx = between("StartScaleX", "EndScaleX");
    double sy = between("StartScaleY", "EndScaleY");
    if (!rt::isNothing(target)) {
        // The layers get identical values so that they stay aligned; one that the target lacks is
        // skipped.
        for (const char* part : { "Background", "m_spScrollingLayer", "m_spNonScrollingLayer" }) {
            Atom shown = rt::getProperty(env, target, part);
            if (rt::isNothing(shown))
                continue;
            rt::setProperty(env, shown, "x", rt::num(env, x));
            rt::setProperty(env, shown, "y", rt::num(env, y));
            rt::setProperty(env, shown, "scaleX", rt::num(env, sx));
            rt::setProperty(env, shown, "scaleY", rt::num(env, sy));
        }
    }
    // Tested after the move, so the end transform is already in place when listeners hear of the
    // completion. Without a target the animation still completes.
    if (p < 1)
        return false;
    // The last argument is the end time on the trigger's scale, TriggerTime plus Duration, with
    // any fraction cut off by the cast.
    rt::callMethod(env, me, "dispatchEvent",
        { rt::construct(env, ClassNumber::qxAnimationEvent,
            { rt::textAtom(env, "qx_animate_complete"), rt::textAtom(env, ""), falseAtom,
                rt::getProperty(env, me, "TimelineAnimation"), rt::getProperty(env, me, "TriggerTime"),
                rt::Ai(env, static_cast<int32_t>(numberOf(env, me, "TriggerTime") + duration)) }) });
    return true;
}

} // namespace mvmplus::courseplayer::compiled

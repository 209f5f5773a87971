// qxTimelineManager: a window's view of the timeline of its active slide or layer, as the frame's
// seek bar and play controls see it; with no active slide it answers -1, false and "normal".

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/wgEventTimeline.h"
#include "generated/courseplayer/engine/qxTimelineManager.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;

Atom managerCurrent(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_oCurrentSlide"); }

void managerAnnounce(EventDispatcherObject* self, MethodEnv* env, const char* type)
{
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::wgEventTimeline, { rt::textAtom(env, type), falseAtom, falseAtom }) });
}

} // namespace

void qxTimelineManager_classInit(ClassClosure*, MethodEnv*) { }

void qxTimelineManager_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    rt::constructBase(env, self, { nullObjectAtom });
    rt::setField(env, self, "m_oCurrentSlide", nullObjectAtom);
}

void qxTimelineManager_NotifyTimelineUpdate(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (atomIsObject(slide) && slide == managerCurrent(self, env))
        managerAnnounce(self, env, "qx_update_timeline");
}

Atom qxTimelineManager_GetActiveTimelineSlide(EventDispatcherObject* self, MethodEnv* env)
{
    return managerCurrent(self, env);
}

void qxTimelineManager_SetActiveTimelineSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    Atom next = atomIsObject(slide) ? slide : nullObjectAtom;
    if (next == managerCurrent(self, env))
        return;
    rt::setField(env, self, "m_oCurrentSlide", next);
    managerAnnounce(self, env, "qx_timeline_changed");
}

bool qxTimelineManager_IsSlideValid(EventDispatcherObject* self, MethodEnv* env)
{
    return !rt::isNothing(managerCurrent(self, env));
}

void qxTimelineManager_SeekTimeline(EventDispatcherObject* self, int32_t time, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(env, managerCurrent(self, env), "SeekSlide", { rt::Ai(env, time) });
}
void qxTimelineManager_ReplayTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(env, managerCurrent(self, env), "ReplaySlide", { trueAtom });
}
void qxTimelineManager_PauseAnimations(EventDispatcherObject* self, bool pauseActions, bool pauseSpan, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(
            env, managerCurrent(self, env), "PauseSlideAnimations", { rt::A(pauseActions), rt::A(pauseSpan) });
}
void qxTimelineManager_PlayAnimations(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(env, managerCurrent(self, env), "PlaySlideAnimations");
}
bool qxTimelineManager_AnimationsPlaying_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env) && rt::flag(env, managerCurrent(self, env), "AnimationsPlaying");
}
void qxTimelineManager_PauseTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(env, managerCurrent(self, env), "PauseTimeline", { falseAtom, rt::Ai(env, 0) });
}
void qxTimelineManager_PlayTimeline(EventDispatcherObject* self, MethodEnv* env)
{
    if (qxTimelineManager_IsSlideValid(self, env))
        rt::callMethod(env, managerCurrent(self, env), "PlayTimeline");
}
bool qxTimelineManager_TimelinePlaying_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env) && rt::flag(env, managerCurrent(self, env), "TimelinePlaying");
}
int32_t qxTimelineManager_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env)
        ? atomToInt32(rt::getProperty(env, managerCurrent(self, env), "Duration"))
        : -1;
}
int32_t qxTimelineManager_PlayHeadTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env)
        ? atomToInt32(rt::getProperty(env, managerCurrent(self, env), "PlayHeadTime"))
        : -1;
}
int32_t qxTimelineManager_StartTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    return qxTimelineManager_IsSlideValid(self, env)
        ? doubleToInt32(rt::toNumber(rt::getProperty(env, managerCurrent(self, env), "StartTime")))
        : -1;
}
String* qxTimelineManager_ElapsedTimeMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!qxTimelineManager_IsSlideValid(self, env))
        return rt::newText(env, "normal");
    return rt::textOrNull(env, rt::getProperty(env, managerCurrent(self, env), "ElapsedTimeMode"));
}

} // namespace mvmplus::courseplayer::compiled

// The animation event: its type constants, its id, reverse and timeline flags and its two times,
// the copy that keeps them all, and the timing record the trigger engine reads from a timeline's
// animation (course data of version 3 or more only).

#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Slots/qxAnimationEvent.h"
#include "generated/courseplayer/animation/qxAnimationEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::model::instanceSlots;
using tapestry::model::storeString;

qxAnimationEventInstanceSlots* eventFields(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxAnimationEventInstanceSlots>(self, env);
}

} // namespace

void qxAnimationEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "ANIMATION_START", rt::textAtom(env, "qx_animate_start"));
    rt::initConstant(env, self, "ANIMATION_STEP", rt::textAtom(env, "qx_animate_step"));
    rt::initConstant(env, self, "ANIMATION_COMPLETE", rt::textAtom(env, "qx_animate_complete"));
}

void qxAnimationEvent_constructor(tapestry::EventObject* self, String* type, String* animationId, bool reverse,
    bool timelineAction, int32_t triggerTime, int32_t currentTime, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = eventFields(self, env);
    storeString(self, &f->m_strAnimationId, rt::newText(env, ""));
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    f = eventFields(self, env);
    storeString(self, &f->m_strAnimationId, animationId);
    f->m_bReverse = reverse;
    f->m_bTimelineAction = timelineAction;
    f->m_nTriggerTime = triggerTime;
    f->m_nCurrentTime = currentTime;
}

String* qxAnimationEvent_AnimationId_get(tapestry::EventObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_strAnimationId;
}
bool qxAnimationEvent_Reverse_get(tapestry::EventObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_bReverse;
}
bool qxAnimationEvent_TimelineAction_get(tapestry::EventObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_bTimelineAction;
}
int32_t qxAnimationEvent_TriggerTime_get(tapestry::EventObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_nTriggerTime;
}
int32_t qxAnimationEvent_CurrentTime_get(tapestry::EventObject* self, MethodEnv* env)
{
    return eventFields(self, env)->m_nCurrentTime;
}

tapestry::EventObject* qxAnimationEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = eventFields(self, env);
    Atom me = self->toAtom();
    Atom copy = rt::construct(env, ClassNumber::qxAnimationEvent,
        { rt::getProperty(env, me, "type"), rt::A(f->m_strAnimationId), rt::A(f->m_bReverse != 0),
            rt::A(f->m_bTimelineAction != 0), rt::Ai(env, f->m_nTriggerTime), rt::Ai(env, f->m_nCurrentTime),
            rt::getProperty(env, me, "bubbles"), rt::getProperty(env, me, "cancelable") });
    return static_cast<tapestry::EventObject*>(atomObject(copy));
}

Atom qxAnimationEvent_GetEventInfo(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = eventFields(self, env);
    double version
        = rt::toNumber(rt::getProperty(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
    if (!f->m_bTimelineAction || !(version >= 3))
        return nullObjectAtom;
    return rt::construct(env, ClassNumber::qxEventInfo,
        { trueAtom, rt::Ai(env, f->m_nTriggerTime), rt::Ai(env, f->m_nCurrentTime), rt::Ai(env, -1), falseAtom });
}

} // namespace mvmplus::courseplayer::compiled

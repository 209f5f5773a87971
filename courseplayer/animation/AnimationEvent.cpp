// The animation event: its type constants, its id, reverse and timeline flags and its two times,
// the copy that keeps them all, and the timing record the trigger engine reads from a timeline's
// animation (course data of version 3 or more only).

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Slots/qxAnimationEvent.h"
#include "generated/courseplayer/animation/qxAnimationEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace P = mvmplus::api::Member;
using kit::storeString;

// Holds the payload of an animation event beside the base event's own type and flags. The
// constructor is the only writer of these slots here; the getters, the copy and the timing record
// just read them, so an event keeps its values once built. Animations construct it with a type
// text and, on completion, with their planned and actual end times, which the timing record then
// passes on.
qxAnimationEventInstanceSlots* eventFields(tapestry::EventObject* self, MethodEnv* env)
{
    return kit::slots<qxAnimationEventInstanceSlots>(env, self);
}

} // namespace

void qxAnimationEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    qxAnimationEventClassSlots* statics = kit::classSlots<qxAnimationEventClassSlots>(self);
    // These three texts have to equal the literals that the animation passes when it announces its
    // start, steps and completion; listeners registered through the constants would otherwise hear
    // nothing.
    storeString(self, &statics->ANIMATION_START, kit::newText(env, "qx_animate_start"));
    storeString(self, &statics->ANIMATION_STEP, kit::newText(env, "qx_animate_step"));
    storeString(self, &statics->ANIMATION_COMPLETE, kit::newText(env, "qx_animate_complete"));
}

void qxAnimationEvent_constructor(tapestry::EventObject* self, String* type, String* animationId, bool reverse,
    bool timelineAction, int32_t triggerTime, int32_t currentTime, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = eventFields(self, env);
    // The id is an empty text while the base constructor runs, and takes the argument only
    // afterwards. A null argument is then stored as null, not as empty text.
    storeString(self, &f->m_strAnimationId, kit::newText(env, ""));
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
    // Arguments are matched by position with the constructor, so a field added there has to be
    // passed here too or the copy loses it. Type, bubbles and cancelable belong to the base event
    // and are read through its properties.
    Atom copy = kit::construct(env, Type::qxAnimationEvent, kit::get(env, P::Event_type, me),
        kit::A(f->m_strAnimationId), kit::A(f->m_bReverse != 0), kit::A(f->m_bTimelineAction != 0),
        kit::Ai(env, f->m_nTriggerTime), kit::Ai(env, f->m_nCurrentTime), kit::get(env, P::Event_bubbles, me),
        kit::get(env, P::Event_cancelable, me));
    return static_cast<tapestry::EventObject*>(atomObject(copy));
}

// Null tells the caller there is no timing to use: the event does not come from a timeline, or the
// course data is too old.
Atom qxAnimationEvent_GetEventInfo(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = eventFields(self, env);
    double version = kit::statics<qxUtilsClassSlots>(env)->XMLVersion;
    // Written as a negated comparison so that a NaN version, for which every ordering test is
    // false, also gives null. Version 2 gives null and 3 passes.
    if (!f->m_bTimelineAction || !(version >= 3))
        return nullObjectAtom;
    // For a completed timeline animation these are the planned and actual end times, such as 2500
    // and 2520.
    return kit::construct(env, Type::qxEventInfo, trueAtom, kit::Ai(env, f->m_nTriggerTime),
        kit::Ai(env, f->m_nCurrentTime), kit::Ai(env, -1), falseAtom);
}

} // namespace mvmplus::courseplayer::compiled

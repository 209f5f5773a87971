// Trigger events and the records of a firing: the event info and the scope chain with its
// parameters and value references.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/model/Ids/qdNamedValueRef.h"
#include "generated/courseplayer/model/Slots/qdNamedValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Slots/qxActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxEventInfo.h"
#include "generated/courseplayer/triggers/Slots/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Slots/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Slots/qxScopeValueRef.h"
#include "generated/courseplayer/triggers/Slots/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Slots/qxVariableEvent.h"
#include "generated/courseplayer/triggers/qxActionEvent.h"
#include "generated/courseplayer/triggers/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/qxEventInfo.h"
#include "generated/courseplayer/triggers/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/qxObjectEvent.h"
#include "generated/courseplayer/triggers/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/qxScopeInfo.h"
#include "generated/courseplayer/triggers/qxScopeValueRef.h"
#include "generated/courseplayer/triggers/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/qxVariableEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace P = mvmplus::api::Member;

namespace {

// The texts of a class's constants.
template <class Statics>
void initTexts(
    ClassClosure* cls, MethodEnv* env, std::initializer_list<std::pair<String * Statics::*, const char*>> list)
{
    Statics* statics = classSlots<Statics>(cls);
    for (auto [constant, value] : list)
        store(cls, &(statics->*constant), newText(env, value));
}

String* describe(EventObject* self, const char* label, MethodEnv* env)
{
    return atomToString(env->core(),
        call(env, P::Event_formatToString, self->toAtom(), textAtom(env, label), textAtom(env, "type"),
            textAtom(env, "bubbles"), textAtom(env, "cancelable"), textAtom(env, "eventPhase")));
}

qxActionEventInstanceSlots* triggerEvent(MethodEnv* env, EventObject* self)
{
    return slots<qxActionEventInstanceSlots>(env, self);
}

// The trigger event's own fields after the base's.
void constructActionEvent(
    EventObject* self, String* type, Atom origin, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
    store(self, &triggerEvent(env, self)->m_oOrigin, objectSlotValue(origin));
    store(self, &triggerEvent(env, self)->m_oEventInfo, objectSlotValue(eventInfo));
}

void constructSubEvent(
    EventObject* self, String* type, Atom origin, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), origin, eventInfo, A(bubbles), A(cancelable) });
}

// The arguments shared by every trigger event's construction, in constructor order.
Atom typeOf(MethodEnv* env, EventObject* self) { return get(env, P::Event_type, self->toAtom()); }
Atom originOf(MethodEnv* env, EventObject* self) { return triggerEvent(env, self)->m_oOrigin; }
Atom infoOf(MethodEnv* env, EventObject* self) { return triggerEvent(env, self)->m_oEventInfo; }
Atom bubblesOf(MethodEnv* env, EventObject* self) { return get(env, P::Event_bubbles, self->toAtom()); }
Atom cancelableOf(MethodEnv* env, EventObject* self) { return get(env, P::Event_cancelable, self->toAtom()); }

EventObject* made(Atom event) { return objectOf<EventObject>(event); }

template <class Slots> Slots* eventFields(MethodEnv* env, EventObject* self) { return slots<Slots>(env, self); }

} // namespace

// ---- qxActionEvent ----

void qxActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxActionEventClassSlots>(self, env,
        { { &qxActionEventClassSlots::EVT_DRAG_END, "ondragend" },
            { &qxActionEventClassSlots::EVT_DRAG_START, "ondragstart" },
            { &qxActionEventClassSlots::EVT_DRAG_DISCONNECT, "ondragdisconnect" },
            { &qxActionEventClassSlots::EVT_DRAG_OUT, "ondragout" },
            { &qxActionEventClassSlots::EVT_DRAG_OVER, "ondragover" },
            { &qxActionEventClassSlots::EVT_DRAG_CONNECT, "ondragconnect" },
            { &qxActionEventClassSlots::EVT_DRAG_PATH_MOUSE_END, "ondragpathmouseend" },
            { &qxActionEventClassSlots::EVT_BEFORE_SLIDE_IN, "onbeforeslidein" },
            { &qxActionEventClassSlots::EVT_TRANSITION_IN, "ontransitionin" },
            { &qxActionEventClassSlots::EVT_TRANSITION_IN_COMPLETE, "ontransitionincomplete" },
            { &qxActionEventClassSlots::EVT_TRANSITION_OUT, "ontransitionout" },
            { &qxActionEventClassSlots::EVT_TRANSITION_OUT_COMPLETE, "ontransitionoutcomplete" },
            { &qxActionEventClassSlots::EVT_ON_SCREEN, "ononscreen" },
            { &qxActionEventClassSlots::EVT_OFF_SCREEN, "onoffscreen" },
            { &qxActionEventClassSlots::EVT_SUBMIT_SLIDE, "onsubmitslide" },
            { &qxActionEventClassSlots::EVT_SUBMIT_ALL, "onsubmitallslide" },
            { &qxActionEventClassSlots::EVT_NEXT_SLIDE, "onnextslide" },
            { &qxActionEventClassSlots::EVT_PREV_SLIDE, "onprevslide" },
            { &qxActionEventClassSlots::EVT_ROLLOVER, "onrollover" },
            { &qxActionEventClassSlots::EVT_ROLLOUT, "onrollout" }, { &qxActionEventClassSlots::EVT_PRESS, "onpress" },
            { &qxActionEventClassSlots::EVT_RELEASE, "onrelease" },
            { &qxActionEventClassSlots::EVT_DOUBLE_CLICK, "ondoubleclick" },
            { &qxActionEventClassSlots::EVT_CLICK_OUTSIDE, "onclickoutside" },
            { &qxActionEventClassSlots::EVT_RELEASE_OUTSIDE, "onreleaseoutside" },
            { &qxActionEventClassSlots::EVT_CLICK_OUTSIDE_OBJECTS, "onclickoutsideobjects" },
            { &qxActionEventClassSlots::EVT_RIGHT_PRESS, "onrightpress" },
            { &qxActionEventClassSlots::EVT_RIGHT_RELEASE, "onrightrelease" },
            { &qxActionEventClassSlots::EVT_ZOOM_OPENED, "onzoomopened" },
            { &qxActionEventClassSlots::EVT_ZOOM_CLOSED, "onzoomclosed" },
            { &qxActionEventClassSlots::EVT_TIMER_COMPLETE, "timercomplete" },
            { &qxActionEventClassSlots::EVT_SLIDE_START, "onslidestart" },
            { &qxActionEventClassSlots::EVT_FINISH_SLIDE, "onfinishslide" },
            { &qxActionEventClassSlots::EVT_MOVE_COMPLETE, "onmovecomplete" },
            { &qxActionEventClassSlots::EVT_TIMELINE_COMPLETE, "ontimelinecomplete" },
            { &qxActionEventClassSlots::EVT_ALL_OPEN_TIMELINES_COMPLETE, "onallopentimelinescomplete" },
            { &qxActionEventClassSlots::EVT_TOP_MOST_LAYER, "ontopmostlayer" },
            { &qxActionEventClassSlots::EVT_END_TOP_MOST_LAYER, "endtopmostlayer" },
            { &qxActionEventClassSlots::EVT_RECIEVE_FOCUS, "onreceivefocus" },
            { &qxActionEventClassSlots::EVT_LOSE_FOCUS, "onlosefocus" },
            { &qxActionEventClassSlots::EVT_BEFORE_SLIDE_JUMP, "onbeforeslidejump" },
            { &qxActionEventClassSlots::EVT_MEDIA_COMPLETE, "onmediacomplete" },
            { &qxActionEventClassSlots::EVT_CUSTOM_SLIDE_EVENT, "oncustomslideevent" },
            { &qxActionEventClassSlots::EVT_COLLISION_START, "oncollisionstart" },
            { &qxActionEventClassSlots::EVT_COLLISION_END, "oncollisionend" } });
}
void qxActionEvent_constructor(
    EventObject* self, String* type, Atom origin, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructActionEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
}

Atom qxActionEvent_Origin_get(EventObject* self, MethodEnv* env) { return originOf(env, self); }
Atom qxActionEvent_EventInfo_get(EventObject* self, MethodEnv* env) { return infoOf(env, self); }

EventObject* qxActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxActionEvent, typeOf(env, self), originOf(env, self), infoOf(env, self),
        bubblesOf(env, self), cancelableOf(env, self)));
}

String* qxActionEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxEvent", env); }

// ---- qxKeyActionEvent ----

void qxKeyActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxKeyActionEventClassSlots>(self, env,
        { { &qxKeyActionEventClassSlots::EVT_KEY_PRESS, "onkeypress" },
            { &qxKeyActionEventClassSlots::EVT_ANY_KEY_PRESS, "onanykeypress" } });
}

namespace {
qxKeyActionEventInstanceSlots* keyEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxKeyActionEventInstanceSlots>(env, self);
}
} // namespace

void qxKeyActionEvent_constructor(EventObject* self, String* type, Atom origin, bool ctrl, bool shift, bool alt,
    int32_t keyCode, String* keyValue, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    auto* s = keyEvent(env, self);
    s->m_bCtrlKey = ctrl;
    s->m_bShiftKey = shift;
    s->m_bAltKey = alt;
    s->m_nKeyCode = keyCode;
    store(self, &s->m_strKeyValue, keyValue);
}

bool qxKeyActionEvent_CtrlKey_get(EventObject* self, MethodEnv* env) { return keyEvent(env, self)->m_bCtrlKey; }
bool qxKeyActionEvent_ShiftKey_get(EventObject* self, MethodEnv* env) { return keyEvent(env, self)->m_bShiftKey; }
bool qxKeyActionEvent_AltKey_get(EventObject* self, MethodEnv* env) { return keyEvent(env, self)->m_bAltKey; }
int32_t qxKeyActionEvent_KeyCode_get(EventObject* self, MethodEnv* env) { return keyEvent(env, self)->m_nKeyCode; }
void qxKeyActionEvent_KeyCode_set(EventObject* self, int32_t value, MethodEnv* env)
{
    keyEvent(env, self)->m_nKeyCode = value;
}
String* qxKeyActionEvent_KeyValue_get(EventObject* self, MethodEnv* env) { return keyEvent(env, self)->m_strKeyValue; }
void qxKeyActionEvent_KeyValue_set(EventObject* self, String* value, MethodEnv* env)
{
    store(self, &keyEvent(env, self)->m_strKeyValue, value);
}

EventObject* qxKeyActionEvent_copy(EventObject* self, String* type, MethodEnv* env)
{
    auto* s = keyEvent(env, self);
    return made(construct(env, Type::qxKeyActionEvent, A(type), originOf(env, self), A(s->m_bCtrlKey != 0),
        A(s->m_bShiftKey != 0), A(s->m_bAltKey != 0), Ai(env, s->m_nKeyCode), A(s->m_strKeyValue), infoOf(env, self),
        bubblesOf(env, self), cancelableOf(env, self)));
}

EventObject* qxKeyActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return qxKeyActionEvent_copy(self, textOrNull(env, typeOf(env, self)), env);
}

String* qxKeyActionEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxKeyActionEvent", env); }

// ---- the subclasses with one or two added fields ----

namespace {
qxAnimationActionEventInstanceSlots* animationEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxAnimationActionEventInstanceSlots>(env, self);
}
} // namespace

void qxAnimationActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxAnimationActionEventClassSlots>(
        self, env, { { &qxAnimationActionEventClassSlots::EVT_ANIMATION_COMPLETE, "onanimationcomplete" } });
}
void qxAnimationActionEvent_constructor(EventObject* self, String* type, Atom origin, String* animationId, bool reverse,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &animationEvent(env, self)->m_strAnimationId, animationId);
    animationEvent(env, self)->m_bReverse = reverse;
}
String* qxAnimationActionEvent_AnimationId_get(EventObject* self, MethodEnv* env)
{
    return animationEvent(env, self)->m_strAnimationId;
}
bool qxAnimationActionEvent_Reverse_get(EventObject* self, MethodEnv* env)
{
    return animationEvent(env, self)->m_bReverse;
}
EventObject* qxAnimationActionEvent_clone(EventObject* self, MethodEnv* env)
{
    auto* s = animationEvent(env, self);
    return made(
        construct(env, Type::qxAnimationActionEvent, typeOf(env, self), originOf(env, self), A(s->m_strAnimationId),
            A(s->m_bReverse != 0), infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self)));
}
String* qxAnimationActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxAnimationActionEvent", env);
}

namespace {
qxVariableActionEventInstanceSlots* variableEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxVariableActionEventInstanceSlots>(env, self);
}
} // namespace

void qxVariableActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxVariableActionEventClassSlots>(
        self, env, { { &qxVariableActionEventClassSlots::EVT_VAR_CHANGED, "onvarchanged" } });
}
void qxVariableActionEvent_constructor(EventObject* self, String* type, Atom origin, String* variableAbsoluteId,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &variableEvent(env, self)->m_strVariableAbsoluteId, variableAbsoluteId);
}
String* qxVariableActionEvent_VariableAbsoluteId_get(EventObject* self, MethodEnv* env)
{
    return variableEvent(env, self)->m_strVariableAbsoluteId;
}
EventObject* qxVariableActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxVariableActionEvent, typeOf(env, self), originOf(env, self),
        A(variableEvent(env, self)->m_strVariableAbsoluteId), infoOf(env, self), bubblesOf(env, self),
        cancelableOf(env, self)));
}
String* qxVariableActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxVariableActionEvent", env);
}

namespace {
qxPropertyActionEventInstanceSlots* propertyEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxPropertyActionEventInstanceSlots>(env, self);
}
} // namespace

void qxPropertyActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxPropertyActionEventClassSlots>(
        self, env, { { &qxPropertyActionEventClassSlots::EVT_PROPERTY_CHANGED, "onpropchanged" } });
}
void qxPropertyActionEvent_constructor(EventObject* self, String* type, Atom origin, String* propertyName,
    String* ownerAbsoluteId, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &propertyEvent(env, self)->m_strPropertyName, propertyName);
    store(self, &propertyEvent(env, self)->m_strOwnerAbsoluteId, ownerAbsoluteId);
}
String* qxPropertyActionEvent_PropertyName_get(EventObject* self, MethodEnv* env)
{
    return propertyEvent(env, self)->m_strPropertyName;
}
String* qxPropertyActionEvent_OwnerAbsoluteId_get(EventObject* self, MethodEnv* env)
{
    return propertyEvent(env, self)->m_strOwnerAbsoluteId;
}
EventObject* qxPropertyActionEvent_clone(EventObject* self, MethodEnv* env)
{
    auto* s = propertyEvent(env, self);
    return made(
        construct(env, Type::qxPropertyActionEvent, typeOf(env, self), originOf(env, self), A(s->m_strPropertyName),
            A(s->m_strOwnerAbsoluteId), infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self)));
}
String* qxPropertyActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxPropertyActionEvent", env);
}

namespace {
qxCustomObjectActionEventInstanceSlots* customEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxCustomObjectActionEventInstanceSlots>(env, self);
}
} // namespace

void qxCustomObjectActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxCustomObjectActionEventClassSlots>(
        self, env, { { &qxCustomObjectActionEventClassSlots::EVT_OBJECT_EVENT, "onobjectevent" } });
}
void qxCustomObjectActionEvent_constructor(EventObject* self, String* type, Atom origin, String* customEventName,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &customEvent(env, self)->m_strCustomEventName, customEventName);
}
String* qxCustomObjectActionEvent_CustomEventName_get(EventObject* self, MethodEnv* env)
{
    return customEvent(env, self)->m_strCustomEventName;
}
EventObject* qxCustomObjectActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxCustomObjectActionEvent, typeOf(env, self), originOf(env, self),
        A(customEvent(env, self)->m_strCustomEventName), infoOf(env, self), bubblesOf(env, self),
        cancelableOf(env, self)));
}
String* qxCustomObjectActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxCustomObjectActionEvent", env);
}

namespace {
qxExecuteActionEventInstanceSlots* executeEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxExecuteActionEventInstanceSlots>(env, self);
}
} // namespace

void qxExecuteActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxExecuteActionEventClassSlots>(
        self, env, { { &qxExecuteActionEventClassSlots::EVT_EXECUTE_ACTIONS, "qx_executeactions" } });
}
void qxExecuteActionEvent_constructor(EventObject* self, String* type, Atom origin, Atom actions, Atom eventInfo,
    bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &executeEvent(env, self)->m_vectActions, objectSlotValue(actions));
}
Atom qxExecuteActionEvent_ActionList_get(EventObject* self, MethodEnv* env)
{
    return executeEvent(env, self)->m_vectActions;
}
EventObject* qxExecuteActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxExecuteActionEvent, typeOf(env, self), originOf(env, self),
        executeEvent(env, self)->m_vectActions, infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self)));
}
String* qxExecuteActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxExecuteActionEvent", env);
}

namespace {
qxLinkActionEventInstanceSlots* linkEvent(MethodEnv* env, EventObject* self)
{
    return eventFields<qxLinkActionEventInstanceSlots>(env, self);
}
} // namespace

void qxLinkActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxLinkActionEventClassSlots>(self, env,
        { { &qxLinkActionEventClassSlots::EVT_LINK_PRESS, "onlinkpress" },
            { &qxLinkActionEventClassSlots::EVT_LINK_ROLLOVER, "onlinkrollover" },
            { &qxLinkActionEventClassSlots::EVT_LINK_ROLLOUT, "onlinkrollout" },
            { &qxLinkActionEventClassSlots::EVT_LINK_RELEASE, "onlinkrelease" },
            { &qxLinkActionEventClassSlots::EVT_LINK_RELEASE_OUTSIDE, "onlinkreleaseoutside" } });
}
void qxLinkActionEvent_constructor(EventObject* self, String* type, Atom origin, String* linkId, Atom eventInfo,
    bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    store(self, &linkEvent(env, self)->m_strLinkId, linkId);
}
String* qxLinkActionEvent_LinkId_get(EventObject* self, MethodEnv* env) { return linkEvent(env, self)->m_strLinkId; }
EventObject* qxLinkActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxLinkActionEvent, typeOf(env, self), originOf(env, self),
        A(linkEvent(env, self)->m_strLinkId), infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self)));
}
String* qxLinkActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxLinkActionEvent", env);
}

// ---- qxVariableEvent, qxObjectEvent ----

void qxVariableEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxVariableEventClassSlots>(
        self, env, { { &qxVariableEventClassSlots::VARIABLE_CHANGED, "qx_evt_var_changed" } });
}
void qxVariableEvent_constructor(
    EventObject* self, String* type, Atom variable, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
    store(self, &eventFields<qxVariableEventInstanceSlots>(env, self)->m_oVariable, objectSlotValue(variable));
}
Atom qxVariableEvent_Variable_get(EventObject* self, MethodEnv* env)
{
    return eventFields<qxVariableEventInstanceSlots>(env, self)->m_oVariable;
}
EventObject* qxVariableEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxVariableEvent, typeOf(env, self),
        eventFields<qxVariableEventInstanceSlots>(env, self)->m_oVariable, bubblesOf(env, self),
        cancelableOf(env, self)));
}
String* qxVariableEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxVariableEvent", env); }

void qxObjectEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initTexts<qxObjectEventClassSlots>(self, env,
        { { &qxObjectEventClassSlots::OBJECT_READY, "qx_object_ready" },
            { &qxObjectEventClassSlots::OBJECT_DESTROYED, "qx_object_destroyed" } });
}
void qxObjectEvent_constructor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
}
EventObject* qxObjectEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, Type::qxObjectEvent, typeOf(env, self), bubblesOf(env, self), cancelableOf(env, self)));
}
String* qxObjectEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxObjectEvent", env); }

// ---- qxEventInfo ----

namespace {
qxEventInfoInstanceSlots* eventInfoOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxEventInfoInstanceSlots>(env, self);
}
} // namespace

void qxEventInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxEventInfo_constructor(BaseObject* self, bool timelineEvent, int32_t startTime, int32_t currentTime,
    int32_t seekStartTime, bool seeking, MethodEnv* env)
{
    auto* s = eventInfoOf(env, self);
    s->m_bCancel = false;
    store(self, &s->m_oNameValuePair, newPlainObject(env));
    s->m_bTimelineEvent = timelineEvent;
    s->m_nStartTime = startTime;
    s->m_nCurrentTime = currentTime;
    s->m_nSeekStartTime = seekStartTime;
    s->m_bSeeking = seeking;
}

bool qxEventInfo_Cancel_get(BaseObject* self, MethodEnv* env) { return eventInfoOf(env, self)->m_bCancel; }
void qxEventInfo_Cancel_set(BaseObject* self, bool value, MethodEnv* env) { eventInfoOf(env, self)->m_bCancel = value; }
bool qxEventInfo_TimelineEvent_get(BaseObject* self, MethodEnv* env)
{
    return eventInfoOf(env, self)->m_bTimelineEvent;
}
int32_t qxEventInfo_StartTime_get(BaseObject* self, MethodEnv* env) { return eventInfoOf(env, self)->m_nStartTime; }
int32_t qxEventInfo_CurrentTime_get(BaseObject* self, MethodEnv* env) { return eventInfoOf(env, self)->m_nCurrentTime; }
int32_t qxEventInfo_SeekStartTime_get(BaseObject* self, MethodEnv* env)
{
    return eventInfoOf(env, self)->m_nSeekStartTime;
}
bool qxEventInfo_Seeking_get(BaseObject* self, MethodEnv* env) { return eventInfoOf(env, self)->m_bSeeking; }

// The trigger parameters by the names the data gives them.
void qxEventInfo_AddNameValue(BaseObject* self, String* name, Atom value, MethodEnv* env)
{
    setDynamicProperty(env, eventInfoOf(env, self)->m_oNameValuePair, name ? name : newText(env, "null"), value);
}

Atom qxEventInfo_GetValue(BaseObject* self, String* name, MethodEnv* env)
{
    return dynamicProperty(env, eventInfoOf(env, self)->m_oNameValuePair, name ? name : newText(env, "null"));
}

void qxEventInfo_Destroy(BaseObject* self, MethodEnv* env)
{
    store(self, &eventInfoOf(env, self)->m_oNameValuePair, nullObjectAtom);
}

// ---- qxScopeValueRef: a named value reference (a parameter or a loop value) with the scope it is
// evaluated in ----

namespace {
qxScopeValueRefInstanceSlots* scopeValueRef(MethodEnv* env, BaseObject* self)
{
    return slots<qxScopeValueRefInstanceSlots>(env, self);
}
qdNamedValueRefInstanceSlots* namedRef(MethodEnv* env, BaseObject* self)
{
    return slotsOf<qdNamedValueRefInstanceSlots>(env, scopeValueRef(env, self)->m_oValueRef);
}
} // namespace

void qxScopeValueRef_classInit(ClassClosure*, MethodEnv*) { }
void qxScopeValueRef_constructor(BaseObject* self, Atom scope, Atom ref, MethodEnv* env)
{
    store(self, &scopeValueRef(env, self)->m_oScope, objectSlotValue(scope));
    store(self, &scopeValueRef(env, self)->m_oValueRef, objectSlotValue(ref));
}
String* qxScopeValueRef_Name_get(BaseObject* self, MethodEnv* env) { return namedRef(env, self)->name; }
String* qxScopeValueRef_Type_get(BaseObject* self, MethodEnv* env) { return namedRef(env, self)->type; }
String* qxScopeValueRef_Value_get(BaseObject* self, MethodEnv* env) { return namedRef(env, self)->value; }
Atom qxScopeValueRef_Scope_get(BaseObject* self, MethodEnv* env) { return scopeValueRef(env, self)->m_oScope; }

// ---- qxScopeInfo ----

namespace {
qxScopeInfoInstanceSlots* scopeInfo(MethodEnv* env, BaseObject* self)
{
    return slots<qxScopeInfoInstanceSlots>(env, self);
}
} // namespace

void qxScopeInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxScopeInfo_constructor(BaseObject* self, Atom origin, BaseObject* prevScope, MethodEnv* env)
{
    auto* s = scopeInfo(env, self);
    store(self, &s->m_oPrevScope, A(prevScope));
    store(self, &s->m_oOrigin, objectSlotValue(origin));
    store(self, &s->m_listValueRefs, newPlainObject(env));
    store(self, &s->m_listParams, newPlainObject(env));
}

Atom qxScopeInfo_Origin_get(BaseObject* self, MethodEnv* env) { return scopeInfo(env, self)->m_oOrigin; }
String* qxScopeInfo_AbsoluteId_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, get(env, Member::qxIObject_AbsoluteId, scopeInfo(env, self)->m_oOrigin));
}
Atom qxScopeInfo_Params_get(BaseObject* self, MethodEnv* env) { return scopeInfo(env, self)->m_listParams; }
Atom qxScopeInfo_ValueRefs_get(BaseObject* self, MethodEnv* env) { return scopeInfo(env, self)->m_listValueRefs; }

Atom qxScopeInfo_GetObjectByReference(BaseObject* self, String* ref, bool bError, MethodEnv* env)
{
    return call(env, Member::qxIObject_GetObjectByReference, scopeInfo(env, self)->m_oOrigin, A(ref), A(bError));
}

Atom qxScopeInfo_GetVariable(BaseObject* self, String* name, bool bError, MethodEnv* env)
{
    return call(env, Member::qxIObject_GetVariable, scopeInfo(env, self)->m_oOrigin, A(name), A(bError));
}

namespace {

// The named references of a list (parameters or loop values), by the names the data gives them,
// each bound to the scope it is evaluated in.
void addRefs(MethodEnv* env, Atom entries, Atom refs, Atom boundScope)
{
    if (isNothing(refs))
        return;
    uint32_t count = lengthOf(env, refs);
    for (uint32_t i = 0; i < count; ++i) {
        Atom ref = itemOf(env, refs, i);
        Atom bound = construct(env, Type::qxScopeValueRef, boundScope, ref);
        setDynamicProperty(
            env, entries, atomToString(env->core(), A(slotsOf<qdNamedValueRefInstanceSlots>(env, ref)->name)), bound);
    }
}

Atom ownEntry(MethodEnv* env, Atom entries, String* name)
{
    String* key = name ? name : newText(env, "null");
    return hasDynamicProperty(env, entries, key) ? dynamicProperty(env, entries, key) : nullObjectAtom;
}

} // namespace

void qxScopeInfo_AddParams(BaseObject* self, Atom refs, BaseObject* scope, MethodEnv* env)
{
    addRefs(env, scopeInfo(env, self)->m_listParams, refs, A(scope));
}

void qxScopeInfo_AddValueRefs(BaseObject* self, Atom refs, MethodEnv* env)
{
    addRefs(env, scopeInfo(env, self)->m_listValueRefs, refs, self->toAtom());
}

Atom qxScopeInfo_GetOuterBlockValueRef(BaseObject* self, String* name, MethodEnv* env)
{
    Atom own = ownEntry(env, scopeInfo(env, self)->m_listValueRefs, name);
    if (!isNothing(own)) {
        // A plain record of the reference's kind and value.
        Atom record = newPlainObject(env);
        setDynamicProperty(env, record, "Type", get(env, Member::qxScopeValueRef_Type, own));
        setDynamicProperty(env, record, "Value", get(env, Member::qxScopeValueRef_Value, own));
        return record;
    }
    BaseObject* previous = scopeInfo(env, self)->m_oPrevScope;
    if (!previous)
        return nullObjectAtom;
    return call(env, Member::qxScopeInfo_GetOuterBlockValueRef, previous->toAtom(), A(name));
}

Atom qxScopeInfo_GetValue(BaseObject* self, String* type, String* value, MethodEnv* env)
{
    std::u16string kind = units(type);
    Atom kindAtom = A(type);
    Atom valueAtom = A(value);
    if (kind == u"param") {
        // A parameter no enclosing call defined has no value.
        Atom param = ownEntry(env, scopeInfo(env, self)->m_listParams, value);
        if (isNothing(param))
            return nullObjectAtom;
        return call(env, Member::qxScopeInfo_GetValue, get(env, Member::qxScopeValueRef_Scope, param),
            get(env, Member::qxScopeValueRef_Type, param), get(env, Member::qxScopeValueRef_Value, param));
    }
    if (kind == u"valueref") {
        Atom own = ownEntry(env, scopeInfo(env, self)->m_listValueRefs, value);
        Atom found = isNothing(own) ? qxScopeInfo_GetOuterBlockValueRef(self, value, env) : own;
        if (!isNothing(found)) {
            // The scope's own reference, or the plain record of an outer one.
            kindAtom = get(env, Member::qxScopeValueRef_Type, found);
            valueAtom = get(env, Member::qxScopeValueRef_Value, found);
        } else
            trace(env, u"ERROR: valueref '" + units(value) + u"' is not defined");
    }
    return call(env, Member::qxIObject_GetValue, scopeInfo(env, self)->m_oOrigin, kindAtom, valueAtom);
}

} // namespace mvmplus::courseplayer::compiled

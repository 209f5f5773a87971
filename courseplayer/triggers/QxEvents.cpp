// Trigger events and the records of a firing: the event info and the scope chain with its
// parameters and value references.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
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

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventObject;

namespace {

void initConstants(MethodEnv* env, ClassClosure* cls, std::initializer_list<std::pair<const char*, const char*>> list)
{
    for (auto [name, value] : list)
        initConstant(env, cls, name, textAtom(env, value));
}

Atom eventField(MethodEnv* env, EventObject* self, const char* name) { return field(env, self, name); }

String* describe(EventObject* self, const char* label, MethodEnv* env)
{
    return atomToString(env->core(),
        callMethod(env, self->toAtom(), "formatToString",
            { textAtom(env, label), textAtom(env, "type"), textAtom(env, "bubbles"), textAtom(env, "cancelable"),
                textAtom(env, "eventPhase") }));
}

// The trigger event's own fields after the base's.
void constructActionEvent(
    EventObject* self, String* type, Atom origin, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
    setField(env, self, "m_oOrigin", origin);
    setField(env, self, "m_oEventInfo", eventInfo);
}

void constructSubEvent(
    EventObject* self, String* type, Atom origin, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), origin, eventInfo, A(bubbles), A(cancelable) });
}

// The arguments shared by every trigger event's construction, in constructor order.
Atom typeOf(MethodEnv* env, EventObject* self) { return eventField(env, self, "type"); }
Atom originOf(MethodEnv* env, EventObject* self) { return eventField(env, self, "m_oOrigin"); }
Atom infoOf(MethodEnv* env, EventObject* self) { return eventField(env, self, "m_oEventInfo"); }
Atom bubblesOf(MethodEnv* env, EventObject* self) { return eventField(env, self, "bubbles"); }
Atom cancelableOf(MethodEnv* env, EventObject* self) { return eventField(env, self, "cancelable"); }

EventObject* made(Atom event) { return objectOf<EventObject>(event); }

} // namespace

// ---- qxActionEvent ----

void qxActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self,
        { { "EVT_DRAG_END", "ondragend" }, { "EVT_DRAG_START", "ondragstart" },
            { "EVT_DRAG_DISCONNECT", "ondragdisconnect" }, { "EVT_DRAG_OUT", "ondragout" },
            { "EVT_DRAG_OVER", "ondragover" }, { "EVT_DRAG_CONNECT", "ondragconnect" },
            { "EVT_DRAG_PATH_MOUSE_END", "ondragpathmouseend" }, { "EVT_BEFORE_SLIDE_IN", "onbeforeslidein" },
            { "EVT_TRANSITION_IN", "ontransitionin" }, { "EVT_TRANSITION_IN_COMPLETE", "ontransitionincomplete" },
            { "EVT_TRANSITION_OUT", "ontransitionout" }, { "EVT_TRANSITION_OUT_COMPLETE", "ontransitionoutcomplete" },
            { "EVT_ON_SCREEN", "ononscreen" }, { "EVT_OFF_SCREEN", "onoffscreen" },
            { "EVT_SUBMIT_SLIDE", "onsubmitslide" }, { "EVT_SUBMIT_ALL", "onsubmitallslide" },
            { "EVT_NEXT_SLIDE", "onnextslide" }, { "EVT_PREV_SLIDE", "onprevslide" }, { "EVT_ROLLOVER", "onrollover" },
            { "EVT_ROLLOUT", "onrollout" }, { "EVT_PRESS", "onpress" }, { "EVT_RELEASE", "onrelease" },
            { "EVT_DOUBLE_CLICK", "ondoubleclick" }, { "EVT_CLICK_OUTSIDE", "onclickoutside" },
            { "EVT_RELEASE_OUTSIDE", "onreleaseoutside" }, { "EVT_CLICK_OUTSIDE_OBJECTS", "onclickoutsideobjects" },
            { "EVT_RIGHT_PRESS", "onrightpress" }, { "EVT_RIGHT_RELEASE", "onrightrelease" },
            { "EVT_ZOOM_OPENED", "onzoomopened" }, { "EVT_ZOOM_CLOSED", "onzoomclosed" },
            { "EVT_TIMER_COMPLETE", "timercomplete" }, { "EVT_SLIDE_START", "onslidestart" },
            { "EVT_FINISH_SLIDE", "onfinishslide" }, { "EVT_MOVE_COMPLETE", "onmovecomplete" },
            { "EVT_TIMELINE_COMPLETE", "ontimelinecomplete" },
            { "EVT_ALL_OPEN_TIMELINES_COMPLETE", "onallopentimelinescomplete" },
            { "EVT_TOP_MOST_LAYER", "ontopmostlayer" }, { "EVT_END_TOP_MOST_LAYER", "endtopmostlayer" },
            { "EVT_RECIEVE_FOCUS", "onreceivefocus" }, { "EVT_LOSE_FOCUS", "onlosefocus" },
            { "EVT_BEFORE_SLIDE_JUMP", "onbeforeslidejump" }, { "EVT_MEDIA_COMPLETE", "onmediacomplete" },
            { "EVT_CUSTOM_SLIDE_EVENT", "oncustomslideevent" }, { "EVT_COLLISION_START", "oncollisionstart" },
            { "EVT_COLLISION_END", "oncollisionend" } });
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
    return made(construct(env, ClassNumber::qxActionEvent,
        { typeOf(env, self), originOf(env, self), infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self) }));
}

String* qxActionEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxEvent", env); }

// ---- qxKeyActionEvent ----

void qxKeyActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_KEY_PRESS", "onkeypress" }, { "EVT_ANY_KEY_PRESS", "onanykeypress" } });
}

void qxKeyActionEvent_constructor(EventObject* self, String* type, Atom origin, bool ctrl, bool shift, bool alt,
    int32_t keyCode, String* keyValue, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_bCtrlKey", A(ctrl));
    setField(env, self, "m_bShiftKey", A(shift));
    setField(env, self, "m_bAltKey", A(alt));
    setField(env, self, "m_nKeyCode", Ai(env, keyCode));
    setField(env, self, "m_strKeyValue", A(keyValue));
}

bool qxKeyActionEvent_CtrlKey_get(EventObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bCtrlKey"); }
bool qxKeyActionEvent_ShiftKey_get(EventObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bShiftKey");
}
bool qxKeyActionEvent_AltKey_get(EventObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bAltKey"); }
int32_t qxKeyActionEvent_KeyCode_get(EventObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nKeyCode"));
}
void qxKeyActionEvent_KeyCode_set(EventObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nKeyCode", Ai(env, value));
}
String* qxKeyActionEvent_KeyValue_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strKeyValue"));
}
void qxKeyActionEvent_KeyValue_set(EventObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strKeyValue", A(value));
}

EventObject* qxKeyActionEvent_copy(EventObject* self, String* type, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxKeyActionEvent,
        { A(type), originOf(env, self), field(env, self, "m_bCtrlKey"), field(env, self, "m_bShiftKey"),
            field(env, self, "m_bAltKey"), field(env, self, "m_nKeyCode"), field(env, self, "m_strKeyValue"),
            infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self) }));
}

EventObject* qxKeyActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return qxKeyActionEvent_copy(self, textOrNull(env, typeOf(env, self)), env);
}

String* qxKeyActionEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxKeyActionEvent", env); }

// ---- the subclasses with one or two added fields ----

void qxAnimationActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_ANIMATION_COMPLETE", "onanimationcomplete" } });
}
void qxAnimationActionEvent_constructor(EventObject* self, String* type, Atom origin, String* animationId, bool reverse,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_strAnimationId", A(animationId));
    setField(env, self, "m_bReverse", A(reverse));
}
String* qxAnimationActionEvent_AnimationId_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strAnimationId"));
}
bool qxAnimationActionEvent_Reverse_get(EventObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bReverse");
}
EventObject* qxAnimationActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxAnimationActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_strAnimationId"), field(env, self, "m_bReverse"),
            infoOf(env, self), bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxAnimationActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxAnimationActionEvent", env);
}

void qxVariableActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_VAR_CHANGED", "onvarchanged" } });
}
void qxVariableActionEvent_constructor(EventObject* self, String* type, Atom origin, String* variableAbsoluteId,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_strVariableAbsoluteId", A(variableAbsoluteId));
}
String* qxVariableActionEvent_VariableAbsoluteId_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strVariableAbsoluteId"));
}
EventObject* qxVariableActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxVariableActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_strVariableAbsoluteId"), infoOf(env, self),
            bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxVariableActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxVariableActionEvent", env);
}

void qxPropertyActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_PROPERTY_CHANGED", "onpropchanged" } });
}
void qxPropertyActionEvent_constructor(EventObject* self, String* type, Atom origin, String* propertyName,
    String* ownerAbsoluteId, Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_strPropertyName", A(propertyName));
    setField(env, self, "m_strOwnerAbsoluteId", A(ownerAbsoluteId));
}
String* qxPropertyActionEvent_PropertyName_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strPropertyName"));
}
String* qxPropertyActionEvent_OwnerAbsoluteId_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strOwnerAbsoluteId"));
}
EventObject* qxPropertyActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxPropertyActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_strPropertyName"),
            field(env, self, "m_strOwnerAbsoluteId"), infoOf(env, self), bubblesOf(env, self),
            cancelableOf(env, self) }));
}
String* qxPropertyActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxPropertyActionEvent", env);
}

void qxCustomObjectActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_OBJECT_EVENT", "onobjectevent" } });
}
void qxCustomObjectActionEvent_constructor(EventObject* self, String* type, Atom origin, String* customEventName,
    Atom eventInfo, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_strCustomEventName", A(customEventName));
}
String* qxCustomObjectActionEvent_CustomEventName_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strCustomEventName"));
}
EventObject* qxCustomObjectActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxCustomObjectActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_strCustomEventName"), infoOf(env, self),
            bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxCustomObjectActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxCustomObjectActionEvent", env);
}

void qxExecuteActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "EVT_EXECUTE_ACTIONS", "qx_executeactions" } });
}
void qxExecuteActionEvent_constructor(EventObject* self, String* type, Atom origin, Atom actions, Atom eventInfo,
    bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_vectActions", actions);
}
Atom qxExecuteActionEvent_ActionList_get(EventObject* self, MethodEnv* env)
{
    return field(env, self, "m_vectActions");
}
EventObject* qxExecuteActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxExecuteActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_vectActions"), infoOf(env, self),
            bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxExecuteActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxExecuteActionEvent", env);
}

void qxLinkActionEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self,
        { { "EVT_LINK_PRESS", "onlinkpress" }, { "EVT_LINK_ROLLOVER", "onlinkrollover" },
            { "EVT_LINK_ROLLOUT", "onlinkrollout" }, { "EVT_LINK_RELEASE", "onlinkrelease" },
            { "EVT_LINK_RELEASE_OUTSIDE", "onlinkreleaseoutside" } });
}
void qxLinkActionEvent_constructor(EventObject* self, String* type, Atom origin, String* linkId, Atom eventInfo,
    bool bubbles, bool cancelable, MethodEnv* env)
{
    constructSubEvent(self, type, origin, eventInfo, bubbles, cancelable, env);
    setField(env, self, "m_strLinkId", A(linkId));
}
String* qxLinkActionEvent_LinkId_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strLinkId"));
}
EventObject* qxLinkActionEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxLinkActionEvent,
        { typeOf(env, self), originOf(env, self), field(env, self, "m_strLinkId"), infoOf(env, self),
            bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxLinkActionEvent_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "qxLinkActionEvent", env);
}

// ---- qxVariableEvent, qxObjectEvent ----

void qxVariableEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "VARIABLE_CHANGED", "qx_evt_var_changed" } });
}
void qxVariableEvent_constructor(
    EventObject* self, String* type, Atom variable, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
    setField(env, self, "m_oVariable", variable);
}
Atom qxVariableEvent_Variable_get(EventObject* self, MethodEnv* env) { return field(env, self, "m_oVariable"); }
EventObject* qxVariableEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(env, ClassNumber::qxVariableEvent,
        { typeOf(env, self), field(env, self, "m_oVariable"), bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxVariableEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxVariableEvent", env); }

void qxObjectEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstants(env, self, { { "OBJECT_READY", "qx_object_ready" }, { "OBJECT_DESTROYED", "qx_object_destroyed" } });
}
void qxObjectEvent_constructor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
}
EventObject* qxObjectEvent_clone(EventObject* self, MethodEnv* env)
{
    return made(construct(
        env, ClassNumber::qxObjectEvent, { typeOf(env, self), bubblesOf(env, self), cancelableOf(env, self) }));
}
String* qxObjectEvent_toString(EventObject* self, MethodEnv* env) { return describe(self, "qxObjectEvent", env); }

// ---- qxEventInfo ----

void qxEventInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxEventInfo_constructor(BaseObject* self, bool timelineEvent, int32_t startTime, int32_t currentTime,
    int32_t seekStartTime, bool seeking, MethodEnv* env)
{
    setField(env, self, "m_bCancel", falseAtom);
    setField(env, self, "m_oNameValuePair", newPlainObject(env));
    setField(env, self, "m_bTimelineEvent", A(timelineEvent));
    setField(env, self, "m_nStartTime", Ai(env, startTime));
    setField(env, self, "m_nCurrentTime", Ai(env, currentTime));
    setField(env, self, "m_nSeekStartTime", Ai(env, seekStartTime));
    setField(env, self, "m_bSeeking", A(seeking));
}

bool qxEventInfo_Cancel_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bCancel"); }
void qxEventInfo_Cancel_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bCancel", A(value));
}
bool qxEventInfo_TimelineEvent_get(BaseObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bTimelineEvent");
}
int32_t qxEventInfo_StartTime_get(BaseObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nStartTime"));
}
int32_t qxEventInfo_CurrentTime_get(BaseObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nCurrentTime"));
}
int32_t qxEventInfo_SeekStartTime_get(BaseObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nSeekStartTime"));
}
bool qxEventInfo_Seeking_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bSeeking"); }

void qxEventInfo_AddNameValue(BaseObject* self, String* name, Atom value, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_oNameValuePair"), name ? name : newText(env, "null"), value);
}

Atom qxEventInfo_GetValue(BaseObject* self, String* name, MethodEnv* env)
{
    return getPublicMember(env, field(env, self, "m_oNameValuePair"), name ? name : newText(env, "null"));
}

void qxEventInfo_Destroy(BaseObject* self, MethodEnv* env) { setField(env, self, "m_oNameValuePair", nullObjectAtom); }

// ---- qxScopeValueRef ----

void qxScopeValueRef_classInit(ClassClosure*, MethodEnv*) { }
void qxScopeValueRef_constructor(BaseObject* self, Atom scope, Atom ref, MethodEnv* env)
{
    setField(env, self, "m_oScope", scope);
    setField(env, self, "m_oValueRef", ref);
}
String* qxScopeValueRef_Name_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, getProperty(env, field(env, self, "m_oValueRef"), "name"));
}
String* qxScopeValueRef_Type_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, getProperty(env, field(env, self, "m_oValueRef"), "type"));
}
String* qxScopeValueRef_Value_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, getProperty(env, field(env, self, "m_oValueRef"), "value"));
}
Atom qxScopeValueRef_Scope_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oScope"); }

// ---- qxScopeInfo ----

void qxScopeInfo_classInit(ClassClosure*, MethodEnv*) { }

void qxScopeInfo_constructor(BaseObject* self, Atom origin, BaseObject* prevScope, MethodEnv* env)
{
    setField(env, self, "m_oPrevScope", A(prevScope));
    setField(env, self, "m_oOrigin", origin);
    setField(env, self, "m_listValueRefs", newPlainObject(env));
    setField(env, self, "m_listParams", newPlainObject(env));
}

Atom qxScopeInfo_Origin_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oOrigin"); }
String* qxScopeInfo_AbsoluteId_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, getProperty(env, field(env, self, "m_oOrigin"), "AbsoluteId"));
}
Atom qxScopeInfo_Params_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_listParams"); }
Atom qxScopeInfo_ValueRefs_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_listValueRefs"); }

Atom qxScopeInfo_GetObjectByReference(BaseObject* self, String* ref, bool bError, MethodEnv* env)
{
    return callMethod(env, field(env, self, "m_oOrigin"), "GetObjectByReference", { A(ref), A(bError) });
}

Atom qxScopeInfo_GetVariable(BaseObject* self, String* name, bool bError, MethodEnv* env)
{
    return callMethod(env, field(env, self, "m_oOrigin"), "GetVariable", { A(name), A(bError) });
}

namespace {

void addRefs(BaseObject* self, const char* map, Atom refs, Atom boundScope, MethodEnv* env)
{
    if (isNothing(refs))
        return;
    Atom entries = field(env, self, map);
    uint32_t count = lengthOf(env, refs);
    for (uint32_t i = 0; i < count; ++i) {
        Atom ref = itemOf(env, refs, i);
        Atom bound = construct(env, ClassNumber::qxScopeValueRef, { boundScope, ref });
        setPublicMember(env, entries, atomToString(env->core(), getProperty(env, ref, "name")), bound);
    }
}

Atom ownEntry(MethodEnv* env, BaseObject* self, const char* map, String* name)
{
    Atom entries = field(env, self, map);
    String* key = name ? name : newText(env, "null");
    return hasPublicMember(env, entries, key) ? getPublicMember(env, entries, key) : nullObjectAtom;
}

} // namespace

void qxScopeInfo_AddParams(BaseObject* self, Atom refs, BaseObject* scope, MethodEnv* env)
{
    addRefs(self, "m_listParams", refs, A(scope), env);
}

void qxScopeInfo_AddValueRefs(BaseObject* self, Atom refs, MethodEnv* env)
{
    addRefs(self, "m_listValueRefs", refs, self->toAtom(), env);
}

Atom qxScopeInfo_GetOuterBlockValueRef(BaseObject* self, String* name, MethodEnv* env)
{
    Atom own = ownEntry(env, self, "m_listValueRefs", name);
    if (!isNothing(own)) {
        Atom record = newPlainObject(env);
        setProperty(env, record, "Type", getProperty(env, own, "Type"));
        setProperty(env, record, "Value", getProperty(env, own, "Value"));
        return record;
    }
    Atom previous = field(env, self, "m_oPrevScope");
    if (isNothing(previous))
        return nullObjectAtom;
    return callMethod(env, previous, "GetOuterBlockValueRef", { A(name) });
}

Atom qxScopeInfo_GetValue(BaseObject* self, String* type, String* value, MethodEnv* env)
{
    std::u16string kind = units(type);
    Atom kindAtom = A(type);
    Atom valueAtom = A(value);
    if (kind == u"param") {
        // A parameter no enclosing call defined has no value.
        Atom param = ownEntry(env, self, "m_listParams", value);
        if (isNothing(param))
            return nullObjectAtom;
        return callMethod(env, getProperty(env, param, "Scope"), "GetValue",
            { getProperty(env, param, "Type"), getProperty(env, param, "Value") });
    }
    if (kind == u"valueref") {
        Atom own = ownEntry(env, self, "m_listValueRefs", value);
        Atom found = isNothing(own) ? qxScopeInfo_GetOuterBlockValueRef(self, value, env) : own;
        if (!isNothing(found)) {
            kindAtom = getProperty(env, found, "Type");
            valueAtom = getProperty(env, found, "Value");
        } else
            trace(env, u"ERROR: valueref '" + units(value) + u"' is not defined");
    }
    return callMethod(env, field(env, self, "m_oOrigin"), "GetValue", { kindAtom, valueAtom });
}

} // namespace mvmplus::courseplayer::compiled

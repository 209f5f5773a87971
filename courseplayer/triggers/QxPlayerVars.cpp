// Player variables: "displayCaptions" with its change handler, which tells the frame whether
// captions are shown; their manager neither resets nor resumes them.

#include "generated/courseplayer/triggers/qxPlayerVars.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVar.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVarManager.h"
#include "generated/courseplayer/triggers/qxPlayerVar.h"
#include "generated/courseplayer/triggers/qxPlayerVarManager.h"
#include "generated/courseplayer/triggers/qxVariable.h"
#include "generated/courseplayer/triggers/qxVariableManager.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

EventDispatcherObject* addVariableOfClass(EventDispatcherObject* self, uint32_t number, String* name, String* type,
    String* value, bool resume, MethodEnv* env);

// ---- qxPlayerVar ----

void qxPlayerVar_classInit(ClassClosure*, MethodEnv*) { }

void qxPlayerVar_constructor(EventDispatcherObject* self, Atom data, Atom owner, bool resume, MethodEnv* env)
{
    constructBase(env, self, { data, owner, A(resume) });
}

void qxPlayerVar_Value_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    Atom old = field(env, self, "m_strValue");
    qxVariable_Value_set(self, value, env);
    if (!looseEquals(env, old, value))
        callMethod(env, field(env, self, "m_oObjectOwner"), "VarValueChanged", { self->toAtom() });
}

// ---- qxPlayerVarManager ----

void qxPlayerVarManager_classInit(ClassClosure*, MethodEnv*) { }

void qxPlayerVarManager_constructor(EventDispatcherObject* self, Atom owner, MethodEnv* env)
{
    constructBase(env, self, { nullObjectAtom, owner });
}

void qxPlayerVarManager_InitVariables(EventDispatcherObject*, MethodEnv*) { }
void qxPlayerVarManager_ResetVariables(EventDispatcherObject*, MethodEnv*) { }
void qxPlayerVarManager_Destroy(EventDispatcherObject*, MethodEnv*) { }

EventDispatcherObject* qxPlayerVarManager_AddVariable(
    EventDispatcherObject* self, String* name, String* type, String* value, bool resume, MethodEnv* env)
{
    return addVariableOfClass(self, ClassNumber::qxPlayerVar, name, type, value, resume, env);
}

EventDispatcherObject* qxPlayerVarManager_GetVariable(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    return qxVariableManager_GetVariable(self, name, env);
}

// ---- qxPlayerVars ----

void qxPlayerVars_classInit(ClassClosure* self, MethodEnv* env)
{
    Atom descriptor = newPlainObject(env);
    setProperty(env, descriptor, "id", textAtom(env, "displayCaptions"));
    setProperty(env, descriptor, "type", textAtom(env, "boolean"));
    setProperty(env, descriptor, "defaultValue", trueAtom);
    setProperty(env, descriptor, "onChange", textAtom(env, "UpdateCaptionsState"));
    Atom table = newPlainObject(env);
    setProperty(env, table, "displayCaptions", descriptor);
    setProperty(env, self->toAtom(), "PLAYER_VARS", table);
}

namespace {

Atom descriptors(MethodEnv* env, BaseObject* self)
{
    return getProperty(
        env, objectOf<BaseObject>(getProperty(env, self->toAtom(), "constructor"))->toAtom(), "PLAYER_VARS");
}

} // namespace

void qxPlayerVars_constructor(EventDispatcherObject* self, Atom handler, Atom dataPlayerVars, MethodEnv* env)
{
    Atom data = isNothing(dataPlayerVars) ? newArray(env) : dataPlayerVars;
    setField(env, self, "m_dataPlayerVars", data);
    constructBase(env, self, { handler, handler, nullObjectAtom, trueAtom, textAtom(env, "_playerVars") });
    Atom manager = construct(env, ClassNumber::qxPlayerVarManager, { self->toAtom() });
    setField(env, self, "m_oVariableManager", manager);
    Atom values = newPlainObject(env);
    uint32_t count = lengthOf(env, data);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, data, i);
        setPublicMember(
            env, values, atomToString(env->core(), getProperty(env, entry, "name")), getProperty(env, entry, "value"));
    }
    Atom table = descriptors(env, self);
    for (Atom key : keysOf(env, table)) {
        Atom descriptor = getPublicMember(env, table, atomToString(env->core(), key));
        String* id = atomToString(env->core(), getProperty(env, descriptor, "id"));
        Atom given = hasPublicMember(env, values, id) ? getPublicMember(env, values, id) : undefinedAtom;
        Atom initial = isNothing(given) ? getProperty(env, descriptor, "defaultValue") : given;
        Atom variable = callMethod(env, manager, "AddVariable",
            { A(id), getProperty(env, descriptor, "type"), textAtom(env, textOf(env, initial)), trueAtom });
        callMethod(env, variable, "addEventListener",
            { textAtom(env, "qx_evt_var_changed"), getProperty(env, self->toAtom(), "OnVariableChanged") });
    }
    callMethod(env, self->toAtom(), "SyncPlayerVars");
}

void qxPlayerVars_VarValueChanged(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "VarChanged", { A(variable) });
}

void qxPlayerVars_OnVariableChanged(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "VarChanged", { getProperty(env, A(event), "Variable") });
}

void qxPlayerVars_VarChanged(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    Atom descriptor
        = getPublicMember(env, descriptors(env, self), atomToString(env->core(), getProperty(env, A(variable), "Id")));
    Atom handler
        = getPublicMember(env, self->toAtom(), atomToString(env->core(), getProperty(env, descriptor, "onChange")));
    callFunction(env, handler, { A(variable) });
}

void qxPlayerVars_UpdateCaptionsState(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    Atom event = construct(env, tapestry::course::classFor(tapestry::course::TriggerRole::PlayerEvent),
        { textAtom(env, "qx_set_captions_display"), nullObjectAtom, trueAtom, falseAtom });
    setProperty(env, event, "Data", textAtom(env, textOf(env, getProperty(env, A(variable), "Value"))));
    callMethod(env, field(env, self, "m_oActionHandler"), "DispatchFrameEvent", { event });
}

void qxPlayerVars_SyncPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    Atom table = descriptors(env, self);
    Atom manager = field(env, self, "m_oVariableManager");
    for (Atom key : keysOf(env, table)) {
        Atom descriptor = getPublicMember(env, table, atomToString(env->core(), key));
        Atom variable = callMethod(env, manager, "GetVariable", { getProperty(env, descriptor, "id") });
        callMethod(env, self->toAtom(), "VarChanged", { variable });
    }
}

} // namespace mvmplus::courseplayer::compiled

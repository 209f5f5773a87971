// Player variables: "displayCaptions" with its change handler, which tells the frame whether
// captions are shown; their manager neither resets nor resumes them.

#include "generated/courseplayer/triggers/qxPlayerVars.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/model/Ids/qdPlayerVar.h"
#include "generated/courseplayer/model/Slots/qdPlayerVar.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVar.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVarManager.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Slots/qxVariable.h"
#include "generated/courseplayer/triggers/qxPlayerVar.h"
#include "generated/courseplayer/triggers/qxPlayerVarManager.h"
#include "generated/courseplayer/triggers/qxVariable.h"
#include "generated/courseplayer/triggers/qxVariableManager.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace P = mvmplus::api::Member;

// Shared with code outside the player variables: the class number says which variable class is
// created, so a manager supplies only its own class and passes the remaining arguments through.
EventDispatcherObject* addVariableOfClass(EventDispatcherObject* self, uint32_t number, String* name, String* type,
    String* value, bool resume, MethodEnv* env);

// ---- qxPlayerVar ----

void qxPlayerVar_classInit(ClassClosure*, MethodEnv*) { }

void qxPlayerVar_constructor(EventDispatcherObject* self, Atom data, Atom owner, bool resume, MethodEnv* env)
{
    // The resume flag is boxed with A because the base constructor takes its arguments as a list
    // of atoms.
    constructBase(env, self, { data, owner, A(resume) });
}

// Notifies the owner only when the value differs from the one held before. The comparison is loose
// and uses the incoming value, not what the base setter stored: with "1" held, setting the number
// 1 notifies nobody, while setting "0" does.
void qxPlayerVar_Value_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    // Has to be read before the base setter runs; afterwards the slot may already hold the new
    // value and the comparison would lose its meaning.
    Atom old = A(slots<qxVariableInstanceSlots>(env, self)->m_strValue);
    qxVariable_Value_set(self, value, env);
    if (!looseEquals(env, old, value))
        call(env, Member::qxPlayerVars_VarValueChanged, slots<qxVariableInstanceSlots>(env, self)->m_oObjectOwner,
            self->toAtom());
}

// ---- qxPlayerVarManager ----

void qxPlayerVarManager_classInit(ClassClosure*, MethodEnv*) { }

void qxPlayerVarManager_constructor(EventDispatcherObject* self, Atom owner, MethodEnv* env)
{
    // The base receives null as its data, because the variables are added one by one from the
    // qxPlayerVars constructor.
    constructBase(env, self, { nullObjectAtom, owner });
}

// With these three bodies empty, calling them on this manager leaves its variables, their values
// and their listeners as they were.
void qxPlayerVarManager_InitVariables(EventDispatcherObject*, MethodEnv*) { }
void qxPlayerVarManager_ResetVariables(EventDispatcherObject*, MethodEnv*) { }
void qxPlayerVarManager_Destroy(EventDispatcherObject*, MethodEnv*) { }

EventDispatcherObject* qxPlayerVarManager_AddVariable(
    EventDispatcherObject* self, String* name, String* type, String* value, bool resume, MethodEnv* env)
{
    // The class number is what makes each added variable a qxPlayerVar, and with it gives it the
    // setter that reports changes to the owner.
    return addVariableOfClass(self, ClassNumber::qxPlayerVar, name, type, value, resume, env);
}

EventDispatcherObject* qxPlayerVarManager_GetVariable(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    return qxVariableManager_GetVariable(self, name, env);
}

// ---- qxPlayerVars ----

// The table of the player variables: a plain object of descriptors by id, each a plain object with
// the variable's id, type, default value and the name of its change handler.
void qxPlayerVars_classInit(ClassClosure* self, MethodEnv* env)
{
    // A further variable needs its own descriptor, stored under a key equal to its id: the loops
    // below walk the keys, but VarChanged finds the descriptor by the variable's Id. Its onChange
    // must name a method of qxPlayerVars that accepts the variable.
    Atom descriptor = newPlainObject(env);
    setDynamicProperty(env, descriptor, "id", textAtom(env, "displayCaptions"));
    setDynamicProperty(env, descriptor, "type", textAtom(env, "boolean"));
    // A real boolean here; the constructor turns it into the text "true" before the variable is
    // created.
    setDynamicProperty(env, descriptor, "defaultValue", trueAtom);
    setDynamicProperty(env, descriptor, "onChange", textAtom(env, "UpdateCaptionsState"));
    Atom table = newPlainObject(env);
    setDynamicProperty(env, table, "displayCaptions", descriptor);
    store(self, &classSlots<qxPlayerVarsClassSlots>(self)->PLAYER_VARS, table);
}

namespace {

Atom descriptors(MethodEnv* env) { return statics<qxPlayerVarsClassSlots>(env)->PLAYER_VARS; }
// The key is converted to a string first, so both keys from the table and Ids read from a variable
// can be passed.
Atom descriptorOf(MethodEnv* env, Atom key)
{
    return dynamicProperty(env, descriptors(env), atomToString(env->core(), key));
}
Atom variableManagerOf(MethodEnv* env, BaseObject* self)
{
    return A(slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager);
}

} // namespace

void qxPlayerVars_constructor(EventDispatcherObject* self, Atom handler, Atom dataPlayerVars, MethodEnv* env)
{
    // Without course data an empty array stands in, so the settings loop runs zero times and the
    // variables take their defaults.
    Atom data = isNothing(dataPlayerVars) ? newArray(env) : dataPlayerVars;
    store(self, &slots<qxPlayerVarsInstanceSlots>(env, self)->m_dataPlayerVars, data);
    constructBase(env, self, { handler, handler, nullObjectAtom, trueAtom, textAtom(env, "_playerVars") });
    // The manager gets this object as its owner and is stored before any variable is added, since
    // SyncPlayerVars later reads it back from the slot.
    Atom manager = construct(env, Type::qxPlayerVarManager, self->toAtom());
    store(self, &slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager, manager);
    // The course's settings by name.
    Atom values = newPlainObject(env);
    uint32_t count = lengthOf(env, data);
    for (uint32_t i = 0; i < count; ++i) {
        auto* entry = slotsOf<qdPlayerVarInstanceSlots>(env, itemOf(env, data, i));
        // If a name occurs twice, the later entry wins. Names that have no descriptor are
        // collected too, but never looked up.
        setDynamicProperty(env, values, atomToString(env->core(), A(entry->name)), A(entry->value));
    }
    Atom table = descriptors(env);
    for (Atom key : keysOf(env, table)) {
        Atom descriptor = descriptorOf(env, key);
        String* id = atomToString(env->core(), dynamicProperty(env, descriptor, "id"));
        // A missing setting and one that is present but null or undefined both end in the default.
        // With no entry for displayCaptions the variable starts as "true"; with an entry of
        // "false" it starts as "false".
        Atom given = hasDynamicProperty(env, values, id) ? dynamicProperty(env, values, id) : undefinedAtom;
        Atom initial = isNothing(given) ? dynamicProperty(env, descriptor, "defaultValue") : given;
        Atom variable = call(env, Member::qxVariableManager_AddVariable, manager, A(id),
            dynamicProperty(env, descriptor, "type"), textAtom(env, textOf(env, initial)), trueAtom);
        // A second route to VarChanged beside the setter's direct call: this one depends on the
        // variable dispatching the event. The listener is bound to this object so that
        // OnVariableChanged can use self.
        call(env, P::EventDispatcher_addEventListener, variable, textAtom(env, "qx_evt_var_changed"),
            boundMethod(env, self, nullObjectAtom, Member::qxPlayerVars_OnVariableChanged));
    }
    // Must follow the loop, because it looks up every described variable in the manager. It
    // announces the starting values, which would otherwise go unreported until a later change.
    call(env, Member::qxPlayerVars_SyncPlayerVars, self->toAtom());
}

void qxPlayerVars_VarValueChanged(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    call(env, Member::qxPlayerVars_VarChanged, self->toAtom(), A(variable));
}

void qxPlayerVars_OnVariableChanged(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    call(env, Member::qxPlayerVars_VarChanged, self->toAtom(), get(env, Member::qxVariableEvent_Variable, A(event)));
}

// The change handler the variable's descriptor names.
void qxPlayerVars_VarChanged(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    // The Id leads to the descriptor and its onChange to a property of this object:
    // "displayCaptions" gives "UpdateCaptionsState". Renaming that method without changing the
    // descriptor's text breaks the lookup at run time, not at compile time.
    Atom descriptor = descriptorOf(env, get(env, Member::qxVariable_Id, A(variable)));
    Atom handler
        = dynamicProperty(env, self->toAtom(), atomToString(env->core(), dynamicProperty(env, descriptor, "onChange")));
    callFunction(env, handler, { A(variable) });
}

void qxPlayerVars_UpdateCaptionsState(EventDispatcherObject* self, EventDispatcherObject* variable, MethodEnv* env)
{
    Atom event = construct(env, tapestry::course::classFor(tapestry::course::TriggerRole::PlayerEvent),
        { textAtom(env, "qx_set_captions_display"), nullObjectAtom, trueAtom, falseAtom });
    // Data carries text, not a boolean, so a receiver must compare it with "true" or "false"; the
    // non-empty string "false" would count as true in a plain condition. It is set before the
    // dispatch so that listeners find it filled.
    setAbove(env, event, "Data", textAtom(env, textOf(env, get(env, Member::qxVariable_Value, A(variable)))));
    call(env, Member::qxActionHandler_DispatchFrameEvent, slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler,
        event);
}

// Runs the change handler for every described variable whether or not its value changed, so each
// call sends the captions event again. The handlers therefore have to tolerate repeated calls with
// the same value.
void qxPlayerVars_SyncPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    Atom table = descriptors(env);
    Atom manager = variableManagerOf(env, self);
    for (Atom key : keysOf(env, table)) {
        Atom descriptor = descriptorOf(env, key);
        Atom variable
            = call(env, Member::qxVariableManager_GetVariable, manager, dynamicProperty(env, descriptor, "id"));
        call(env, Member::qxPlayerVars_VarChanged, self->toAtom(), variable);
    }
}

} // namespace mvmplus::courseplayer::compiled

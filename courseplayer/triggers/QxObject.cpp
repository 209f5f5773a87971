// qxObject: identity, the place in the object tree and dotted references, properties, typed values
// and variables, the wiring of variable and property triggers, listener bookkeeping, action groups.

#include "generated/courseplayer/triggers/qxObject.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ObjectFields.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/courseplayer/model/Ids/qdActionGroup.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Ids/qdEvtVariableChange.h"
#include "generated/courseplayer/model/Ids/qdInteraction.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Slots/qdActionGroup.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Slots/qdEvtVariableChange.h"
#include "generated/courseplayer/model/Slots/qdInteraction.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxListEvents.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/qxListEvents.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::ObjectFields;
using tapestry::triggers::objectFields;
using tapestry::triggers::trace;
namespace P = mvmplus::api::Member;
namespace B = mvmplus::builtin::Member;

namespace {

qxObjectInstanceSlots* objectSlotsOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxObjectInstanceSlots>(env, self);
}

// A value's text, the empty text for no value (null or undefined).
std::u16string textOrEmpty(MethodEnv* env, Atom value)
{
    return isNothing(value) ? std::u16string() : textOf(env, value);
}

// Asked through the interface, so it serves the engine object and its display twin alike.
std::u16string absoluteId(MethodEnv* env, Atom object)
{
    return textOf(env, get(env, Member::qxIObject_AbsoluteId, object));
}

// The display twin of the engine object (the object sprite, base of slides, layers and stage
// objects) shares these bodies; its lookup lines carry no method tag of the non-visual object, a
// dotted variable is asked of the object found without an error of its own, and a property it
// lacks has the empty type.
bool displayTwin(Atom object)
{
    return atomIsObject(object) && dynamic_cast<tapestry::DisplayObject*>(atomObject(object)) != nullptr;
}

// The line of a destroyed object that `caller` returns or reads: " - qxObject::<operation>" from the
// engine object, " - <operation>" from its display twin.
void traceDestroyed(MethodEnv* env, Atom object, const char* operation, Atom caller)
{
    // Only traces: the callers go on and still return or read the destroyed object.
    if (atomToBoolean(get(env, Member::qxIObject_ObjectDestroyed, object)))
        trace(env,
            u"ERROR: The object has already been destroyed: " + absoluteId(env, object) + u" - "
                + (displayTwin(caller) ? u"" : u"qxObject::") + u(operation));
}

Atom newDictionary(MethodEnv* env)
{
    // The argument true asks for weak keys, so the bookkeeping alone does not keep a dispatcher or
    // a listener alive.
    return constructClass(env, env->toplevel()->builtinClass(builtin::ClassNumber::Dictionary), { trueAtom });
}

// The bound handler of the object, made once.
template <class Method> Atom handlerOf(MethodEnv* env, BaseObject* self, const Method& method)
{
    // The same function comes back for the same method. AddListener recognises a repeated
    // listener, and RemoveListener finds it again, by that identity.
    return boundMethod(env, self, *objectFields(env, self).handlers, method);
}

Atom child(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom children = *objectFields(env, self).listChildren;
    String* key = newText(env, id);
    // A missing id gives null and not undefined. The children are also gone after Destroy, and
    // every id is missing then.
    if (!atomIsObject(children) || !hasDynamicProperty(env, children, key))
        return nullObjectAtom;
    return dynamicProperty(env, children, key);
}

Atom lookupFrom(MethodEnv* env, Atom object, const std::u16string& rest, bool bError)
{
    // An empty rest makes the object return itself, which is how a chain of lookups ends.
    return call(env, Member::qxIObject_GetObjectByReference, object, textAtom(env, rest), A(bError));
}

// A field of the data record that its kind may lack (undefined then): the engine object takes a
// record of any kind, and the kinds that carry an LMS id (or an id without being an engine object's
// record) declare it each on their own.
Atom ownRecordField(MethodEnv* env, Atom record, const char* name)
{
    return atomIsObject(record) && hasDynamicProperty(env, record, name) ? dynamicProperty(env, record, name)
                                                                         : undefinedAtom;
}

} // namespace

void qxObject_classInit(ClassClosure* self, MethodEnv* env)
{
    // "_player", "_parent" and "_this" appear again as literals in GetObjectByReference, so a
    // change here has to be made there too.
    auto* statics = classSlots<qxObjectClassSlots>(self);
    store(self, &statics->SCOPE_PLAYER, newText(env, "_player"));
    store(self, &statics->SCOPE_PARENT, newText(env, "_parent"));
    store(self, &statics->SCOPE_THIS, newText(env, "_this"));
    store(self, &statics->SCOPE_INVALID, newText(env, "_invalid"));
}

// Works in a fixed order: all fields first, then the ids, the variables, the triggers, and the
// entry into the parent last. The later steps call back into this object's methods, which read the
// fields set before.
void qxObject_constructor(
    EventDispatcherObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = objectSlotsOf(env, self);
    store(self, &s->m_strId, newText(env, ""));
    store(self, &s->m_strFullId, newText(env, ""));
    store(self, &s->m_strLMSId, newText(env, ""));
    store(self, &s->m_oVariableManager, nullObjectAtom);
    store(self, &s->m_listPropListeners, nullObjectAtom);
    store(self, &s->m_oEventController, nullObjectAtom);
    s->m_nListenerCount = 0;
    s->m_bObjectDestroyed = false;
    // The cache for handlerOf; it must exist before the triggers are wired below, as they ask for
    // bound handlers.
    store(self, &s->m_oHandlers, newPlainObject(env));
    store(self, &s->m_listChildren, newPlainObject(env));
    store(self, &s->m_arrChildOrder, newArray(env));
    store(self, &s->m_dictListeners, newDictionary(env));
    store(self, &s->m_listParentEvents, construct(env, Type::qxListEvents));
    store(self, &s->m_oActionHandler, objectSlotValue(handler));
    // Stored before any trigger is wired, since a trigger's reference may start with "_parent".
    store(self, &s->m_oObjectParent, objectSlotValue(parent));
    store(self, &s->m_dataObject, objectSlotValue(data));
    s->m_bObjectReady = ready;
    // Null when the data is not an engine object's record. The ids are still read from such data
    // by name, but variables and events are taken only from a real record.
    qdObjectInstanceSlots* record = optionalSlotsOf<qdObjectInstanceSlots>(env, data);
    if (atomIsObject(data)) {
        Atom dataId = record ? A(record->id) : ownRecordField(env, data, "id");
        store(self, &s->m_strId, newText(env, isNothing(dataId) ? std::u16string() : textOf(env, dataId)));
        Atom lmsid = ownRecordField(env, data, "lmsid");
        if (lmsid != undefinedAtom)
            store(self, &s->m_strLMSId, newText(env, textOf(env, lmsid)));
    }
    // An id passed in wins over the one in the data; a null or empty one leaves the data's id in
    // place.
    if (id && !id->isEmpty())
        store(self, &s->m_strId, id);
    // Comes after the id is final. With "a" in the data, "b" passed in and no LMS id, both ids end
    // up as "b".
    if (!s->m_strLMSId || s->m_strLMSId->isEmpty())
        store(self, &s->m_strLMSId, s->m_strId);
    if (record) {
        // Variables come before events, because InitVariableEvents looks up the variables that its
        // triggers watch.
        if (record->variables)
            call(env, Member::qxObject_InitVariableManager, self->toAtom(), A(record->variables));
        if (record->events) {
            call(env, Member::qxObject_InitVariableEvents, self->toAtom(), A(record->events));
            call(env, Member::qxObject_InitPropertyEvents, self->toAtom(), A(record->events));
        }
    }
    // Last, so that the parent receives an object whose ids, variables and triggers are ready.
    if (atomIsObject(parent))
        call(env, Member::qxIObjectContainer_AddChildObject, parent, self->toAtom());
}

// Type and absolute id, as in "qxobject:slide.box". Both are read through the interface, so a
// class with its own type name shows that name.
String* qxObject_toString(EventDispatcherObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    return newText(env, textOf(env, get(env, Member::qxIObject_ObjectType, me)) + u":" + absoluteId(env, me));
}

bool qxObject_Active_get(EventDispatcherObject*, MethodEnv*) { return true; }
Atom qxObject_EventController_get(EventDispatcherObject* self, MethodEnv* env)
{
    return *objectFields(env, self).eventController;
}
void qxObject_EventController_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    store(self, objectFields(env, self).eventController, objectSlotValue(value));
}
bool qxObject_ObjectDestroyed_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectSlotsOf(env, self)->m_bObjectDestroyed;
}
bool qxObject_ObjectReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectSlotsOf(env, self)->m_bObjectReady;
}
String* qxObject_ObjectType_get(EventDispatcherObject*, MethodEnv* env) { return newText(env, "qxobject"); }
// Does nothing at this level, so it may be called on any engine object.
void qxObject_Highlight(EventDispatcherObject*, bool, MethodEnv*) { }
String* qxObject_Id_get(EventDispatcherObject* self, MethodEnv* env) { return *objectFields(env, self).id; }
String* qxObject_LMSId_get(EventDispatcherObject* self, MethodEnv* env) { return *objectFields(env, self).lmsId; }
Atom qxObject_ObjectParent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectSlotsOf(env, self)->m_oObjectParent;
}

// Built from the parents' ids and then kept: a box in a layer in a slide gives "slide.layer.box".
// After the first call a change of parent or id no longer shows in it.
String* qxObject_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    String** fullId = objectFields(env, self).fullId;
    // An empty text means not built yet, so an object whose path is empty builds it anew on each
    // call.
    if (*fullId && !(*fullId)->isEmpty())
        return *fullId;
    std::u16string id = textOrEmpty(env, get(env, Member::qxIObject_Id, self->toAtom()));
    for (Atom ancestor = get(env, Member::qxIObject_ObjectParent, self->toAtom()); atomIsObject(ancestor);
         ancestor = get(env, Member::qxIObject_ObjectParent, ancestor)) {
        std::u16string ancestorId = textOrEmpty(env, get(env, Member::qxIObject_Id, ancestor));
        // The course root ends the climb and does not appear in the path.
        if (ancestorId == u"_player")
            break;
        id = ancestorId + u"." + id;
    }
    store(self, fullId, newText(env, id));
    return newText(env, id);
}

// Resolves one part of the reference and hands the rest to the object found. "_parent.box" asks
// the parent for "box", which asks that child for the empty reference, and the child returns
// itself. The reserved words are tried before the children, so a child with such an id cannot be
// reached by it.
Atom qxObject_GetObjectByReference(EventDispatcherObject* self, String* ref, bool bError, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitFirst(units(ref));
    Atom handler = *objectFields(env, self).actionHandler;
    Atom next = nullObjectAtom;
    if (path.head.empty() || path.head == u"_this") {
        if (path.rest.empty()) {
            // A destroyed object is reported but returned all the same.
            traceDestroyed(env, me, "GetObjectByReference", me);
            return me;
        }
        // Only "_this" or an empty part was used up, so the same object goes on with the rest.
        return lookupFrom(env, me, path.rest, bError);
    }
    if (path.head == u"_parent")
        next = *objectFields(env, self).objectParent;
    else if (path.head == u"_player")
        next = handler;
    else if (path.head == u"_playerVars")
        next = atomIsObject(handler) ? get(env, Member::qxActionHandler_PlayerVars, handler) : nullObjectAtom;
    else if (path.head == u"_currentSlide") {
        // Two steps, the window and then its slide. Either may be missing, and the reference then
        // counts as not found.
        Atom window = atomIsObject(handler)
            ? call(env, Member::qxActionHandler_GetSlideWindow, handler, textAtom(env, "_current"))
            : nullObjectAtom;
        next = atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
    } else
        next = child(env, self, path.head);
    // A missing parent, course root or current slide reads as a reference that does not exist.
    if (atomIsObject(next))
        return lookupFrom(env, next, path.rest, bError);
    // The object where the search stopped writes the message. If "_parent.box.icon" fails at the
    // last part, the line names "icon" and the scope of the box, not the full reference or the
    // object first asked.
    std::u16string where = u"' does not exist in this scope: " + absoluteId(env, me);
    if (!displayTwin(me))
        where += std::u16string(u" : qxObject::GetObjectByReference") + (bError ? u"" : u" 3");
    // `bError` chooses between error and warning only; the result is null in both cases.
    trace(env, (bError ? u"ERROR: The object '" : u"WARNING: The object '") + units(ref) + where);
    return nullObjectAtom;
}

ArrayObject* qxObject_GetObjectList(EventDispatcherObject* self, MethodEnv* env)
{
    // The order the children were added in, whatever order the map by id enumerates in.
    Atom list = newArray(env);
    // Each call fills a new array, so the caller may change the list without touching the object
    // tree.
    for (Atom child : tapestry::triggers::childrenInOrder(env, self->toAtom()))
        push(env, list, child);
    return objectOf<ArrayObject>(list);
}

// A property that the data names (a property trigger's or a property action's name).
Atom qxObject_GetProperty(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Split at the last dot: "_parent.box.x" asks for the property "x" of the object
    // "_parent.box".
    Split path = splitLast(units(name));
    if (!path.dotted) {
        if (name && hasDynamicProperty(env, me, name)) {
            traceDestroyed(env, me, "GetProperty", me);
            return dynamicProperty(env, me, name);
        }
        // A missing property is reported and read as null, so a caller cannot tell it from a
        // property whose value is null.
        trace(env,
            u"ERROR: The property '" + units(name) + u"' does not exist in this object: " + absoluteId(env, me)
                + (displayTwin(me) ? std::u16string() : std::u16string(u" - qxObject::GetProperty")));
        return nullObjectAtom;
    }
    // Looked up with errors on, so a missing owner has already been traced and the null below
    // needs no line of its own.
    Atom owner = call(env, Member::qxIObject_GetObjectByReference, me, textAtom(env, path.head), trueAtom);
    if (!atomIsObject(owner))
        return nullObjectAtom;
    // `me` is passed as the caller, because the form of the line follows the object that was asked
    // first.
    traceDestroyed(env, owner, "GetProperty", me);
    // The name left over has no dot, so an owner running this body answers from its own
    // properties.
    return call(env, Member::qxIObject_GetProperty, owner, textAtom(env, path.rest));
}

// Uses the same split as GetProperty but writes, and gives no line when the owner is already
// destroyed.
void qxObject_SetProperty(EventDispatcherObject* self, String* name, Atom value, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitLast(units(name));
    if (!path.dotted) {
        // Only an existing property is written. Without the check a misspelt name in the data
        // could add a new property instead of being reported.
        if (name && hasDynamicProperty(env, me, name))
            setDynamicProperty(env, me, name, value);
        else
            trace(env,
                u"ERROR: The property '" + units(name) + u"' does not exist in this object: " + absoluteId(env, me));
        return;
    }
    Atom owner = call(env, Member::qxIObject_GetObjectByReference, me, textAtom(env, path.head), trueAtom);
    // Without an owner nothing is written; the lookup has traced the reason.
    if (atomIsObject(owner))
        call(env, Member::qxIObject_SetProperty, owner, textAtom(env, path.rest), value);
}

// Looks at this object only: a dotted name is not split here and is taken as a plain property
// name.
String* qxObject_GetPropertyType(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    // A name the object does not have reads as an undefined value (the display twin: no type).
    bool has = name && hasDynamicProperty(env, self->toAtom(), name);
    if (!has && displayTwin(self->toAtom()))
        return newText(env, "");
    Atom value = has ? dynamicProperty(env, self->toAtom(), name) : undefinedAtom;
    // The default also covers null, as typeof does in the script language.
    const char* type = "object";
    // Functions and XML are objects too, so they need tests of their own, or they would fall to
    // the default "object".
    if (value == undefinedAtom)
        type = "undefined";
    else if (atomIsBoolean(value))
        type = "boolean";
    else if (atomIsNumber(value))
        type = "number";
    else if (atomIsString(value))
        type = "string";
    else if (atomIsObject(value) && env->toplevel()->builtinClass(kClassFunction)->isInstance(value))
        type = "function";
    else if (atomIsObject(value) && (asXML(value) || asXMLList(value)))
        type = "xml";
    return newText(env, type);
}

// Turns a typed text from the data into a value. The kinds string, number and boolean take the
// text itself, property and var take it as a reference, and an unknown kind gives null without a
// trace.
Atom qxObject_GetValue(EventDispatcherObject* self, String* type, String* value, MethodEnv* env)
{
    std::u16string kind = units(type);
    if (kind == u"string")
        return A(value);
    // The usual conversion of the language: "12.5" gives 12.5, and text that is no number gives
    // NaN.
    if (kind == u"number")
        return num(env, toNumber(A(value)));
    // Only the exact text "true" is true; "True" and "1" give false.
    if (kind == u"boolean")
        return A(units(value) == u"true" && value);
    if (kind == u"property")
        return call(env, Member::qxIObject_GetProperty, self->toAtom(), A(value));
    if (kind == u"var") {
        // Looked up with errors on, so a missing variable is traced and then reads as null.
        Atom variable = call(env, Member::qxIObject_GetVariable, self->toAtom(), A(value), trueAtom);
        return atomIsObject(variable) ? get(env, Member::qxVariable_Value, variable) : nullObjectAtom;
    }
    return nullObjectAtom;
}

// A name without a dot is looked for in this object's own variables and not in its parents'. A
// dotted name goes to the object before the last dot: "_player.score" asks the course root for
// "score".
EventDispatcherObject* qxObject_GetVariable(EventDispatcherObject* self, String* name, bool bError, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitLast(units(name));
    Atom result = nullObjectAtom;
    if (!path.dotted) {
        traceDestroyed(env, me, "GetVariable", me);
        // The manager exists only once InitVariableManager has run; an object without variables
        // has none, and the name counts as missing.
        Atom manager = A(*objectFields(env, self).variableManager);
        if (atomIsObject(manager))
            result = call(env, Member::qxVariableManager_GetVariable, manager, A(name));
    } else {
        Atom owner = call(env, Member::qxIObject_GetObjectByReference, me, textAtom(env, path.head), A(bError));
        if (atomIsObject(owner)) {
            traceDestroyed(env, owner, "GetVariable", me);
            // The display twin asks quietly and leaves the error line to the check below.
            result = call(env, Member::qxIObject_GetVariable, owner, textAtom(env, path.rest),
                A(displayTwin(me) ? false : bError));
        } else
            trace(env, u"ERROR: The variable does not exist: " + absoluteId(env, me) + u" - GetVariable");
    }
    // With `bError` false a missing variable gives null without this line, which suits callers
    // that only want to know.
    if (!atomIsObject(result) && bError)
        trace(env,
            u"ERROR: The variable '" + units(name) + u"' does not exist in this scope: " + absoluteId(env, me)
                + (displayTwin(me) ? std::u16string() : std::u16string(u" - qxObject::GetVariable")));
    return objectOf<EventDispatcherObject>(result);
}

// Null, not an empty list, for an object without a variable manager.
ArrayObject* qxObject_GetVariableList(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = A(*objectFields(env, self).variableManager);
    return atomIsObject(manager) ? objectOf<ArrayObject>(call(env, Member::qxVariableManager_GetVariableList, manager))
                                 : nullptr;
}

// Asks the object's own manager and traces nothing. A dotted name is not followed to another
// object, unlike in GetVariable.
bool qxObject_VariableExists(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom manager = A(*objectFields(env, self).variableManager);
    return atomIsObject(manager) && atomIsObject(call(env, Member::qxVariableManager_GetVariable, manager, A(name)));
}

// Changes a variable of this object only; the name is handed to its own manager as it stands,
// without a split at the dots.
void qxObject_AdjustVar(EventDispatcherObject* self, String* name, String* operator_, String* value, MethodEnv* env)
{
    Atom manager = A(*objectFields(env, self).variableManager);
    Atom variable
        = atomIsObject(manager) ? call(env, Member::qxVariableManager_GetVariable, manager, A(name)) : nullObjectAtom;
    // An object without a manager ends here as well, with the same line as an unknown name.
    if (!atomIsObject(variable)) {
        trace(env,
            u"ERROR: The variable '" + units(name) + u"' does not exist in this scope: "
                + absoluteId(env, self->toAtom()) + u" - AdjustVar");
        return;
    }
    call(env, Member::qxVariable_AdjustVar, variable, A(operator_), A(value), falseAtom);
}

void qxObject_InitVariableManager(EventDispatcherObject* self, Atom variables, MethodEnv* env)
{
    Atom manager = construct(env, Type::qxVariableManager, variables, self->toAtom());
    ObjectFields fields = objectFields(env, self);
    // Stored before the variables are initialised, so that a lookup through GetVariable during
    // that step already finds the manager.
    store(self, fields.variableManager, manager);
    call(env, Member::qxVariableManager_InitVariables, manager);
}

// Goes through the record's whole event list and takes only the variable triggers;
// InitPropertyEvents runs over the same list for the property triggers.
void qxObject_InitVariableEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    Atom me = self->toAtom();
    uint32_t count = lengthOf(env, events);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, events, i);
        if (!isA(env, entry, Type::qdEvtVariableChange))
            continue;
        auto* trigger = slotsOf<qdEvtVariableChangeInstanceSlots>(env, entry);
        // Resolved once, here: the variable has to exist already, in this object or at the end of
        // the dotted path.
        Atom variable = call(env, Member::qxIObject_GetVariable, me, A(trigger->varname), trueAtom);
        if (!atomIsObject(variable)) {
            trace(env, u"ERROR: Could not add the onvarchanged event to " + absoluteId(env, me));
            // One trigger that cannot be wired does not keep the others from being wired.
            continue;
        }
        // Two triggers on the same variable share target, type and handler, so AddListener
        // registers the handler once. One change then gives one event, and the priority of the
        // first trigger holds.
        call(env, Member::qxIObject_AddListener, me, variable, textAtom(env, "qx_evt_var_changed"),
            handlerOf(env, self, Member::qxObject_OnVariableChangedEvent), Ai(env, trigger->priority));
    }
}

// Turns the variable's own event into an "onvarchanged" event of this object. It carries the
// variable's absolute id, since one handler serves all watched variables and the receiver has to
// tell them apart.
void qxObject_OnVariableChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom variable = get(env, Member::qxVariableEvent_Variable, A(event));
    Atom trigger = construct(env, Type::qxVariableActionEvent, textAtom(env, "onvarchanged"), self->toAtom(),
        get(env, Member::qxVariable_AbsoluteId, variable));
    call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), trigger);
}

void qxObject_InitPropertyEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    Atom me = self->toAtom();
    uint32_t count = lengthOf(env, events);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, events, i);
        if (!isA(env, entry, Type::qdEvtPropertyChange))
            continue;
        auto* trigger = slotsOf<qdEvtPropertyChangeInstanceSlots>(env, entry);
        // An empty reference or "_this" means the object itself. Any other owner must already be
        // in the object tree, as the lookup is not repeated later.
        Atom owner = call(env, Member::qxIObject_GetObjectByReference, me, A(trigger->objref), trueAtom);
        Atom name = A(trigger->propname);
        // The owner keeps the handler in its own watch list and calls it directly, so this does
        // not pass through AddListener or its count.
        if (atomIsObject(owner))
            call(env, Member::qxIObject_AddPropertyListener, owner, name,
                handlerOf(env, self, Member::qxObject_OnPropertyChangedEvent));
        else
            trace(env, u"ERROR: Unable to add property listener: " + textOf(env, name));
    }
}

// The parameters match the call in CheckPropertyChanged: the object that owns the property and the
// property's name. The change goes out as an "onpropchanged" event of this object, not of the
// owner.
void qxObject_OnPropertyChangedEvent(EventDispatcherObject* self, Atom owner, String* name, MethodEnv* env)
{
    Atom trigger = construct(env, Type::qxPropertyActionEvent, textAtom(env, "onpropchanged"), self->toAtom(), A(name),
        get(env, Member::qxIObject_AbsoluteId, owner));
    call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), trigger);
}

// The watched properties: a plain object of records by the property's name (the data names it),
// each with its listeners ("vectListeners") and the value last seen ("Value").
void qxObject_AddPropertyListener(EventDispatcherObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The property must exist when the watch begins, because its value is read at once for the
    // comparison.
    if (!name || !hasDynamicProperty(env, me, name)) {
        trace(env, u"ERROR: The property '" + units(name) + u"' does not exist in the object " + absoluteId(env, me));
        return;
    }
    ObjectFields fields = objectFields(env, self);
    Atom watches = *fields.propListeners;
    // The first watch starts the check on the player's "enterFrame"; one check serves all
    // properties watched later. The object needs its action handler by then, as the player is
    // reached through it.
    if (!atomIsObject(watches)) {
        watches = newPlainObject(env);
        store(self, fields.propListeners, watches);
        Atom player = get(env, Member::qxActionHandler_Player, *fields.actionHandler);
        call(env, Member::qxIObject_AddListener, me, player, textAtom(env, "enterFrame"),
            handlerOf(env, self, Member::qxObject_CheckPropertyChanged), Ai(env, 0));
    }
    if (!hasDynamicProperty(env, watches, name)) {
        Atom record = newPlainObject(env);
        setDynamicProperty(env, record, "vectListeners", newArray(env));
        // The value at the start of the watch is the baseline, so a listener hears of later
        // changes only. Listeners added later share this record and its value.
        setDynamicProperty(env, record, "Value", dynamicProperty(env, me, name));
        setDynamicProperty(env, watches, name, record);
    }
    Atom listeners = dynamicProperty(env, dynamicProperty(env, watches, name), "vectListeners");
    // The same function is entered once, so a repeated call does not make it run twice for a
    // change.
    if (atomToInt32(call(env, B::Array_indexOf, listeners, A(listener))) < 0)
        push(env, listeners, A(listener));
}

// Compares each watched property with the value last seen and calls the listeners of those that
// differ. A value that changes and changes back between two checks goes unnoticed.
void qxObject_CheckPropertyChanged(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom watches = *objectFields(env, self).propListeners;
    for (Atom name : keysOf(env, watches)) {
        String* key = atomToString(env->core(), name);
        Atom record = dynamicProperty(env, watches, key);
        Atom current = dynamicProperty(env, me, key);
        // Loose comparison: a change from 1 to "1" is not a change here.
        if (looseEquals(env, dynamicProperty(env, record, "Value"), current))
            continue;
        // Stored before the listeners run. A listener that calls UpdatePropertyListeners would
        // otherwise meet the same difference again and be called without end.
        setDynamicProperty(env, record, "Value", current);
        Atom listeners = dynamicProperty(env, record, "vectListeners");
        // The length is read on each turn, so a listener added to this property during the calls
        // is called too.
        for (uint32_t i = 0; i < lengthOf(env, listeners); ++i)
            callFunction(env, itemOf(env, listeners, i), { me, A(key) });
    }
}

void qxObject_UpdatePropertyListeners(EventDispatcherObject* self, MethodEnv* env)
{
    // Lets a caller have changes reported at once instead of at the next frame. No event is at
    // hand, so null is passed; the check does not look at it. Without any watch there is nothing
    // to go through.
    if (atomIsObject(*objectFields(env, self).propListeners))
        call(env, Member::qxObject_CheckPropertyChanged, self->toAtom(), nullObjectAtom);
}

// At this level it comes down to a check of the watched properties, asked through the interface so
// that a class with its own check is respected.
void qxObject_ExecuteDeferredActions(EventDispatcherObject* self, MethodEnv* env)
{
    call(env, Member::qxIObject_UpdatePropertyListeners, self->toAtom());
}

void qxObject_RemovePropertyListener(
    EventDispatcherObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    Atom watches = *objectFields(env, self).propListeners;
    // Removing from a property that was never watched is allowed and does nothing.
    if (!atomIsObject(watches) || !name || !hasDynamicProperty(env, watches, name))
        return;
    Atom listeners = dynamicProperty(env, dynamicProperty(env, watches, name), "vectListeners");
    int32_t at = atomToInt32(call(env, B::Array_indexOf, listeners, A(listener)));
    // Only the listener goes. The record stays even when its list is empty, and the frame check
    // keeps its value current, so a listener added again later does not hear of old changes.
    if (at >= 0)
        call(env, B::Array_splice, listeners, Ai(env, at), Ai(env, 1));
}

namespace {

// The record of (target, listener, type), made on the way when `create`: dictionaries by target and
// by listener, then a plain object by the event type (the data names it) holding {Created}.
Atom listenerRecord(MethodEnv* env, BaseObject* self, Atom target, String* type, Atom listener, bool create)
{
    // Goes down three levels and stops with null at the first missing one unless `create` is set,
    // so a mere search leaves no empty entries behind.
    BaseObject* targets = objectSlotsOf(env, self)->m_dictListeners;
    Atom byListener = targets->getAtomProperty(target);
    if (!atomIsObject(byListener)) {
        if (!create)
            return nullObjectAtom;
        byListener = newDictionary(env);
        targets->setAtomProperty(target, byListener);
    }
    Atom byType = atomObject(byListener)->getAtomProperty(listener);
    if (!atomIsObject(byType)) {
        if (!create)
            return nullObjectAtom;
        byType = newPlainObject(env);
        atomObject(byListener)->setAtomProperty(listener, byType);
    }
    // A property key needs a text, so a null type is filed under "null".
    String* key = type ? type : newText(env, "null");
    if (!hasDynamicProperty(env, byType, key)) {
        if (!create)
            return nullObjectAtom;
        Atom record = newPlainObject(env);
        // Starts as false so that AddListener can tell a new record from one that is already
        // registered.
        setDynamicProperty(env, record, "Created", falseAtom);
        setDynamicProperty(env, byType, key, record);
    }
    return dynamicProperty(env, byType, key);
}

} // namespace

// Registers with the dispatcher and keeps a record under target, listener and type. Use it
// together with RemoveListener: a listener added to the dispatcher directly is unknown to the
// bookkeeping.
void qxObject_AddListener(EventDispatcherObject* self, BaseObject* dispatcher, String* type, FunctionObject* listener,
    int32_t priority, MethodEnv* env)
{
    Atom target = A(dispatcher);
    if (!atomIsObject(target))
        return;
    Atom record = listenerRecord(env, self, target, type, A(listener), true);
    // The same three again are ignored, even with another priority; to change the priority, remove
    // the listener first.
    if (atomToBoolean(dynamicProperty(env, record, "Created")))
        return;
    setDynamicProperty(env, record, "Created", trueAtom);
    // Moves together with "Created", so it counts the registrations in force and not the records.
    objectSlotsOf(env, self)->m_nListenerCount += 1;
    // The two false values are no capture phase and no weak reference, so the dispatcher holds the
    // listener until it is removed.
    call(env, P::IEventDispatcher_addEventListener, target, A(type), A(listener), falseAtom, Ai(env, priority),
        falseAtom);
}

void qxObject_RemoveListener(
    EventDispatcherObject* self, BaseObject* dispatcher, String* type, FunctionObject* listener, MethodEnv* env)
{
    Atom target = A(dispatcher);
    if (!atomIsObject(target))
        return;
    Atom record = listenerRecord(env, self, target, type, A(listener), false);
    // Never added, or already removed: the call does nothing, and the count cannot drop twice for
    // one listener.
    if (!atomIsObject(record) || !atomToBoolean(dynamicProperty(env, record, "Created")))
        return;
    // The record is kept with its flag cleared, and a later AddListener uses it again.
    setDynamicProperty(env, record, "Created", falseAtom);
    objectSlotsOf(env, self)->m_nListenerCount -= 1;
    // Capture has to be false as in AddListener, because the platform treats capture listeners as
    // separate registrations.
    call(env, P::IEventDispatcher_removeEventListener, target, A(type), A(listener), falseAtom);
}

// Remembers the event names that this object expects from its parent and enters the object for
// each of them in the parent's event controller.
void qxObject_PassParentEvents(EventDispatcherObject* self, BaseObject* events, MethodEnv* env)
{
    ObjectFields fields = objectFields(env, self);
    call(env, Member::qxListEvents_AddEventList, A(*fields.parentEvents), A(events));
    Atom parent = *fields.objectParent;
    // Only the names handed in now are passed on, not all those gathered in the object's list from
    // earlier calls.
    Atom names = get(env, Member::qxListEvents_List, A(events));
    for (Atom name : keysOf(env, names)) {
        // A child without a parent passes its names nowhere.
        Atom controller = atomIsObject(parent) ? get(env, Member::qxIObject_EventController, parent) : nullObjectAtom;
        // A parent without an event controller receives nothing, but the names stay in this
        // object's own list.
        if (atomIsObject(controller))
            call(env, Member::qxEventController_AddEvent, controller, name, self->toAtom());
    }
}

namespace {

// The action groups of the object's record with the id (only an engine object's record has them).
std::vector<qdActionGroupInstanceSlots*> groupsWithId(MethodEnv* env, BaseObject* self, String* id)
{
    // Keeps the order of the record, which matters to GetActionGroupActions, as it uses the first
    // match.
    std::vector<qdActionGroupInstanceSlots*> found;
    auto* record = optionalSlotsOf<qdObjectInstanceSlots>(env, *objectFields(env, self).dataObject);
    if (!record || !record->actiongroups)
        return found;
    Atom groups = A(record->actiongroups);
    uint32_t count = lengthOf(env, groups);
    for (uint32_t i = 0; i < count; ++i) {
        auto* group = slotsOf<qdActionGroupInstanceSlots>(env, itemOf(env, groups, i));
        // A group without an id counts as having the empty one, so it is found only by an empty
        // id.
        if ((group->id ? units(group->id) : std::u16string()) == units(id))
            found.push_back(group);
    }
    return found;
}

} // namespace

// Traces nothing, unlike GetActionGroupActions, so it suits a check beforehand.
bool qxObject_ActionGroupExists(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    return !groupsWithId(env, self, id).empty();
}

// Null means either that no group has the id, which is traced, or that the group found has no
// action list, which is not.
Atom qxObject_GetActionGroupActions(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    std::vector<qdActionGroupInstanceSlots*> groups = groupsWithId(env, self, id);
    std::u16string me = absoluteId(env, self->toAtom());
    if (groups.empty()) {
        trace(env, u"ERROR: The actiongroup '" + units(id) + u"' does not exist in this scope: " + me);
        return nullObjectAtom;
    }
    // Several groups with one id do not stop the call: it warns, and the first group in the record
    // is used.
    if (groups.size() > 1)
        trace(env, u"WARNING: There are multiple actiongroups with the id \"" + units(id) + u"\" in " + me);
    BaseObject* actions = groups.front()->actions;
    return actions ? A(slotsOf<qdActionListInstanceSlots>(env, actions->toAtom())->actions) : nullObjectAtom;
}

void qxObject_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = objectSlotsOf(env, self);
    // Set before the parent is told, so that whatever looks at this object during the removal
    // already sees it as destroyed.
    s->m_bObjectDestroyed = true;
    // The link to the parent is kept afterwards, so the absolute id can still be built for the
    // trace of a destroyed object.
    Atom parent = s->m_oObjectParent;
    if (atomIsObject(parent))
        call(env, Member::qxIObjectContainer_RemoveChildObject, parent, self->toAtom());
    // Drops the map of children without destroying them. Lookups by child id find nothing from
    // here on.
    store(self, &objectSlotsOf(env, self)->m_listChildren, nullObjectAtom);
}

// ---- qxListEvents: the trigger names as the keys of a plain object ----

namespace {

qxListEventsInstanceSlots* eventNames(MethodEnv* env, BaseObject* self)
{
    return slots<qxListEventsInstanceSlots>(env, self);
}

} // namespace

void qxListEvents_classInit(ClassClosure*, MethodEnv*) { }

// The count has to start together with the empty list, as AddEvent raises it with each new name.
void qxListEvents_constructor(BaseObject* self, MethodEnv* env)
{
    store(self, &eventNames(env, self)->m_listEvents, newPlainObject(env));
    eventNames(env, self)->m_nEventCount = 0;
}

// Hands out the list itself, not a copy. A name written into it directly would be missing from the
// count.
Atom qxListEvents_List_get(BaseObject* self, MethodEnv* env) { return eventNames(env, self)->m_listEvents; }
int32_t qxListEvents_Count_get(BaseObject* self, MethodEnv* env) { return eventNames(env, self)->m_nEventCount; }

// A name that is already there changes nothing, so the count stays equal to the number of
// different names. A null name is kept as "null".
void qxListEvents_AddEvent(BaseObject* self, String* name, MethodEnv* env)
{
    auto* s = eventNames(env, self);
    String* key = name ? name : newText(env, "null");
    if (hasDynamicProperty(env, s->m_listEvents, key))
        return;
    setDynamicProperty(env, s->m_listEvents, key, trueAtom);
    s->m_nEventCount += 1;
}

bool qxListEvents_EventExists(BaseObject* self, String* name, MethodEnv* env)
{
    // Null is turned into "null" as in AddEvent, so a name added as null is also found as null.
    return hasDynamicProperty(env, eventNames(env, self)->m_listEvents, name ? name : newText(env, "null"));
}

void qxListEvents_AddEventList(BaseObject* self, BaseObject* other, MethodEnv* env)
{
    // Merges through AddEvent, so names that both lists hold are counted once: adding {a, b} to
    // {b, c} gives a count of 3. The other list is only read.
    for (Atom name : keysOf(env, slotsOf<qxListEventsInstanceSlots>(env, A(other))->m_listEvents))
        qxListEvents_AddEvent(self, atomToString(env->core(), name), env);
}

} // namespace mvmplus::courseplayer::compiled

namespace mvmplus::courseplayer::compiled {

// These three classes have no static values to set up.
void qxIObject_classInit(ClassClosure*, MethodEnv*) { }
void qxIObjectContainer_classInit(ClassClosure*, MethodEnv*) { }
void qxIEventController_classInit(ClassClosure*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled

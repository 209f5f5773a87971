// qxObject: identity, the place in the object tree and dotted references, properties, typed values
// and variables, the wiring of variable and property triggers, listener bookkeeping, action groups.

#include "generated/courseplayer/triggers/qxObject.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/courseplayer/model/Ids/qdEvtPropertyChange.h"
#include "generated/courseplayer/model/Ids/qdEvtVariableChange.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/qxListEvents.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

std::u16string absoluteId(MethodEnv* env, Atom object) { return textOf(env, getProperty(env, object, "AbsoluteId")); }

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
    if (flag(env, object, "ObjectDestroyed"))
        trace(env,
            u"ERROR: The object has already been destroyed: " + absoluteId(env, object) + u" - "
                + (displayTwin(caller) ? u"" : u"qxObject::") + u(operation));
}

Atom newDictionary(MethodEnv* env)
{
    return constructClass(env, env->toplevel()->builtinClass(builtin::ClassNumber::Dictionary), { trueAtom });
}

// The bound handler `name` of the object, made once.
Atom handlerOf(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, field(env, self, "m_oHandlers"), name);
}

Atom child(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom children = field(env, self, "m_listChildren");
    String* key = newText(env, id);
    if (!atomIsObject(children) || !hasPublicMember(env, children, key))
        return nullObjectAtom;
    return getPublicMember(env, children, key);
}

Atom lookupFrom(MethodEnv* env, Atom object, const std::u16string& rest, bool bError)
{
    return callMethod(env, object, "GetObjectByReference", { textAtom(env, rest), A(bError) });
}

} // namespace

void qxObject_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> constants[] = { { "SCOPE_PLAYER", "_player" },
        { "SCOPE_PARENT", "_parent" }, { "SCOPE_THIS", "_this" }, { "SCOPE_INVALID", "_invalid" } };
    for (auto [name, value] : constants)
        initConstant(env, self, name, textAtom(env, value));
}

void qxObject_constructor(
    EventDispatcherObject* self, Atom handler, Atom parent, Atom data, bool ready, String* id, MethodEnv* env)
{
    constructBase(env, self, {});
    for (const char* name : { "m_strId", "m_strFullId", "m_strLMSId" })
        setField(env, self, name, textAtom(env, ""));
    for (const char* name : { "m_oVariableManager", "m_listPropListeners", "m_oEventController" })
        setField(env, self, name, nullObjectAtom);
    setField(env, self, "m_nListenerCount", integerAtom(0));
    setField(env, self, "m_bObjectDestroyed", falseAtom);
    setField(env, self, "m_oHandlers", newPlainObject(env));
    setField(env, self, "m_listChildren", newPlainObject(env));
    setField(env, self, "m_arrChildOrder", newArray(env));
    setField(env, self, "m_dictListeners", newDictionary(env));
    setField(env, self, "m_listParentEvents", construct(env, ClassNumber::qxListEvents, {}));
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_oObjectParent", parent);
    setField(env, self, "m_dataObject", data);
    setField(env, self, "m_bObjectReady", A(ready));
    bool hasData = atomIsObject(data);
    if (hasData) {
        Atom dataId = optionalMember(env, data, "id");
        setField(env, self, "m_strId", textAtom(env, isNothing(dataId) ? std::u16string() : textOf(env, dataId)));
        Atom lmsid = optionalMember(env, data, "lmsid");
        if (lmsid != undefinedAtom)
            setField(env, self, "m_strLMSId", textAtom(env, textOf(env, lmsid)));
    }
    if (id && !id->isEmpty())
        setField(env, self, "m_strId", A(id));
    if (textField(env, self->toAtom(), "m_strLMSId").empty())
        setField(env, self, "m_strLMSId", field(env, self, "m_strId"));
    if (hasData) {
        Atom variables = optionalMember(env, data, "variables");
        if (!isNothing(variables))
            callMethod(env, self->toAtom(), "InitVariableManager", { variables });
        Atom events = optionalMember(env, data, "events");
        if (!isNothing(events)) {
            callMethod(env, self->toAtom(), "InitVariableEvents", { events });
            callMethod(env, self->toAtom(), "InitPropertyEvents", { events });
        }
    }
    if (atomIsObject(parent))
        callMethod(env, parent, "AddChildObject", { self->toAtom() });
}

String* qxObject_toString(EventDispatcherObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    return newText(env, textOf(env, getProperty(env, me, "ObjectType")) + u":" + absoluteId(env, me));
}

bool qxObject_Active_get(EventDispatcherObject*, MethodEnv*) { return true; }
Atom qxObject_EventController_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oEventController");
}
void qxObject_EventController_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oEventController", value);
}
bool qxObject_ObjectDestroyed_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bObjectDestroyed");
}
bool qxObject_ObjectReady_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bObjectReady");
}
String* qxObject_ObjectType_get(EventDispatcherObject*, MethodEnv* env) { return newText(env, "qxobject"); }
void qxObject_Highlight(EventDispatcherObject*, bool, MethodEnv*) { }
String* qxObject_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strId"));
}
String* qxObject_LMSId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strLMSId"));
}
Atom qxObject_ObjectParent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oObjectParent");
}

String* qxObject_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (!textField(env, self->toAtom(), "m_strFullId").empty())
        return textOrNull(env, field(env, self, "m_strFullId"));
    std::u16string id = textField(env, self->toAtom(), "Id");
    for (Atom ancestor = getProperty(env, self->toAtom(), "ObjectParent"); atomIsObject(ancestor);
         ancestor = getProperty(env, ancestor, "ObjectParent")) {
        std::u16string ancestorId = textField(env, ancestor, "Id");
        if (ancestorId == u"_player")
            break;
        id = ancestorId + u"." + id;
    }
    setField(env, self, "m_strFullId", textAtom(env, id));
    return newText(env, id);
}

Atom qxObject_GetObjectByReference(EventDispatcherObject* self, String* ref, bool bError, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitFirst(units(ref));
    Atom handler = field(env, self, "m_oActionHandler");
    Atom next = nullObjectAtom;
    if (path.head.empty() || path.head == u"_this") {
        if (path.rest.empty()) {
            traceDestroyed(env, me, "GetObjectByReference", me);
            return me;
        }
        return lookupFrom(env, me, path.rest, bError);
    }
    if (path.head == u"_parent")
        next = field(env, self, "m_oObjectParent");
    else if (path.head == u"_player")
        next = handler;
    else if (path.head == u"_playerVars")
        next = atomIsObject(handler) ? getProperty(env, handler, "PlayerVars") : nullObjectAtom;
    else if (path.head == u"_currentSlide") {
        Atom window = atomIsObject(handler) ? callMethod(env, handler, "GetSlideWindow", { textAtom(env, "_current") })
                                            : nullObjectAtom;
        next = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    } else
        next = child(env, self, path.head);
    // A missing parent, course root or current slide reads as a reference that does not exist.
    if (atomIsObject(next))
        return lookupFrom(env, next, path.rest, bError);
    std::u16string where = u"' does not exist in this scope: " + absoluteId(env, me);
    if (!displayTwin(me))
        where += std::u16string(u" : qxObject::GetObjectByReference") + (bError ? u"" : u" 3");
    trace(env, (bError ? u"ERROR: The object '" : u"WARNING: The object '") + units(ref) + where);
    return nullObjectAtom;
}

ArrayObject* qxObject_GetObjectList(EventDispatcherObject* self, MethodEnv* env)
{
    // The order the children were added in, whatever order the map by id enumerates in.
    Atom list = newArray(env);
    for (Atom child : childrenInOrder(env, self->toAtom()))
        push(env, list, child);
    return objectOf<ArrayObject>(list);
}

Atom qxObject_GetProperty(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitLast(units(name));
    if (!path.dotted) {
        if (name && hasPublicMember(env, me, name)) {
            traceDestroyed(env, me, "GetProperty", me);
            return getPublicMember(env, me, name);
        }
        trace(env,
            u"ERROR: The property '" + units(name) + u"' does not exist in this object: " + absoluteId(env, me)
                + (displayTwin(me) ? std::u16string() : std::u16string(u" - qxObject::GetProperty")));
        return nullObjectAtom;
    }
    Atom owner = callMethod(env, me, "GetObjectByReference", { textAtom(env, path.head), trueAtom });
    if (!atomIsObject(owner))
        return nullObjectAtom;
    traceDestroyed(env, owner, "GetProperty", me);
    return callMethod(env, owner, "GetProperty", { textAtom(env, path.rest) });
}

void qxObject_SetProperty(EventDispatcherObject* self, String* name, Atom value, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitLast(units(name));
    if (!path.dotted) {
        if (name && hasPublicMember(env, me, name))
            setPublicMember(env, me, name, value);
        else
            trace(env,
                u"ERROR: The property '" + units(name) + u"' does not exist in this object: " + absoluteId(env, me));
        return;
    }
    Atom owner = callMethod(env, me, "GetObjectByReference", { textAtom(env, path.head), trueAtom });
    if (atomIsObject(owner))
        callMethod(env, owner, "SetProperty", { textAtom(env, path.rest), value });
}

String* qxObject_GetPropertyType(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    // A name the object does not have reads as an undefined value (the display twin: no type).
    bool has = name && hasPublicMember(env, self->toAtom(), name);
    if (!has && displayTwin(self->toAtom()))
        return newText(env, "");
    Atom value = has ? getPublicMember(env, self->toAtom(), name) : undefinedAtom;
    const char* type = "object";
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

Atom qxObject_GetValue(EventDispatcherObject* self, String* type, String* value, MethodEnv* env)
{
    std::u16string kind = units(type);
    if (kind == u"string")
        return A(value);
    if (kind == u"number")
        return num(env, toNumber(A(value)));
    if (kind == u"boolean")
        return A(units(value) == u"true" && value);
    if (kind == u"property")
        return callMethod(env, self->toAtom(), "GetProperty", { A(value) });
    if (kind == u"var") {
        Atom variable = callMethod(env, self->toAtom(), "GetVariable", { A(value), trueAtom });
        return atomIsObject(variable) ? getProperty(env, variable, "Value") : nullObjectAtom;
    }
    return nullObjectAtom;
}

EventDispatcherObject* qxObject_GetVariable(EventDispatcherObject* self, String* name, bool bError, MethodEnv* env)
{
    Atom me = self->toAtom();
    Split path = splitLast(units(name));
    Atom result = nullObjectAtom;
    if (!path.dotted) {
        traceDestroyed(env, me, "GetVariable", me);
        Atom manager = field(env, self, "m_oVariableManager");
        if (atomIsObject(manager))
            result = callMethod(env, manager, "GetVariable", { A(name) });
    } else {
        Atom owner = callMethod(env, me, "GetObjectByReference", { textAtom(env, path.head), A(bError) });
        if (atomIsObject(owner)) {
            traceDestroyed(env, owner, "GetVariable", me);
            result = callMethod(
                env, owner, "GetVariable", { textAtom(env, path.rest), A(displayTwin(me) ? false : bError) });
        } else
            trace(env, u"ERROR: The variable does not exist: " + absoluteId(env, me) + u" - GetVariable");
    }
    if (!atomIsObject(result) && bError)
        trace(env,
            u"ERROR: The variable '" + units(name) + u"' does not exist in this scope: " + absoluteId(env, me)
                + (displayTwin(me) ? std::u16string() : std::u16string(u" - qxObject::GetVariable")));
    return objectOf<EventDispatcherObject>(result);
}

ArrayObject* qxObject_GetVariableList(EventDispatcherObject* self, MethodEnv* env)
{
    Atom manager = field(env, self, "m_oVariableManager");
    return atomIsObject(manager) ? objectOf<ArrayObject>(callMethod(env, manager, "GetVariableList")) : nullptr;
}

bool qxObject_VariableExists(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom manager = field(env, self, "m_oVariableManager");
    return atomIsObject(manager) && atomIsObject(callMethod(env, manager, "GetVariable", { A(name) }));
}

void qxObject_AdjustVar(EventDispatcherObject* self, String* name, String* operator_, String* value, MethodEnv* env)
{
    Atom manager = field(env, self, "m_oVariableManager");
    Atom variable = atomIsObject(manager) ? callMethod(env, manager, "GetVariable", { A(name) }) : nullObjectAtom;
    if (!atomIsObject(variable)) {
        trace(env,
            u"ERROR: The variable '" + units(name) + u"' does not exist in this scope: "
                + absoluteId(env, self->toAtom()) + u" - AdjustVar");
        return;
    }
    callMethod(env, variable, "AdjustVar", { A(operator_), A(value), falseAtom });
}

void qxObject_InitVariableManager(EventDispatcherObject* self, Atom variables, MethodEnv* env)
{
    Atom manager = construct(env, ClassNumber::qxVariableManager, { variables, self->toAtom() });
    setField(env, self, "m_oVariableManager", manager);
    callMethod(env, manager, "InitVariables");
}

void qxObject_InitVariableEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    Atom me = self->toAtom();
    uint32_t count = lengthOf(env, events);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, events, i);
        if (!isInstanceOf(env, entry, ClassNumber::qdEvtVariableChange))
            continue;
        Atom variable = callMethod(env, me, "GetVariable", { getProperty(env, entry, "varname"), trueAtom });
        if (!atomIsObject(variable)) {
            trace(env, u"ERROR: Could not add the onvarchanged event to " + absoluteId(env, me));
            continue;
        }
        callMethod(env, me, "AddListener",
            { variable, textAtom(env, "qx_evt_var_changed"), handlerOf(env, self, "OnVariableChangedEvent"),
                getProperty(env, entry, "priority") });
    }
}

void qxObject_OnVariableChangedEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    Atom variable = getProperty(env, A(event), "Variable");
    Atom trigger = construct(env, ClassNumber::qxVariableActionEvent,
        { textAtom(env, "onvarchanged"), self->toAtom(), getProperty(env, variable, "AbsoluteId") });
    callMethod(env, self->toAtom(), "dispatchEvent", { trigger });
}

void qxObject_InitPropertyEvents(EventDispatcherObject* self, Atom events, MethodEnv* env)
{
    Atom me = self->toAtom();
    uint32_t count = lengthOf(env, events);
    for (uint32_t i = 0; i < count; ++i) {
        Atom entry = itemOf(env, events, i);
        if (!isInstanceOf(env, entry, ClassNumber::qdEvtPropertyChange))
            continue;
        Atom owner = callMethod(env, me, "GetObjectByReference", { getProperty(env, entry, "objref"), trueAtom });
        Atom name = getProperty(env, entry, "propname");
        if (atomIsObject(owner))
            callMethod(env, owner, "AddPropertyListener", { name, handlerOf(env, self, "OnPropertyChangedEvent") });
        else
            trace(env, u"ERROR: Unable to add property listener: " + textOf(env, name));
    }
}

void qxObject_OnPropertyChangedEvent(EventDispatcherObject* self, Atom owner, String* name, MethodEnv* env)
{
    Atom trigger = construct(env, ClassNumber::qxPropertyActionEvent,
        { textAtom(env, "onpropchanged"), self->toAtom(), A(name), getProperty(env, owner, "AbsoluteId") });
    callMethod(env, self->toAtom(), "dispatchEvent", { trigger });
}

void qxObject_AddPropertyListener(EventDispatcherObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!name || !hasPublicMember(env, me, name)) {
        trace(env, u"ERROR: The property '" + units(name) + u"' does not exist in the object " + absoluteId(env, me));
        return;
    }
    Atom watches = field(env, self, "m_listPropListeners");
    if (!atomIsObject(watches)) {
        watches = newPlainObject(env);
        setField(env, self, "m_listPropListeners", watches);
        Atom player = getProperty(env, field(env, self, "m_oActionHandler"), "Player");
        callMethod(env, me, "AddListener",
            { player, textAtom(env, "enterFrame"), handlerOf(env, self, "CheckPropertyChanged"), integerAtom(0) });
    }
    if (!hasPublicMember(env, watches, name)) {
        Atom record = newPlainObject(env);
        setProperty(env, record, "vectListeners", newArray(env));
        setProperty(env, record, "Value", getPublicMember(env, me, name));
        setPublicMember(env, watches, name, record);
    }
    Atom listeners = getProperty(env, getPublicMember(env, watches, name), "vectListeners");
    if (atomToInt32(callMethod(env, listeners, "indexOf", { A(listener) })) < 0)
        push(env, listeners, A(listener));
}

void qxObject_CheckPropertyChanged(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom watches = field(env, self, "m_listPropListeners");
    for (Atom name : keysOf(env, watches)) {
        String* key = atomToString(env->core(), name);
        Atom record = getPublicMember(env, watches, key);
        Atom current = getPublicMember(env, me, key);
        if (looseEquals(env, getProperty(env, record, "Value"), current))
            continue;
        setProperty(env, record, "Value", current);
        Atom listeners = getProperty(env, record, "vectListeners");
        for (uint32_t i = 0; i < lengthOf(env, listeners); ++i)
            callFunction(env, itemOf(env, listeners, i), { me, A(key) });
    }
}

void qxObject_UpdatePropertyListeners(EventDispatcherObject* self, MethodEnv* env)
{
    if (atomIsObject(field(env, self, "m_listPropListeners")))
        callMethod(env, self->toAtom(), "CheckPropertyChanged", { nullObjectAtom });
}

void qxObject_ExecuteDeferredActions(EventDispatcherObject* self, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "UpdatePropertyListeners");
}

void qxObject_RemovePropertyListener(
    EventDispatcherObject* self, String* name, FunctionObject* listener, MethodEnv* env)
{
    Atom watches = field(env, self, "m_listPropListeners");
    if (!atomIsObject(watches) || !name || !hasPublicMember(env, watches, name))
        return;
    Atom listeners = getProperty(env, getPublicMember(env, watches, name), "vectListeners");
    int32_t at = atomToInt32(callMethod(env, listeners, "indexOf", { A(listener) }));
    if (at >= 0)
        callMethod(env, listeners, "splice", { integerAtom(at), integerAtom(1) });
}

namespace {

// The record of (target, listener, type), made on the way when `create`.
Atom listenerRecord(MethodEnv* env, BaseObject* self, Atom target, String* type, Atom listener, bool create)
{
    BaseObject* targets = objectOf<BaseObject>(field(env, self, "m_dictListeners"));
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
    String* key = type ? type : newText(env, "null");
    if (!hasPublicMember(env, byType, key)) {
        if (!create)
            return nullObjectAtom;
        Atom record = newPlainObject(env);
        setProperty(env, record, "Created", falseAtom);
        setPublicMember(env, byType, key, record);
    }
    return getPublicMember(env, byType, key);
}

void countListener(MethodEnv* env, BaseObject* self, int32_t change)
{
    setField(env, self, "m_nListenerCount", Ai(env, atomToInt32(field(env, self, "m_nListenerCount")) + change));
}

} // namespace

void qxObject_AddListener(EventDispatcherObject* self, BaseObject* dispatcher, String* type, FunctionObject* listener,
    int32_t priority, MethodEnv* env)
{
    Atom target = A(dispatcher);
    if (!atomIsObject(target))
        return;
    Atom record = listenerRecord(env, self, target, type, A(listener), true);
    if (flag(env, record, "Created"))
        return;
    setProperty(env, record, "Created", trueAtom);
    countListener(env, self, 1);
    callMethod(env, target, "addEventListener", { A(type), A(listener), falseAtom, Ai(env, priority), falseAtom });
}

void qxObject_RemoveListener(
    EventDispatcherObject* self, BaseObject* dispatcher, String* type, FunctionObject* listener, MethodEnv* env)
{
    Atom target = A(dispatcher);
    if (!atomIsObject(target))
        return;
    Atom record = listenerRecord(env, self, target, type, A(listener), false);
    if (!atomIsObject(record) || !flag(env, record, "Created"))
        return;
    setProperty(env, record, "Created", falseAtom);
    countListener(env, self, -1);
    callMethod(env, target, "removeEventListener", { A(type), A(listener), falseAtom });
}

void qxObject_PassParentEvents(EventDispatcherObject* self, BaseObject* events, MethodEnv* env)
{
    callMethod(env, field(env, self, "m_listParentEvents"), "AddEventList", { A(events) });
    Atom parent = field(env, self, "m_oObjectParent");
    Atom names = getProperty(env, A(events), "List");
    for (Atom name : keysOf(env, names)) {
        // A child without a parent passes its names nowhere.
        Atom controller = atomIsObject(parent) ? getProperty(env, parent, "EventController") : nullObjectAtom;
        if (atomIsObject(controller))
            callMethod(env, controller, "AddEvent", { name, self->toAtom() });
    }
}

namespace {

std::vector<Atom> groupsWithId(MethodEnv* env, BaseObject* self, String* id)
{
    std::vector<Atom> found;
    Atom data = field(env, self, "m_dataObject");
    Atom groups = optionalMember(env, data, "actiongroups");
    if (isNothing(groups))
        return found;
    uint32_t count = lengthOf(env, groups);
    for (uint32_t i = 0; i < count; ++i) {
        Atom group = itemOf(env, groups, i);
        if (textField(env, group, "id") == units(id))
            found.push_back(group);
    }
    return found;
}

} // namespace

bool qxObject_ActionGroupExists(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    return !groupsWithId(env, self, id).empty();
}

Atom qxObject_GetActionGroupActions(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    std::vector<Atom> groups = groupsWithId(env, self, id);
    std::u16string me = absoluteId(env, self->toAtom());
    if (groups.empty()) {
        trace(env, u"ERROR: The actiongroup '" + units(id) + u"' does not exist in this scope: " + me);
        return nullObjectAtom;
    }
    if (groups.size() > 1)
        trace(env, u"WARNING: There are multiple actiongroups with the id \"" + units(id) + u"\" in " + me);
    Atom actions = getProperty(env, groups.front(), "actions");
    return atomIsObject(actions) ? getProperty(env, actions, "actions") : nullObjectAtom;
}

void qxObject_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bObjectDestroyed", trueAtom);
    Atom parent = field(env, self, "m_oObjectParent");
    if (atomIsObject(parent))
        callMethod(env, parent, "RemoveChildObject", { self->toAtom() });
    setField(env, self, "m_listChildren", nullObjectAtom);
}

// ---- qxListEvents ----

void qxListEvents_classInit(ClassClosure*, MethodEnv*) { }

void qxListEvents_constructor(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "m_listEvents", newPlainObject(env));
    setField(env, self, "m_nEventCount", integerAtom(0));
}

Atom qxListEvents_List_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_listEvents"); }
int32_t qxListEvents_Count_get(BaseObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nEventCount"));
}

void qxListEvents_AddEvent(BaseObject* self, String* name, MethodEnv* env)
{
    Atom names = field(env, self, "m_listEvents");
    String* key = name ? name : newText(env, "null");
    if (hasPublicMember(env, names, key))
        return;
    setPublicMember(env, names, key, trueAtom);
    setField(env, self, "m_nEventCount", Ai(env, atomToInt32(field(env, self, "m_nEventCount")) + 1));
}

bool qxListEvents_EventExists(BaseObject* self, String* name, MethodEnv* env)
{
    return hasPublicMember(env, field(env, self, "m_listEvents"), name ? name : newText(env, "null"));
}

void qxListEvents_AddEventList(BaseObject* self, BaseObject* other, MethodEnv* env)
{
    for (Atom name : keysOf(env, field(env, other, "m_listEvents")))
        qxListEvents_AddEvent(self, atomToString(env->core(), name), env);
}

} // namespace mvmplus::courseplayer::compiled

namespace mvmplus::courseplayer::compiled {

void qxIObject_classInit(ClassClosure*, MethodEnv*) { }
void qxIObjectContainer_classInit(ClassClosure*, MethodEnv*) { }
void qxIEventController_classInit(ClassClosure*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
